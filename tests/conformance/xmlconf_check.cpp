// Loads each test of the W3C XML Conformance Test Suite that a list names,
// with read options, and compares the verdict with the test's: a document
// that is not well-formed must be refused, any other loaded.
//
//     xmlconf_check CASES ROOT FLAGS KNOWN
//
// CASES holds the lines of tests/conformance/xmlconf_cases.py ("ID VERDICT
// TYPE PATH", tab-separated), PATH relative to the folder ROOT. FLAGS are the
// read options (a number: 0x50). KNOWN lists the disagreements that are
// known, one a line: "ID * REASON"; "#" begins a comment. Prints every
// disagreement; the exit status is 1 when one is not known, or a known one
// no longer disagrees, and 2 for a usage or file error (a module that
// refuses the read options among them).
#include "xmlconf_cases.hpp"

#include <qexml3/module.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qexml3::conformance::Case;
using qexml3::conformance::ReadCases;
using qexml3::conformance::Wide;

std::string Narrow(const char16_t *text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += static_cast<char>(*text < 0x80 ? *text : '?');
    return out;
}

// The known disagreements: ID to reason.
bool ReadKnown(const std::string &file, std::map<std::string, std::string> &known) {
    std::ifstream in(file);
    if (!in)
        return false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string id, when, reason;
        fields >> id >> when;
        std::getline(fields, reason);
        if (when != "*") {
            std::fprintf(stderr, "xmlconf_check: %s: a line that is not \"ID * REASON\": %s\n", file.c_str(),
                         line.c_str());
            return false;
        }
        known[id] = reason.empty() ? reason : reason.substr(1);
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: xmlconf_check CASES ROOT FLAGS KNOWN\n");
        return 2;
    }
    const std::string root = argv[2];
    const auto flags = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    std::vector<Case> cases;
    if (!ReadCases(argv[1], cases) || cases.empty()) {
        std::fprintf(stderr, "xmlconf_check: no cases in %s\n", argv[1]);
        return 2;
    }
    qexml3::Module module;
    if (!module.ok()) {
        std::fprintf(stderr, "xmlconf_check: %s\n", module.error().c_str());
        return 2;
    }
    qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
    qexml3::Ref<qedk::IXMLTreeOptions> options;
    if (!tree || tree->QueryInterface(qedk::IID_IXMLTreeOptions, options.put()) != QEXML3_S_OK) {
        std::fprintf(stderr, "xmlconf_check: no tree with options\n");
        return 2;
    }
    const uint32_t used = flags | QEXML3_QUIET;
    if (options->SetReadOptions(used) != 1) {
        std::fprintf(stderr, "xmlconf_check: the module does not take the read options 0x%X\n",
                     static_cast<unsigned>(flags));
        return 2;
    }
    std::map<std::string, std::string> known;
    if (!ReadKnown(argv[4], known)) {
        std::fprintf(stderr, "xmlconf_check: cannot read %s\n", argv[4]);
        return 2;
    }

    int refused = 0, notWellFormed = 0, loaded = 0, wellFormed = 0, unknown = 0, stale = 0;
    for (const Case &c : cases) {
        const bool shouldLoad = c.verdict != "not-wf";
        const bool didLoad = tree->LoadFromFile(Wide(root + "/" + c.path).c_str()) == 1;
        char16_t message[256] = {};
        options->GetLastLoadError(message, 256, nullptr);
        int32_t line = 0, column = 0;
        options->GetLastLoadErrorPosition(&line, &column, nullptr);
        (shouldLoad ? wellFormed : notWellFormed) += 1;
        if (didLoad == shouldLoad) {
            (shouldLoad ? loaded : refused) += 1;
            if (known.count(c.id) != 0) {
                ++stale;
                std::printf("STALE  %s (%s): now %s; take it off the known list\n", c.id.c_str(), c.path.c_str(),
                            didLoad ? "loaded" : "refused");
            }
            continue;
        }
        const auto found = known.find(c.id);
        std::string what = didLoad ? "loaded"
                                   : "refused (" + Narrow(message) + " at " + std::to_string(line) + ":" +
                                         std::to_string(column) + ")";
        if (found != known.end()) {
            std::printf("known  %s %s %s: %s\n", c.id.c_str(), c.type.c_str(), what.c_str(), found->second.c_str());
        } else {
            ++unknown;
            std::printf("NEW    %s %s (%s) %s\n", c.id.c_str(), c.type.c_str(), c.path.c_str(), what.c_str());
        }
    }
    std::printf("read options 0x%X: refused %d of %d not-well-formed, loaded %d of %d well-formed; "
                "%d disagreements not on the known list, %d on it that agree now\n",
                static_cast<unsigned>(used & ~QEXML3_QUIET), refused, notWellFormed, loaded, wellFormed, unknown,
                stale);
    return unknown == 0 && stale == 0 ? 0 : 1;
}
