#include "cli.hpp"

#include "document.hpp"
#include "options.hpp"
#include "system.hpp"
#include "unicode.hpp"

#include <new>
#include <string_view>

#ifndef QEXML_VERSION
#define QEXML_VERSION "0"
#endif

namespace qexml::tool {

namespace {

constexpr std::u16string_view Overview = u"\
usage: qexml [--help] [--version] COMMAND [ARGUMENTS]\n\
\n\
Loads, queries and edits XML documents with the qexml3 module.\n\
\n\
Commands:\n\
  print   FILE [PATH]       print the document, or the element at PATH, as markup\n\
  get     FILE PATH         print an element's text, or an attribute (--attr)\n\
  set     FILE PATH VALUE   set an element's text or an attribute, and save FILE\n\
  delete  FILE PATH         delete an element or an attribute, and save FILE\n\
  count   FILE [PATH]       count child elements\n\
  check   FILE...           tell whether files load\n\
  fmt     FILE              load FILE and save it again, reformatted\n\
  help    [COMMAND]         show this help, or the help of a command\n\
\n\
'qexml COMMAND --help' shows the options of a command.\n\
\n\
PATH names an element by the names of the elements that lead to it from the\n\
top of the document, separated by backslashes: 'catalog\\book\\title'. Each\n\
step takes the first child element of that name; names are case-sensitive,\n\
and a forward slash is part of a name. Quote PATH in a shell.\n\
\n\
Exit status:\n\
  0  success\n\
  1  the qexml3 module cannot be loaded, or the system ran out of memory\n\
  2  usage error\n\
  3  a FILE does not load: missing, unreadable, or not well-formed\n\
  4  no element at PATH, or no attribute of that name\n\
  5  the document was not saved\n";

constexpr std::u16string_view SavingNote = u"\
Saving writes the whole document in the module's layout (TAB indentation,\n\
CR LF line breaks), in the encoding that its first node names:\n\
encoding=\"UTF-8\", encoding=\"UNICODE\" (UTF-16), or else the system's ANSI\n\
code page, which holds only some characters. qexml first saves a scratch\n\
copy and loads it back; when that copy does not load, or has lost the edit,\n\
FILE is left as it was and the exit status is 5.\n";

struct Context {
    const ParsedArguments &arguments;
    const std::vector<std::u16string> &operands;
};

struct Command {
    std::u16string_view name;
    std::u16string_view help;
    std::vector<OptionSpec> options;
    std::size_t minOperands;
    std::size_t maxOperands; // 0: no limit
    bool savesNote;
    ExitCode (*run)(const Context &);
};

void Out(const std::u16string &text) { Write(Stream::out, text); }

std::u16string OptionalPath(const Context &context, std::size_t index) {
    return index < context.operands.size() ? context.operands[index] : std::u16string();
}

// Element and attribute names that the tool creates must not be empty: an
// empty name saves as markup that does not load.
void RequireName(const std::u16string &name, std::u16string_view what) {
    if (name.empty())
        throw Failure{ExitCode::usage, std::u16string(what) + u" must not be empty"};
}

void RequireNoEmptyStep(const std::u16string &path) {
    // One trailing backslash ends the last name; any other empty step would
    // become an element without a name.
    std::u16string steps = path;
    if (!steps.empty() && steps.back() == u'\\')
        steps.pop_back();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = steps.find(u'\\', start);
        RequireName(steps.substr(start, end == std::u16string::npos ? end : end - start), u"an element name in PATH");
        if (end == std::u16string::npos)
            return;
        start = end + 1;
    }
}

std::size_t Count(std::u16string_view text, char16_t unit) {
    std::size_t count = 0;
    for (char16_t c : text)
        count += c == unit ? 1 : 0;
    return count;
}

const std::u16string &Target(const Context &context, const Document &document) {
    const std::u16string *output = context.arguments.value(u"output");
    return output != nullptr ? *output : document.file();
}

ExitCode RunPrint(const Context &context) {
    const Module module;
    const Document document(module, context.operands[0]);
    Out(document.XmlText(document.Find(OptionalPath(context, 1))));
    return ExitCode::ok;
}

ExitCode RunGet(const Context &context) {
    const Module module;
    const Document document(module, context.operands[0]);
    const std::u16string &path = context.operands[1];
    qedk::NodeHandle node = document.FindElement(path);
    const char16_t *text = nullptr;
    if (const std::u16string *attribute = context.arguments.value(u"attr")) {
        text = document.tree().GetAttributeValue(node, attribute->c_str());
        if (text == nullptr)
            throw Failure{ExitCode::notFound, document.file() + u": the element at " + Quoted(path) +
                                                  u" has no attribute " + Quoted(*attribute)};
    } else {
        text = document.tree().GetNodeText(node);
    }
    Out((text != nullptr ? std::u16string(text) : std::u16string()) + u"\n");
    return ExitCode::ok;
}

ExitCode RunSet(const Context &context) {
    const std::u16string &path = context.operands[1];
    const std::u16string &value = context.operands[2];
    const std::u16string *attribute = context.arguments.value(u"attr");
    const bool create = context.arguments.has(u"create");
    if (attribute != nullptr)
        RequireName(*attribute, u"the attribute name");
    if (create)
        RequireNoEmptyStep(path);

    const Module module;
    const Document document(module, context.operands[0]);
    qedk::IXMLTree3 &tree = document.tree();
    qedk::NodeHandle node = document.FindElement(path, create);
    const int32_t done = attribute != nullptr ? tree.SetAttributeValue(node, attribute->c_str(), value.c_str())
                                              : tree.SetNodeText(node, value.c_str());
    if (done != 1)
        throw Failure{ExitCode::notFound, document.file() + u": " + Quoted(path) + u" does not name an element"};

    // What the saved file will hold: a name that the markup or the file's
    // encoding cannot carry, or characters that the encoding cannot hold,
    // would be lost on the next load.
    const std::u16string &target = Target(context, document);
    const qexml3::Ref<qedk::IXMLTree3> again = document.Reloaded(target);
    qedk::NodeHandle found = again->FindNodeByPath(nullptr, path.c_str(), 0);
    const char16_t *stored = found == nullptr       ? nullptr
                             : attribute != nullptr ? again->GetAttributeValue(found, attribute->c_str())
                                                    : again->GetNodeText(found);
    if (stored == nullptr)
        throw Failure{ExitCode::save, target + u": not saved: the markup or the file's encoding cannot carry the "
                                               u"name given, so the edit would be lost"};
    // Saving turns no character into "?" except one that the file's encoding
    // cannot hold.
    if (Count(stored, u'?') != Count(value, u'?'))
        throw Failure{ExitCode::save, target + u": not saved: the file's encoding cannot hold every character of "
                                               u"the value; declare encoding=\"UTF-8\" in the document"};
    document.Save(target);
    return ExitCode::ok;
}

ExitCode RunDelete(const Context &context) {
    const Module module;
    const Document document(module, context.operands[0]);
    qedk::IXMLTree3 &tree = document.tree();
    const std::u16string &path = context.operands[1];
    qedk::NodeHandle node = document.FindElement(path);
    if (const std::u16string *attribute = context.arguments.value(u"attr")) {
        if (tree.GetAttributeValue(node, attribute->c_str()) == nullptr)
            throw Failure{ExitCode::notFound, document.file() + u": the element at " + Quoted(path) +
                                                  u" has no attribute " + Quoted(*attribute)};
        tree.SetAttributeValue(node, attribute->c_str(), nullptr);
    } else {
        tree.DeleteNode(node);
    }
    const std::u16string &target = Target(context, document);
    document.Reloaded(target);
    document.Save(target);
    return ExitCode::ok;
}

ExitCode RunCount(const Context &context) {
    const Module module;
    const Document document(module, context.operands[0]);
    const std::u16string *name = context.arguments.value(u"name");
    qedk::NodeHandle node = document.Find(OptionalPath(context, 1));
    const int32_t count = document.tree().GetChildElementCount(node, name != nullptr ? name->c_str() : nullptr);
    Out(Utf8ToUtf16(std::to_string(count)) + u"\n");
    return ExitCode::ok;
}

ExitCode RunCheck(const Context &context) {
    const Module module;
    const bool quiet = context.arguments.has(u"quiet");
    ExitCode result = ExitCode::ok;
    for (const std::u16string &file : context.operands) {
        const qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
        const LoadOutcome outcome = Document::Load(*tree.get(), file);
        if (!outcome.loaded)
            result = ExitCode::load;
        if (outcome.loaded || outcome.parseError) {
            if (!quiet)
                Out(file + u": " + (outcome.loaded ? u"ok" : outcome.reason) + u"\n");
        } else {
            Write(Stream::err, u"qexml: " + file + u": " + outcome.reason + u"\n");
        }
    }
    return result;
}

ExitCode RunFormat(const Context &context) {
    const Module module;
    const Document document(module, context.operands[0]);
    const std::u16string &target = Target(context, document);
    document.Reloaded(target);
    document.Save(target);
    return ExitCode::ok;
}

const OptionSpec HelpOption{u'h', u"help", false};
const OptionSpec OutputOption{u'o', u"output", true};
const OptionSpec AttrOption{u'a', u"attr", true};

constexpr std::u16string_view PrintHelp = u"\
usage: qexml print FILE [PATH]\n\
\n\
Prints the document, or the element at PATH with everything in it, as\n\
markup: the module's export text, indented with TABs, lines ended by\n\
CR LF, the last line break included.\n";

constexpr std::u16string_view GetHelp = u"\
usage: qexml get [--attr NAME] FILE PATH\n\
\n\
Prints the text of the element at PATH (its first run of text or CDATA),\n\
or the value of its attribute NAME, and a line break. An element without\n\
text prints an empty line. Text is shown as the document holds it:\n\
character and entity references such as &lt; are not translated.\n\
\n\
Options:\n\
  -a, --attr NAME     print the value of the attribute NAME\n";

constexpr std::u16string_view SetHelp = u"\
usage: qexml set [--attr NAME] [--create] [--output OUT] FILE PATH VALUE\n\
\n\
Sets the text of the element at PATH (its first run of text; one is added\n\
when it has none), or its attribute NAME (added when missing), and saves\n\
FILE. Put -- before a VALUE that begins with '-'.\n\
\n\
Options:\n\
  -a, --attr NAME     set the attribute NAME instead of the text\n\
  -c, --create        create the elements of PATH that are missing\n\
  -o, --output OUT    save to OUT and leave FILE as it is\n";

constexpr std::u16string_view DeleteHelp = u"\
usage: qexml delete [--attr NAME] [--output OUT] FILE PATH\n\
\n\
Deletes the element at PATH with everything in it, or only its attribute\n\
NAME, and saves FILE.\n\
\n\
Options:\n\
  -a, --attr NAME     delete the attribute NAME instead of the element\n\
  -o, --output OUT    save to OUT and leave FILE as it is\n";

constexpr std::u16string_view CountHelp = u"\
usage: qexml count [--name NAME] FILE [PATH]\n\
\n\
Prints the number of child elements of the element at PATH, or of the\n\
document (its top-level elements) when PATH is left out.\n\
\n\
Options:\n\
  -n, --name NAME     count only the children named NAME\n";

constexpr std::u16string_view CheckHelp = u"\
usage: qexml check [--quiet] FILE...\n\
\n\
Loads each FILE and prints 'FILE: ok', or 'FILE: ' followed by the\n\
module's parse message when it is not well-formed. A FILE that cannot be\n\
read is reported on standard error. The exit status is 3 when any FILE\n\
does not load.\n\
\n\
Options:\n\
  -q, --quiet         print nothing; tell by the exit status alone\n";

constexpr std::u16string_view FmtHelp = u"\
usage: qexml fmt [--output OUT] FILE\n\
\n\
Loads FILE and saves it again, reformatted.\n\
\n\
Options:\n\
  -o, --output OUT    save to OUT and leave FILE as it is\n";

const std::vector<Command> &Commands() {
    // name, help, options, operands (at least; at most, 0 for any), saves, run
    static const std::vector<Command> commands = {
        {u"print", PrintHelp, {HelpOption}, 1, 2, false, RunPrint},
        {u"get", GetHelp, {HelpOption, AttrOption}, 2, 2, false, RunGet},
        {u"set", SetHelp, {HelpOption, AttrOption, {u'c', u"create", false}, OutputOption}, 3, 3, true, RunSet},
        {u"delete", DeleteHelp, {HelpOption, AttrOption, OutputOption}, 2, 2, true, RunDelete},
        {u"count", CountHelp, {HelpOption, {u'n', u"name", true}}, 1, 2, false, RunCount},
        {u"check", CheckHelp, {HelpOption, {u'q', u"quiet", false}}, 1, 0, false, RunCheck},
        {u"fmt", FmtHelp, {HelpOption, OutputOption}, 1, 1, true, RunFormat},
    };
    return commands;
}

const Command *FindCommand(const std::u16string &name) {
    for (const Command &command : Commands())
        if (command.name == name)
            return &command;
    return nullptr;
}

std::u16string HelpOf(const Command &command) {
    std::u16string text(command.help);
    text += u"  -h, --help          show this help\n";
    if (command.savesNote)
        text += u"\n" + std::u16string(SavingNote);
    text += u"\nSee 'qexml --help' for PATH and the exit status.\n";
    return text;
}

ExitCode Dispatch(const std::vector<std::u16string> &arguments, std::u16string &commandName) {
    if (arguments.empty())
        throw Failure{ExitCode::usage, u"missing command"};
    const std::u16string &first = arguments[0];
    if (first == u"--help" || first == u"-h" || first == u"help") {
        if (first == u"help" && arguments.size() > 1) {
            const Command *command = FindCommand(arguments[1]);
            if (command == nullptr)
                throw Failure{ExitCode::usage, u"unknown command " + Quoted(arguments[1])};
            Out(HelpOf(*command));
        } else {
            Out(std::u16string(Overview));
        }
        return ExitCode::ok;
    }
    if (first == u"--version" || first == u"-V") {
        Out(u"qexml " + Utf8ToUtf16(QEXML_VERSION) + u"\n");
        return ExitCode::ok;
    }
    if (first.size() > 1 && first[0] == u'-')
        throw Failure{ExitCode::usage, u"unknown option " + Quoted(first)};

    const Command *command = FindCommand(first);
    if (command == nullptr)
        throw Failure{ExitCode::usage, u"unknown command " + Quoted(first)};
    commandName = first;
    const ParsedArguments parsed =
        ParseArguments(std::vector<std::u16string>(arguments.begin() + 1, arguments.end()), command->options);
    if (parsed.has(u"help")) {
        Out(HelpOf(*command));
        return ExitCode::ok;
    }
    const std::size_t count = parsed.operands.size();
    if (count < command->minOperands)
        throw Failure{ExitCode::usage, u"missing operand"};
    if (command->maxOperands != 0 && count > command->maxOperands)
        throw Failure{ExitCode::usage, u"extra operand " + Quoted(parsed.operands[command->maxOperands])};
    return command->run(Context{parsed, parsed.operands});
}

} // namespace

int Run(const std::vector<std::u16string> &arguments) {
    std::u16string commandName;
    try {
        return static_cast<int>(Dispatch(arguments, commandName));
    } catch (const Failure &failure) {
        std::u16string message = u"qexml: " + failure.message + u"\n";
        if (failure.code == ExitCode::usage) {
            const std::u16string help = commandName.empty() ? u"qexml --help" : u"qexml " + commandName + u" --help";
            message += u"Try '" + help + u"' for more information.\n";
        }
        Write(Stream::err, message);
        return static_cast<int>(failure.code);
    } catch (const std::bad_alloc &) {
        Write(Stream::err, u"qexml: out of memory\n");
        return static_cast<int>(ExitCode::module);
    }
}

} // namespace qexml::tool
