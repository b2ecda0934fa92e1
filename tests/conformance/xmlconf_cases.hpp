// The lists that tests/conformance/xmlconf_cases.py writes, read by the
// conformance programs: one test a line, "ID VERDICT TYPE PATH", tab-separated.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qexml3::conformance {

struct Case {
    std::string id, verdict, type, path;
};

// A path of the suite as a tree takes it: the paths are ASCII.
inline std::u16string Wide(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// False when the file cannot be read.
inline bool ReadCases(const std::string &file, std::vector<Case> &cases) {
    std::ifstream in(file);
    if (!in)
        return false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Case c;
        if (std::getline(fields, c.id, '\t') && std::getline(fields, c.verdict, '\t') &&
            std::getline(fields, c.type, '\t') && std::getline(fields, c.path, '\t'))
            cases.push_back(c);
    }
    return true;
}

} // namespace qexml3::conformance
