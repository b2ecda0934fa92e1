// qexml: loads, queries and edits XML documents with the qexml3 module.
#include "cli.hpp"
#include "system.hpp"

#include <cstdio>
#include <new>

int main(int argc, char **argv) {
    qexml::tool::PrepareStreams();
    std::vector<std::u16string> arguments;
    try {
        arguments = qexml::tool::Arguments(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("qexml: out of memory\n", stderr);
        return 1;
    }
    return qexml::tool::Run(arguments);
}
