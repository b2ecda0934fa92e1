// Command-line options in the habits of common Unix tools: short options
// (-a NAME, -aNAME, -cq), long options (--attr NAME, --attr=NAME), options
// before and after operands, and "--" to end them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qexml3::tool {

struct OptionSpec {
    char16_t shortName; // 0 when the option has only a long name
    std::u16string longName;
    bool takesValue;
};

struct ParsedArguments {
    std::map<std::u16string, std::u16string> values; // by long name
    std::set<std::u16string> flags;                  // by long name
    std::vector<std::u16string> operands;

    bool has(const std::u16string &name) const { return flags.count(name) != 0 || values.count(name) != 0; }
    const std::u16string *value(const std::u16string &name) const {
        auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
};

// Throws Failure(usage) for an unknown option or a missing value.
ParsedArguments ParseArguments(const std::vector<std::u16string> &arguments, const std::vector<OptionSpec> &specs);

} // namespace qexml3::tool
