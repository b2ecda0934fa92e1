/*
 * Sorts a command line into values, flags and operands in one pass from left to right, guided by
 * the caller's table of options. ParseArguments() looks up a long or short spelling with ByLong()
 * or ByShort(), and Store() files it under its long name, so callers ask for one key whichever way
 * it was typed. An argument that does not fit the table ends the parse through Usage(), which
 * throws, so no partial result comes back.
 */
#include "options.hpp"

#include "document.hpp"

namespace qexml3::tool {

namespace {

// The null checks below rely on this not returning: they use the pointer right after the call.
[[noreturn]] void Usage(const std::u16string &message) { throw Failure{ExitCode::usage, message}; }

const OptionSpec *ByLong(const std::vector<OptionSpec> &specs, const std::u16string &name) {
    for (const OptionSpec &option : specs)
        if (option.longName == name)
            return &option;
    return nullptr;
}

const OptionSpec *ByShort(const std::vector<OptionSpec> &specs, char16_t name) {
    for (const OptionSpec &option : specs)
        if (option.shortName != 0 && option.shortName == name)
            return &option;
    return nullptr;
}

// `value` may be null only for an option that takes none. A repeated option overwrites: -a x -a y
// leaves y.
void Store(ParsedArguments &parsed, const OptionSpec &option, const std::u16string *value) {
    if (option.takesValue)
        parsed.values[option.longName] = *value;
    else
        parsed.flags.insert(option.longName);
}

} // namespace

ParsedArguments ParseArguments(const std::vector<std::u16string> &arguments, const std::vector<OptionSpec> &specs) {
    ParsedArguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::u16string &argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != u'-') {
            parsed.operands.push_back(argument); // "-" alone is an operand too
            continue;
        }
        if (argument == u"--") {
            optionsEnded = true;
            continue;
        }
        if (argument[1] == u'-') {
            const std::size_t equals = argument.find(u'=');
            // In --attr=NAME the '=' is at 6, so 4 characters from 2 give "attr"; without '=',
            // npos takes the rest.
            const std::u16string name = argument.substr(2, equals == std::u16string::npos ? equals : equals - 2);
            const OptionSpec *option = ByLong(specs, name);
            if (option == nullptr)
                Usage(u"unknown option '--" + name + u"'");
            if (!option->takesValue) {
                if (equals != std::u16string::npos)
                    Usage(u"option '--" + name + u"' takes no value");
                Store(parsed, *option, nullptr);
            } else if (equals != std::u16string::npos) {
                // An empty value, as in --attr=, counts as given.
                const std::u16string value = argument.substr(equals + 1);
                Store(parsed, *option, &value);
            } else if (i + 1 < arguments.size()) {
                // The next argument is the value even when it starts with '-'; ++i keeps it from
                // being parsed again.
                Store(parsed, *option, &arguments[++i]);
            } else {
                Usage(u"option '--" + name + u"' needs a value");
            }
            continue;
        }
        // A cluster of short options; one that takes a value takes the rest
        // of the cluster or the next argument.
        for (std::size_t k = 1; k < argument.size(); ++k) {
            const OptionSpec *option = ByShort(specs, argument[k]);
            if (option == nullptr)
                Usage(u"unknown option '-" + std::u16string(1, argument[k]) + u"'");
            if (!option->takesValue) {
                Store(parsed, *option, nullptr);
                continue;
            }
            if (k + 1 < argument.size()) {
                const std::u16string value = argument.substr(k + 1);
                Store(parsed, *option, &value);
            } else if (i + 1 < arguments.size()) {
                Store(parsed, *option, &arguments[++i]);
            } else {
                Usage(u"option '-" + std::u16string(1, argument[k]) + u"' needs a value");
            }
            // The rest of the cluster was the value: -cqaNAME sets c and q, then gives a "NAME".
            break;
        }
    }
    return parsed;
}

} // namespace qexml3::tool
