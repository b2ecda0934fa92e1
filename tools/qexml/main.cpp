// qexml: loads, queries and edits XML documents with the qexml3 module.
#include "cli.hpp"
#include "system.hpp"

int main(int argc, char **argv) {
    qexml::tool::PrepareStreams();
    return qexml::tool::Run(qexml::tool::Arguments(argc, argv));
}
