// A host of the module: loads it, makes trees both ways, and builds,
// prints and walks a small document through the binary interface.
// examples/example_host.c does the same in C.
#include <qexml3/module.hpp>

#include <cstdio>
#include <string>

namespace {

std::string Narrow(const char16_t *text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

} // namespace

int main(int argc, char **argv) {
    // The path given, or the installed module that the CMake package names
    // (then the run-time name, found as the system finds libraries).
    const qexml3::Module module = argc > 1 ? qexml3::Module(argv[1]) : qexml3::Module();
    if (!module.ok()) {
        std::fprintf(stderr, "example_host: cannot load the module: %s\n", module.error().c_str());
        return 1;
    }
    std::printf("loaded the module and its five exports\n");

    // Through the class factory.
    qexml3::Ref<qedk::qecom::IQEClassFactory> factory;
    int32_t hr = module.DllGetClassObject(&qexml3_CLSID_CRapidTree, &qexml3_IID_IQEClassFactory, factory.put());
    std::printf("DllGetClassObject: 0x%08X, factory lists %d class(es)\n", static_cast<unsigned>(hr),
                factory ? factory->GetClassCount() : 0);
    qexml3::Ref<qedk::IXMLTree3> fromFactory;
    hr = factory ? factory->CreateInstance(nullptr, qedk::IID_IXMLTree3, fromFactory.put()) : hr;
    std::printf("CreateInstance: 0x%08X, document node %s\n", static_cast<unsigned>(hr),
                fromFactory && fromFactory->GetDocumentNode() ? "present" : "missing");

    // Through the direct export.
    qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
    if (!tree)
        return 1;
    const int32_t loaded = tree->LoadFromString(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                                u"<config><server host=\"example.org\" port=\"8080\"/></config>");
    std::printf("GetDLLObject tree: LoadFromString -> %d\n", loaded);
    qedk::NodeHandle server = tree->FindNodeByPath(nullptr, u"config\\server", 0);
    std::printf("config\\server: host=%s port=%d\n", Narrow(tree->GetAttributeValue(server, u"host")).c_str(),
                tree->GetAttributeInt(server, u"port"));
    tree->SetAttributeInt(server, u"port", 9090);
    tree->SetNodeText(tree->FindNodeByPath(nullptr, u"config\\note", 1), u"edited by example_host");

    std::u16string text(static_cast<std::size_t>(tree->GetXmlText(nullptr, nullptr, 0, nullptr)), u'\0');
    tree->GetXmlText(nullptr, text.data(), static_cast<int32_t>(text.size()), nullptr);
    std::printf("document now:\n%s", Narrow(text.c_str()).c_str());
    return loaded == 1 ? 0 : 2;
}
