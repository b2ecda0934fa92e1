#include "cli.hpp"

#include "document.hpp"
#include "element_path.hpp"
#include "options.hpp"
#include "query_path.hpp"
#include "query_select.hpp"
#include "system.hpp"
#include "unicode.hpp"

#include "transcode/unicode.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

#ifndef QEXML_VERSION
#define QEXML_VERSION "0"
#endif

namespace qexml3::tool {

namespace {

// What editing reads and writes besides elements and their text: everything
// that the file holds, so that an edit changes only what it was asked to.
constexpr uint32_t KeepAll =
    QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS | QEXML3_KEEP_TEXT_LAYOUT;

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
  add     FILE PATH NAME    append a new element to the element at PATH\n\
  insert  FILE PATH NAME    insert a new element before or after it\n\
  count   FILE [PATH]       count child elements, or what an XPath selects\n\
  check   FILE...           tell whether files load\n\
  fmt     FILE              print the document reformatted, or rewrite FILE (-i)\n\
  help    [COMMAND]         show this help, or the help of a command\n\
\n\
'qexml COMMAND --help' shows the options of a command. A FILE of '-' is\n\
standard input, an OUT of '-' standard output.\n\
\n\
PATH names an element by the names of the elements that lead to it from the\n\
top of the document, separated by backslashes: 'catalog\\book\\title'. Each\n\
step takes the first child element of that name, or with an index the n-th,\n\
counted from 1: 'catalog\\book[2]\\title'. Names are case-sensitive.\n\
\n\
A PATH with anything but names, [n] and backslashes is read as XPath, of\n\
which qexml reads a subset: '/catalog/book[2]/title', '//title',\n\
\"//book[@id='b2']/@lang\", \"book[author/name='X']\", '/catalog/*',\n\
'//book/title/text()'; relative paths start at the top of the document.\n\
The predicates are [n], [@a], [@a='v'], [c] and [c='v'] (c a child path),\n\
and a last step may be @attr or text(). Commands act on the first element\n\
that it selects, or with --all on each; count prints how many it selects.\n\
A path that mixes backslashes and XPath is refused. Quote PATH in a shell.\n\
\n\
Exit status:\n\
  0  success\n\
  1  the qexml3 module cannot be loaded, or the system ran out of memory\n\
  2  usage error\n\
  3  a FILE does not load: missing, unreadable, not well-formed, in an\n\
     encoding that the module does not read, or with bytes that its\n\
     encoding does not allow\n\
  4  no element at PATH (or that an XPath selects), or no such attribute\n\
  5  the document was not saved\n\
  6  standard output could not be written\n\
  7  FILE changed after qexml read it: not saved, the other change kept\n\
  8  a save failed part way: the file is no longer as it was\n";

constexpr std::u16string_view SavingNote = u"\
Saving writes the whole document in the module's layout (TAB indentation,\n\
CR LF line breaks) and keeps comments, the DOCTYPE, processing instructions\n\
and the text of mixed content as they are. It writes the encoding that the\n\
document's declaration names (UTF-8 when it names none), a character that\n\
the encoding lacks as a character reference in a text or value. qexml first\n\
saves a scratch copy and loads it back; when that copy cannot be written\n\
(a name, comment or CDATA section holds a character that the encoding\n\
lacks), does not load, or does not hold the edit exactly, FILE is left as\n\
it was and the exit status is 5.\n\
When FILE changed after qexml read it (another program saved it), nothing\n\
is saved and the exit status is 7; edits by qexml wait for one another.\n";

constexpr std::u16string_view ReadingOptions = u"\
      --ansi          read and write files by the module's own encoding rules\n\
                      (a file that declares no encoding in the ANSI code\n\
                      page), not by XML's\n\
      --plain         read and write as the module's fixed interfaces do:\n\
                      comments, DOCTYPE and processing instructions dropped,\n\
                      mixed content re-indented, no line numbers in messages\n";

struct Context {
    const ParsedArguments &arguments;
    const std::vector<std::u16string> &operands;
    Output &out;
};

struct Command {
    std::u16string_view name;
    std::u16string_view help;
    std::vector<OptionSpec> options;
    std::size_t minOperands;
    std::size_t maxOperands; // 0: no limit
    bool saves;
    ExitCode (*run)(const Context &);
};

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
    for (const PathStep &step : ParsePath(path))
        RequireName(step.name, u"an element name in PATH");
}

bool HasNonAscii(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x80; });
}

bool IsWhiteSpaceOnly(std::u16string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; });
}

std::u16string Hex(char32_t c) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4)
        text += digits[(c >> shift) & 0xF];
    return u"U+" + text;
}

// Why `text` cannot be written as XML that gives it back, or empty when it
// can. A character that XML does not allow makes a file that does not load.
// Names are written as they are, so a load would turn a CR into a line
// break; texts and values are written as text, with references for what a
// load would change.
std::u16string WhyNotWritable(std::u16string_view text, std::u16string_view what, bool attributeValue,
                              bool asText = false) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const std::u16string held = std::u16string(what) + u" holds " + Hex(c);
        if (transcode::IsHighSurrogate(c) && i + 1 < text.size() && transcode::IsLowSurrogate(text[i + 1])) {
            ++i;
            continue;
        }
        if (transcode::IsSurrogate(c))
            return held + u", half of a surrogate pair without the other half, which XML does not allow";
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF)
            return held + u", a character that XML does not allow";
        if (asText)
            continue;
        if (attributeValue && (c == u'\t' || c == u'\n' || c == u'\r'))
            return held + u", which a load of an attribute value reads back as a space";
        if (c == u'\r')
            return held + u" (CR), which a load reads back as a line break (LF)";
    }
    return {};
}

// With `keepForm` the document keeps its form (QEXML3_KEEP_FORM): a save
// gives back the file's bytes but for what an edit changes.
LoadSettings SettingsOf(const Context &context, bool preferUtf8 = false, bool keepForm = false) {
    LoadSettings settings;
    settings.choices.ansi = context.arguments.has(u"ansi");
    settings.choices.preferUtf8 = preferUtf8;
    // The module reads and writes files by XML's encoding rules, unless
    // --ansi asks for its own reading (with the tool's encoding checks) or
    // --plain for its fixed interfaces.
    if (!context.arguments.has(u"plain"))
        settings.options = KeepAll | QEXML3_QUIET | (settings.choices.ansi ? 0 : QEXML3_XML_ENCODINGS) |
                           (keepForm ? QEXML3_KEEP_FORM : 0);
    return settings;
}

// Where an edit is saved: OUT, or FILE itself (standard output for "-").
std::u16string Target(const Context &context) {
    const std::u16string *output = context.arguments.value(u"output");
    return output != nullptr ? *output : context.operands[0];
}

// The elements that PATH selects (with a last step text(), those that have
// a text), the first of them unless --all, at least one: the module form
// names one, as it always has (the document itself for the empty path when
// `documentToo`).
std::vector<qedk::NodeHandle> Chosen(const Context &context, const Document &document, const Query &query,
                                     const std::u16string &path, bool documentToo = false) {
    if (query.moduleForm)
        return {documentToo ? document.Find(path) : document.FindElement(path)};
    if (!documentToo && query.steps.empty())
        throw Failure{ExitCode::usage, u"the path names the document itself; give the path of an element"};
    std::vector<qedk::NodeHandle> nodes = Select(document.tree(), query);
    if (nodes.empty())
        throw Failure{ExitCode::notFound, document.file() + u": no element at path " + Quoted(path)};
    if (query.target == QueryTarget::text) {
        nodes = Having(document.tree(), query, std::move(nodes));
        if (nodes.empty())
            throw Failure{ExitCode::notFound, document.file() + u": no text at path " + Quoted(path)};
    }
    if (!context.arguments.has(u"all"))
        nodes.resize(1);
    return nodes;
}

void RequireElements(const Query &query, std::u16string_view command) {
    if (query.target != QueryTarget::elements)
        throw Failure{ExitCode::usage, std::u16string(command) +
                                           u" takes the path of an element, without a last step " +
                                           (query.target == QueryTarget::text ? u"text()" : u"@" + query.attribute)};
}

// The attribute that a command acts on: --attr NAME or a last step @NAME.
const std::u16string *AttributeOf(const Context &context, const Query &query) {
    const std::u16string *attribute = context.arguments.value(u"attr");
    if (attribute != nullptr && query.target != QueryTarget::elements)
        throw Failure{ExitCode::usage, u"--attr and a path that ends in @NAME or text() name two targets; give one"};
    return query.target == QueryTarget::attribute ? &query.attribute : attribute;
}

// The chosen elements that have the attribute (the first unless --all).
std::vector<qedk::NodeHandle> WithAttribute(const Context &context, const Document &document, const Query &query,
                                            const std::u16string &path, const std::u16string &attribute) {
    Query all = query;
    all.target = QueryTarget::elements;
    std::vector<qedk::NodeHandle> nodes;
    if (query.moduleForm) {
        nodes.push_back(document.FindElement(path));
    } else {
        if (query.steps.empty())
            throw Failure{ExitCode::usage, u"the path names the document itself; give the path of an element"};
        nodes = Select(document.tree(), all);
    }
    const std::size_t elements = nodes.size();
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                               [&](qedk::NodeHandle node) {
                                   return document.tree().GetAttributeValue(node, attribute.c_str()) == nullptr;
                               }),
                nodes.end());
    if (nodes.empty() && elements == 0)
        throw Failure{ExitCode::notFound, document.file() + u": no element at path " + Quoted(path)};
    if (nodes.empty())
        throw Failure{ExitCode::notFound, document.file() + u": the element at " + Quoted(path) +
                                              u" has no attribute " + Quoted(attribute)};
    if (!context.arguments.has(u"all"))
        nodes.resize(1);
    return nodes;
}

ExitCode RunPrint(const Context &context) {
    const Module module;
    const Document document(module, context.operands[0], SettingsOf(context));
    const std::u16string path = OptionalPath(context, 1);
    const Query query = ParseQuery(path);
    RequireElements(query, u"print");
    for (qedk::NodeHandle node : Chosen(context, document, query, path, true))
        document.Print(context.out, node);
    return ExitCode::ok;
}

// An element whose first run of text is only the layout before its child
// elements: a plain reading drops that run, and the element's text is the
// first run after it.
bool StartsWithLayout(qedk::IXMLTree3 &tree, qedk::NodeHandle node) {
    const char16_t *text = tree.GetNodeText(node);
    return text != nullptr && IsWhiteSpaceOnly(text) && tree.GetFirstChildElement(node, nullptr) != nullptr;
}

ExitCode RunGet(const Context &context) {
    const Module module;
    const Document document(module, context.operands[0], SettingsOf(context));
    const std::u16string &path = context.operands[1];
    const Query query = ParseQuery(path);
    qedk::IXMLTree3 &tree = document.tree();
    const bool raw = context.arguments.has(u"raw");
    if (const std::u16string *attribute = AttributeOf(context, query)) {
        for (qedk::NodeHandle node : WithAttribute(context, document, query, path, *attribute))
            context.out.content((raw ? std::u16string(tree.GetAttributeValue(node, attribute->c_str()))
                                     : TextOf(tree, node, attribute, document.file())) +
                                u"\n");
        return ExitCode::ok;
    }
    const std::vector<qedk::NodeHandle> nodes = Chosen(context, document, query, path);
    std::vector<qedk::NodeHandle> laidOut;
    for (qedk::NodeHandle node : nodes)
        if (StartsWithLayout(tree, node))
            laidOut.push_back(node);
    const std::vector<std::u16string> plain =
        laidOut.empty() ? std::vector<std::u16string>() : document.PlainTexts(laidOut, raw);
    std::size_t next = 0;
    for (qedk::NodeHandle node : nodes) {
        std::u16string value;
        if (next < laidOut.size() && laidOut[next] == node) {
            value = plain[next++];
        } else if (raw) {
            const char16_t *text = tree.GetNodeText(node);
            value = text != nullptr ? std::u16string(text) : std::u16string();
        } else {
            value = TextOf(tree, node, nullptr, document.file());
        }
        context.out.content(value + u"\n");
    }
    return ExitCode::ok;
}

// Why the saved file does not give back the value that was set.
std::u16string WhyNotStored(const std::u16string &value, const std::optional<std::u16string> &stored, bool attribute,
                            const Reading &reading) {
    if (!attribute && IsWhiteSpaceOnly(value))
        return u"a text of white space only is not kept: a load drops the white space between two tags";
    if (!stored)
        return u"the markup or the file's encoding cannot carry the name given, so the edit would be lost";
    const std::u16string &kept = *stored;
    std::size_t i = 0;
    while (i < kept.size() && i < value.size() && kept[i] == value[i])
        ++i;
    // The ANSI code page writes "?" (or, on Windows, a look-alike) for a
    // character that it lacks.
    const bool narrowed = reading.encoding == Encoding::ansi && i < value.size() && value[i] >= 0x80;
    if (narrowed || (i < value.size() && i < kept.size() && kept[i] == u'?')) {
        char32_t c = value[i];
        std::size_t length = 1;
        if (transcode::IsHighSurrogate(c) && i + 1 < value.size() && transcode::IsLowSurrogate(value[i + 1])) {
            c = transcode::CombineSurrogates(c, value[i + 1]);
            length = 2;
        }
        return Quoted(value.substr(i, length)) + u" (" + Hex(c) + u") is not representable in the file's encoding (" +
               reading.described + u"); declare encoding=\"UTF-8\" in the document";
    }
    return u"the saved file would read back as " + Quoted(kept);
}

// Why `node`, the element of a later load of the saved file that stands
// where the edited one stands (null: none does), would not give back `value`
// as its attribute or its text, read as text; empty when it would.
std::u16string WhyNotKept(qedk::IXMLTree3 &again, qedk::NodeHandle node, const std::u16string *attribute,
                          const std::u16string &value, const Reading &reading) {
    const char16_t *raw = node == nullptr        ? nullptr
                          : attribute != nullptr ? again.GetAttributeValue(node, attribute->c_str())
                                                 : again.GetNodeText(node);
    const std::optional<std::u16string> stored =
        raw != nullptr ? Unescaped(again, node, attribute) : std::optional<std::u16string>();
    // An empty text reads back as none.
    const bool same = stored ? value == *stored : node != nullptr && attribute == nullptr && value.empty();
    return same ? std::u16string() : WhyNotStored(value, stored, attribute != nullptr, reading);
}

ExitCode RunSet(const Context &context) {
    const std::u16string &path = context.operands[1];
    const std::u16string &value = context.operands[2];
    const bool create = context.arguments.has(u"create");
    if (const std::u16string *named = context.arguments.value(u"attr"))
        RequireName(*named, u"the attribute name");
    // With --create the path is read before the file, as it always was.
    Query query;
    if (create) {
        query = ParseQuery(path);
        if (query.moduleForm)
            RequireNoEmptyStep(path);
    }

    const Module module;
    const std::u16string *named = context.arguments.value(u"attr");
    const bool newCharacters =
        HasNonAscii(value) || (named != nullptr && HasNonAscii(*named)) || (create && HasNonAscii(path));
    const Document document(module, context.operands[0], SettingsOf(context, newCharacters, true));
    qedk::IXMLTree3 &tree = document.tree();
    if (!create)
        query = ParseQuery(path);
    const std::u16string *attribute = AttributeOf(context, query);
    std::vector<qedk::NodeHandle> nodes;
    if (create && (query.moduleForm || Select(tree, query).empty())) {
        if (!query.moduleForm && query.steps.empty())
            throw Failure{ExitCode::usage, u"the path names the document itself; give the path of an element"};
        if (query.moduleForm) {
            nodes.push_back(document.FindElement(path, true));
        } else {
            std::u16string why;
            qedk::NodeHandle made = SelectOrCreate(tree, query, why);
            if (made == nullptr)
                throw Failure{ExitCode::notFound,
                              document.file() + u": no element at path " + Quoted(path) + u", and " + why};
            nodes.push_back(made);
        }
    } else {
        Query elements = query;
        elements.target = QueryTarget::elements; // set makes the text or the attribute
        nodes = Chosen(context, document, elements, path);
    }
    const std::u16string &target = Target(context);
    std::u16string unwritable =
        WhyNotWritable(value, attribute != nullptr ? u"the value" : u"the text", attribute != nullptr, true);
    if (unwritable.empty() && attribute != nullptr)
        unwritable = WhyNotWritable(*attribute, u"the attribute name", false);
    if (unwritable.empty() && create)
        unwritable = WhyNotWritable(path, u"PATH", false);
    // The attributes that --create makes, [@a='v'], as attribute values.
    for (const QueryStep &step : query.steps)
        for (const Predicate &predicate : step.predicates)
            if (unwritable.empty() && create && predicate.kind == Predicate::Kind::attributeIs)
                unwritable = WhyNotWritable(predicate.value, u"the value of @" + predicate.attribute, true);
    if (!unwritable.empty())
        throw Failure{ExitCode::save, target + u": not saved: " + unwritable};
    for (qedk::NodeHandle node : nodes) {
        if (attribute == nullptr && StartsWithLayout(tree, node))
            throw Failure{ExitCode::save, target + u": not saved: the element holds mixed content, whose first run of "
                                                   u"text is the white space before a child element; set would "
                                                   u"change that run, not the text"};
        if (!SetEscaped(tree, node, attribute, value))
            throw Failure{ExitCode::notFound, document.file() + u": " + Quoted(path) + u" does not name an element"};
        // The value of an element is its first run of text; set adds a run
        // after a CDATA section, which stays first.
        const std::optional<std::u16string> now = Unescaped(tree, node, attribute);
        if (!now || value != *now)
            throw Failure{ExitCode::save, target + u": not saved: the element's text is a CDATA section, which set "
                                                   u"does not replace"};
    }

    // What a later load of the saved file will see.
    const qexml3::Ref<qedk::IXMLTree3> again = document.SaveAndReload(target);
    for (qedk::NodeHandle node : Counterparts(tree, nodes, *again.get())) {
        const std::u16string why = WhyNotKept(*again.get(), node, attribute, value, document.reading());
        if (!why.empty())
            throw Failure{ExitCode::save, target + u": not saved: " + why};
    }
    document.Save(target, context.out);
    return ExitCode::ok;
}

ExitCode RunDelete(const Context &context) {
    const Module module;
    const Document document(module, context.operands[0], SettingsOf(context, false, true));
    qedk::IXMLTree3 &tree = document.tree();
    const std::u16string &path = context.operands[1];
    const Query query = ParseQuery(path);
    if (query.target == QueryTarget::text)
        throw Failure{ExitCode::usage, u"delete takes an element or an attribute, not text(); set the text to ''"};
    const std::u16string &target = Target(context);
    if (const std::u16string *attribute = AttributeOf(context, query)) {
        for (qedk::NodeHandle node : WithAttribute(context, document, query, path, *attribute))
            if (tree.SetAttributeValue(node, attribute->c_str(), nullptr) != 1)
                throw Failure{ExitCode::save,
                              target + u": not saved: the module did not delete the attribute " + Quoted(*attribute)};
    } else {
        // An element inside another that goes goes with it.
        for (qedk::NodeHandle node : Outermost(tree, Chosen(context, document, query, path)))
            if (tree.DeleteNode(node) != 1)
                throw Failure{ExitCode::save,
                              target + u": not saved: the module did not delete the element at " + Quoted(path)};
    }
    document.SaveAndReload(target);
    document.Save(target, context.out);
    return ExitCode::ok;
}

// Where add and insert put the new element.
enum class Placement { append, before, after };

// Adds the element NAME (with its attributes and the text VALUE) at each
// chosen element, checks that the saved file holds each as made, and saves.
ExitCode AddElements(const Context &context, Placement placement) {
    const std::u16string &path = context.operands[1];
    const NewElement element = ParseNewElement(context.operands[2]);
    const std::u16string value = OptionalPath(context, 3);
    bool newCharacters = HasNonAscii(element.name) || HasNonAscii(value);
    for (const auto &[name, attributeValue] : element.attributes)
        newCharacters = newCharacters || HasNonAscii(name) || HasNonAscii(attributeValue);

    const Module module;
    const Document document(module, context.operands[0], SettingsOf(context, newCharacters, true));
    qedk::IXMLTree3 &tree = document.tree();
    const Query query = ParseQuery(path);
    RequireElements(query, placement == Placement::append ? u"add" : u"insert");
    const std::vector<qedk::NodeHandle> places = Chosen(context, document, query, path);
    const std::u16string &target = Target(context);
    std::u16string unwritable = WhyNotWritable(element.name, u"NAME", false);
    for (const auto &[name, attributeValue] : element.attributes)
        if (unwritable.empty())
            unwritable = WhyNotWritable(name, u"the attribute name", false) +
                         WhyNotWritable(attributeValue, u"the value", true, true);
    if (unwritable.empty())
        unwritable = WhyNotWritable(value, u"the text", false, true);
    if (!unwritable.empty())
        throw Failure{ExitCode::save, target + u": not saved: " + unwritable};

    std::vector<qedk::NodeHandle> made;
    for (qedk::NodeHandle place : places) {
        if (placement != Placement::append && tree.GetParentNode(place) == tree.GetDocumentNode())
            throw Failure{ExitCode::usage, u"insert puts the new element beside the element at PATH, and the root "
                                           u"element has no place beside it; give the path of an element inside it"};
        const char16_t *name = element.name.c_str();
        qedk::NodeHandle node = placement == Placement::append   ? tree.AppendChildElement(place, name)
                                : placement == Placement::before ? tree.InsertElementBefore(place, name)
                                                                 : tree.InsertElementAfter(place, name);
        bool done = node != nullptr;
        for (const auto &[attribute, attributeValue] : element.attributes)
            done = done && SetEscaped(tree, node, &attribute, attributeValue);
        done = done && (value.empty() || SetEscaped(tree, node, nullptr, value));
        if (!done)
            throw Failure{ExitCode::save,
                          target + u": not saved: the module did not make the element " + Quoted(element.name)};
        made.push_back(node);
    }

    const qexml3::Ref<qedk::IXMLTree3> again = document.SaveAndReload(target);
    for (qedk::NodeHandle node : Counterparts(tree, made, *again.get())) {
        std::u16string why = WhyNotKept(*again.get(), node, nullptr, value, document.reading());
        for (const auto &[attribute, attributeValue] : element.attributes)
            if (why.empty())
                why = WhyNotKept(*again.get(), node, &attribute, attributeValue, document.reading());
        if (!why.empty())
            throw Failure{ExitCode::save, target + u": not saved: " + why};
    }
    document.Save(target, context.out);
    return ExitCode::ok;
}

ExitCode RunAdd(const Context &context) { return AddElements(context, Placement::append); }

ExitCode RunInsert(const Context &context) {
    const bool before = context.arguments.has(u"before");
    if (before == context.arguments.has(u"after"))
        throw Failure{ExitCode::usage, u"insert takes one of --before and --after"};
    return AddElements(context, before ? Placement::before : Placement::after);
}

ExitCode RunCount(const Context &context) {
    const Module module;
    const Document document(module, context.operands[0], SettingsOf(context));
    const std::u16string *name = context.arguments.value(u"name");
    const std::u16string path = OptionalPath(context, 1);
    const Query query = ParseQuery(path);
    if (!query.moduleForm) {
        // An XPath counts what it selects.
        if (name != nullptr)
            throw Failure{ExitCode::usage, u"--name counts the children of a PATH of the module form; with XPath, "
                                           u"end the path in /NAME"};
        const std::size_t count = Having(document.tree(), query, Select(document.tree(), query)).size();
        context.out.text(Utf8ToUtf16(std::to_string(count)) + u"\n");
        return ExitCode::ok;
    }
    qedk::NodeHandle node = document.Find(path);
    const int32_t count = document.tree().GetChildElementCount(node, name != nullptr ? name->c_str() : nullptr);
    context.out.text(Utf8ToUtf16(std::to_string(count)) + u"\n");
    return ExitCode::ok;
}

ExitCode RunCheck(const Context &context) {
    const Module module;
    const bool quiet = context.arguments.has(u"quiet");
    const bool strict = context.arguments.has(u"strict");
    if (strict && context.arguments.has(u"plain"))
        throw Failure{ExitCode::usage, u"--strict checks through the module's options, which --plain leaves out"};
    // Well-formed XML is read by XML's encoding rules: a file that declares
    // no encoding is UTF-8, not the ANSI code page that --ansi reads it in.
    if (strict && context.arguments.has(u"ansi"))
        throw Failure{ExitCode::usage, u"--strict checks by XML's encoding rules, which --ansi leaves out"};
    LoadSettings settings = SettingsOf(context);
    if (strict)
        settings.options |= QEXML3_STRICT | QEXML3_QUIET;
    ExitCode result = ExitCode::ok;
    for (const std::u16string &file : context.operands) {
        try {
            const Document document(module, file, settings);
            if (!quiet)
                context.out.text(file + (strict ? u": well-formed (" : u": loads (") + document.reading().described +
                                 u")\n");
        } catch (const Failure &failure) {
            if (failure.code != ExitCode::load)
                throw;
            result = ExitCode::load;
            if (failure.parseError) {
                if (!quiet)
                    context.out.text(failure.message + u"\n");
            } else {
                WriteError(u"qexml: " + failure.message + u"\n");
            }
        }
    }
    return result;
}

ExitCode RunFormat(const Context &context) {
    const bool inPlace = context.arguments.has(u"in-place");
    const std::u16string *output = context.arguments.value(u"output");
    if (inPlace && output != nullptr)
        throw Failure{ExitCode::usage, u"--in-place and --output exclude each other"};
    if (inPlace && context.operands[0] == u"-")
        throw Failure{ExitCode::usage, u"--in-place needs a FILE, not standard input"};
    const Module module;
    const Document document(module, context.operands[0], SettingsOf(context, false, context.arguments.has(u"keep")));
    const std::u16string target = inPlace ? context.operands[0] : output != nullptr ? *output : u"-";
    document.SaveAndReload(target);
    document.Save(target, context.out);
    return ExitCode::ok;
}

const OptionSpec HelpOption{u'h', u"help", false};
const OptionSpec OutputOption{u'o', u"output", true};
const OptionSpec AttrOption{u'a', u"attr", true};
const OptionSpec AnsiOption{0, u"ansi", false};
const OptionSpec PlainOption{0, u"plain", false};
const OptionSpec AllOption{0, u"all", false};

constexpr std::u16string_view PrintHelp = u"\
usage: qexml print [--all] [--ansi] [--plain] FILE [PATH]\n\
\n\
Prints the document, or the element at PATH with everything in it, as\n\
markup: the module's export text, indented with TABs, lines ended by\n\
CR LF, the last line break included. Comments, the DOCTYPE, processing\n\
instructions and the text of mixed content are printed as the file has\n\
them. Documents of any size are printed, in pieces.\n\
\n\
Options:\n\
      --all           print each element that an XPath selects\n";

constexpr std::u16string_view GetHelp = u"\
usage: qexml get [--attr NAME] [--all] [--raw] [--ansi] [--plain] FILE PATH\n\
\n\
Prints the text of the element at PATH (its first run of text or CDATA),\n\
or the value of its attribute NAME, and a line break. An element without\n\
text prints an empty line. References are replaced by what they stand for\n\
(&lt; prints <, and an entity of the internal subset its text); a text\n\
with a reference that cannot be replaced does not print (status 3).\n\
A PATH that ends in @NAME prints the attribute NAME, as --attr does.\n\
\n\
Options:\n\
  -a, --attr NAME     print the value of the attribute NAME\n\
      --all           print one line for each element that an XPath selects\n\
      --raw           print the text as the document holds it, references\n\
                      as written\n";

constexpr std::u16string_view SetHelp = u"\
usage: qexml set [--attr NAME] [--create] [--all] [--output OUT] FILE PATH VALUE\n\
\n\
Sets the text of the element at PATH (its first run of text; one is added\n\
when it has none), or its attribute NAME (added when missing), and saves\n\
FILE. VALUE is text: it's, AT&T and a<b are written as the markup that\n\
gives them back. Put -- before a VALUE that begins with '-'. The saved file\n\
is loaded again and must give back VALUE exactly; when it would not (a\n\
character that XML does not allow, an element whose text is CDATA),\n\
nothing is saved and the exit status is 5.\n\
\n\
Options:\n\
  -a, --attr NAME     set the attribute NAME instead of the text\n\
  -c, --create        create the elements of PATH that are missing; an XPath\n\
                      step name[@a='v'] is made with that attribute\n\
      --all           set it in each element that an XPath selects\n\
  -o, --output OUT    save to OUT (- for standard output), leave FILE as it is\n";

constexpr std::u16string_view DeleteHelp = u"\
usage: qexml delete [--attr NAME] [--all] [--output OUT] FILE PATH\n\
\n\
Deletes the element at PATH with everything in it, or only its attribute\n\
NAME, and saves FILE.\n\
\n\
Options:\n\
  -a, --attr NAME     delete the attribute NAME instead of the element\n\
      --all           delete each element (or attribute) that an XPath selects\n\
  -o, --output OUT    save to OUT (- for standard output), leave FILE as it is\n";

constexpr std::u16string_view AddHelp = u"\
usage: qexml add [--all] [--output OUT] FILE PATH NAME [VALUE]\n\
\n\
Appends a new element NAME, with the text VALUE, as the last child of the\n\
element at PATH, and saves FILE. NAME may carry attributes for the new\n\
element: \"book[@id='b4'][@lang='en']\".\n\
\n\
Options:\n\
      --all           append one to each element that an XPath selects\n\
  -o, --output OUT    save to OUT (- for standard output), leave FILE as it is\n";

constexpr std::u16string_view InsertHelp = u"\
usage: qexml insert (--before | --after) [--all] [--output OUT] FILE PATH NAME [VALUE]\n\
\n\
Inserts a new element NAME, with the text VALUE, right before or right\n\
after the element at PATH, and saves FILE. NAME may carry attributes for\n\
the new element: \"book[@id='b4']\".\n\
\n\
Options:\n\
      --before        insert it before the element at PATH\n\
      --after         insert it after the element at PATH\n\
      --all           insert one beside each element that an XPath selects\n\
  -o, --output OUT    save to OUT (- for standard output), leave FILE as it is\n";

constexpr std::u16string_view CountHelp = u"\
usage: qexml count [--name NAME] FILE [PATH]\n\
\n\
Prints the number of child elements of the element at PATH, or of the\n\
document (its top-level elements) when PATH is left out. For a PATH in\n\
XPath it prints the number of elements (or attributes, or texts) that it\n\
selects: 'qexml count doc.xml //book', 'qexml count doc.xml /catalog/*'.\n\
\n\
Options:\n\
  -n, --name NAME     count only the children named NAME\n";

constexpr std::u16string_view CheckHelp = u"\
usage: qexml check [--strict] [--quiet] FILE...\n\
\n\
Loads each FILE as the module reads it and prints 'FILE: loads (ENCODING)',\n\
or 'FILE:LINE:COLUMN: ' and the module's parse message when it does not.\n\
The module's reading does not check everything that well-formed XML\n\
requires: end tags are not compared with their start tags, for one. With\n\
--strict it checks that FILE is well-formed XML 1.0 (QEXML3_STRICT, by XML's\n\
encoding rules) and a file that is is reported as\n\
'FILE: well-formed (ENCODING)'. A FILE that cannot be read is reported on\n\
standard error. The exit status is 3 when any FILE does not load.\n\
\n\
Options:\n\
  -s, --strict        check that FILE is well-formed XML\n\
  -q, --quiet         print nothing; tell by the exit status alone\n";

constexpr std::u16string_view FmtHelp = u"\
usage: qexml fmt [--keep] [--in-place | --output OUT] FILE\n\
\n\
Prints the document as a save writes it: in the module's layout, in the\n\
file's encoding. With --keep the document keeps its form: the file's own\n\
bytes, once they have loaded and been checked. With --in-place it rewrites\n\
FILE instead.\n\
\n\
Options:\n\
  -k, --keep          keep the file's form; only check that it loads\n\
  -i, --in-place      rewrite FILE\n\
  -o, --output OUT    write to OUT (- for standard output, the default)\n";

const std::vector<Command> &Commands() {
    // name, help, options, operands (at least; at most, 0 for any), saves, run
    static const std::vector<Command> commands = {
        {u"print", PrintHelp, {HelpOption, AllOption, AnsiOption, PlainOption}, 1, 2, false, RunPrint},
        {u"get",
         GetHelp,
         {HelpOption, AttrOption, AllOption, {0, u"raw", false}, AnsiOption, PlainOption},
         2,
         2,
         false,
         RunGet},
        {u"set",
         SetHelp,
         {HelpOption, AttrOption, {u'c', u"create", false}, AllOption, OutputOption, AnsiOption, PlainOption},
         3,
         3,
         true,
         RunSet},
        {u"delete",
         DeleteHelp,
         {HelpOption, AttrOption, AllOption, OutputOption, AnsiOption, PlainOption},
         2,
         2,
         true,
         RunDelete},
        {u"add", AddHelp, {HelpOption, AllOption, OutputOption, AnsiOption, PlainOption}, 3, 4, true, RunAdd},
        {u"insert",
         InsertHelp,
         {HelpOption, {0, u"before", false}, {0, u"after", false}, AllOption, OutputOption, AnsiOption, PlainOption},
         3,
         4,
         true,
         RunInsert},
        {u"count", CountHelp, {HelpOption, {u'n', u"name", true}, AnsiOption, PlainOption}, 1, 2, false, RunCount},
        {u"check",
         CheckHelp,
         {HelpOption, {u'q', u"quiet", false}, {u's', u"strict", false}, AnsiOption, PlainOption},
         1,
         0,
         false,
         RunCheck},
        {u"fmt",
         FmtHelp,
         {HelpOption, {u'k', u"keep", false}, {u'i', u"in-place", false}, OutputOption, AnsiOption, PlainOption},
         1,
         1,
         true,
         RunFormat},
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
    text += ReadingOptions;
    text += u"  -h, --help          show this help\n";
    if (command.saves)
        text += u"\n" + std::u16string(SavingNote);
    text += u"\nSee 'qexml --help' for PATH and the exit status.\n";
    return text;
}

ExitCode Dispatch(const std::vector<std::u16string> &arguments, std::u16string &commandName, Output &out) {
    if (arguments.empty())
        throw Failure{ExitCode::usage, u"missing command"};
    const std::u16string &first = arguments[0];
    if (first == u"--help" || first == u"-h" || first == u"help") {
        if (first == u"help" && arguments.size() > 1) {
            const Command *command = FindCommand(arguments[1]);
            if (command == nullptr)
                throw Failure{ExitCode::usage, u"unknown command " + Quoted(arguments[1])};
            out.text(HelpOf(*command));
        } else {
            out.text(std::u16string(Overview));
        }
        return ExitCode::ok;
    }
    if (first == u"--version" || first == u"-V") {
        out.text(u"qexml " + Utf8ToUtf16(QEXML_VERSION) + u"\n");
        const Module module;
        const ModuleFile file = module.Describe();
        out.text(u"module qexml3 " + (file.version.empty() ? u"(version unknown)" : file.version) + u": " +
                 (file.path.empty() ? Utf8ToUtf16(ModuleFileName()) : file.path) + u"\n");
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
        out.text(HelpOf(*command));
        return ExitCode::ok;
    }
    const std::size_t count = parsed.operands.size();
    if (count < command->minOperands)
        throw Failure{ExitCode::usage, u"missing operand"};
    if (command->maxOperands != 0 && count > command->maxOperands)
        throw Failure{ExitCode::usage, u"extra operand " + Quoted(parsed.operands[command->maxOperands])};
    return command->run(Context{parsed, parsed.operands, out});
}

std::u16string Message(const Failure &failure, const std::u16string &commandName) {
    std::u16string message = u"qexml: " + failure.message + u"\n";
    if (failure.code == ExitCode::usage) {
        const std::u16string help = commandName.empty() ? u"qexml --help" : u"qexml " + commandName + u" --help";
        message += u"Try '" + help + u"' for more information.\n";
    }
    return message;
}

} // namespace

int Run(const std::vector<std::u16string> &arguments) {
    std::u16string commandName;
    ExitCode code = ExitCode::ok;
    Output out;
    try {
        code = Dispatch(arguments, commandName, out);
    } catch (const Failure &failure) {
        WriteError(Message(failure, commandName));
        code = failure.code;
    } catch (const std::bad_alloc &) {
        WriteError(u"qexml: out of memory\n");
        code = ExitCode::module;
    } catch (const std::exception &error) {
        // A size beyond what a string can hold, and the like.
        WriteError(u"qexml: " + Utf8ToUtf16(error.what()) + u" (out of memory?)\n");
        code = ExitCode::module;
    }
    const std::u16string problem = out.finish();
    if (!problem.empty()) {
        WriteError(u"qexml: write error on standard output: " + problem + u"\n");
        if (code == ExitCode::ok)
            code = ExitCode::output;
    }
    return static_cast<int>(code);
}

} // namespace qexml3::tool
