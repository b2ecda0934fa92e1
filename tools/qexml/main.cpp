// qexml: loads, queries and edits XML documents with the qexml3 module.
#include "cli.hpp"
#include "system.hpp"

#include <cstdio>
#include <new>

int main(int argc, char **argv) {
    qexml3::tool::PrepareStreams();
    std::vector<std::u16string> arguments;
    try {
        arguments = qexml3::tool::Arguments(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("qexml: out of memory\n", stderr);
        return 1;
    }
    return qexml3::tool::Run(arguments);
}
