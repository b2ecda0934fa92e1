// Load a document, find elements by path, read and change their content,
// and take the markup back out.
#include <qexml3/module.hpp>

#include "expect.hpp"

#include <string>

int main() {
    // The module stays loaded while `module` lives; it must outlive every
    // object made from it, so it is declared first.
    qexml3::Module module;
    EXPECT(module.ok());
    qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
    // A plain load drops comments, and the next save writes the file
    // without them: keep them with the read options.
    qexml3::Ref<qedk::IXMLTreeOptions> options = qexml3::Query<qedk::IXMLTreeOptions>(tree);
    EXPECT(options->SetReadOptions(QEXML3_KEEP_COMMENTS) == 1);

    EXPECT(tree->LoadFromString(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                u"<config><server host=\"example.org\" port=\"8080\">primary</server></config>") == 1);

    // Paths are relative to the node given; null stands for the document.
    qedk::NodeHandle server = tree->FindNodeByPath(nullptr, u"config\\server", 0);
    EXPECT(server != nullptr);
    EXPECT(std::u16string(tree->GetNodeName(server)) == u"server");
    EXPECT(std::u16string(tree->GetNodeText(server)) == u"primary");
    EXPECT(std::u16string(tree->GetAttributeValue(server, u"host")) == u"example.org");
    EXPECT(tree->GetAttributeInt(server, u"port") == 8080);
    EXPECT(tree->GetAttributeValue(server, u"user") == nullptr); // absent: null, silently

    // Change what is there, and create what is not.
    EXPECT(tree->SetAttributeInt(server, u"port", 9090) == 1);
    qedk::NodeHandle timeout = tree->FindNodeByPath(nullptr, u"config\\limits\\timeout", 1);
    EXPECT(tree->SetNodeText(timeout, u"30") == 1);
    EXPECT(tree->GetChildElementCount(tree->FindNodeByPath(nullptr, u"config", 0), nullptr) == 2);

    // The markup of any node: ask for the size, then fetch.
    const int32_t needed = tree->GetXmlText(server, nullptr, 0, nullptr);
    std::u16string text(static_cast<std::size_t>(needed), u'\0');
    int32_t written = 0;
    EXPECT(tree->GetXmlText(server, text.data(), needed, &written) == 0 && written == needed);
    text.resize(static_cast<std::size_t>(needed - 1)); // drop the terminator
    EXPECT(text == u"<server host=\"example.org\" port=\"9090\">primary</server>\r\n");
    return 0;
}
