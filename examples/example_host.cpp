// A C++ host: loads the module, keeps comments, edits a document, prints it.
// Build: c++ -std=c++17 -I<prefix>/include example_host.cpp -ldl
#include <qexml3/module.hpp>

#include <cstdio>

int main(int argc, char **argv) {
    // The module named on the command line, or the installed one.
    const qexml3::Module module = argc > 1 ? qexml3::Module(argv[1]) : qexml3::Module();
    if (!module.ok())
        return std::fprintf(stderr, "example_host: cannot load the module: %s\n", module.error().c_str()), 1;
    qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
    // Without KEEP_COMMENTS a load drops comments, and so does the next save.
    qexml3::Query<qedk::IXMLTreeOptions>(tree)->SetReadOptions(QEXML3_KEEP_COMMENTS);

    const qexml3::LoadResult bad = qexml3::LoadText(tree, u"<config>\n  <server port=8080/>\n</config>");
    std::printf("a bad document: line %d, column %d: %s\n", bad.line, bad.column, bad.message.c_str());

    if (!qexml3::LoadText(tree, u"<config><!-- production --><server host=\"example.org\" port=\"8080\"/></config>"))
        return 1;
    qedk::NodeHandle server = tree->FindNodeByPath(nullptr, u"config\\server", 0); // no [n] in module paths
    std::printf("host %s, port %d\n", qexml3::ToUtf8(tree->GetAttributeValue(server, u"host")).c_str(),
                tree->GetAttributeInt(server, u"port"));
    tree->SetAttributeInt(server, u"port", 9090);
    std::printf("%s", qexml3::ToUtf8(qexml3::MarkupOf(tree, nullptr)).c_str());
    return 0;
}
