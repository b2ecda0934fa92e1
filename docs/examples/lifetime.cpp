// How long handles and strings stay valid, and copies between trees.
#include <qexml3/module.hpp>

#include "expect.hpp"

#include <string>

int main() {
    qexml3::Module module;
    EXPECT(module.ok());
    qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
    EXPECT(tree->LoadFromString(u"<r><a>old</a></r>") == 1);
    qedk::NodeHandle a = tree->FindNodeByPath(nullptr, u"r\\a", 0);

    // A string result stays readable after the text is replaced: the pool
    // frees nothing until the next load.
    const char16_t *before = tree->GetNodeText(a);
    EXPECT(tree->SetNodeText(a, u"new") == 1);
    EXPECT(std::u16string(before) == u"old");
    EXPECT(std::u16string(tree->GetNodeText(a)) == u"new");

    // A copy from another tree owns its names and values: it outlives the
    // tree that it came from.
    {
        qexml3::Ref<qedk::IXMLTree3> other = module.NewTree();
        EXPECT(other->LoadFromString(u"<settings><colour value=\"blue\"/></settings>") == 1);
        EXPECT(tree->AppendNodeCopy(tree->FindNodeByPath(nullptr, u"r", 0),
                                    other->FindNodeByPath(nullptr, u"settings", 0)) != nullptr);
    } // the other tree and its document are gone here
    qedk::NodeHandle colour = tree->FindNodeByPath(nullptr, u"r\\settings\\colour", 0);
    EXPECT(std::u16string(tree->GetAttributeValue(colour, u"value")) == u"blue");

    // The document node keeps its handle for the object's life; a load
    // makes every other handle void.
    qedk::NodeHandle document = tree->GetDocumentNode();
    EXPECT(tree->LoadFromString(u"<fresh/>") == 1);
    EXPECT(tree->GetDocumentNode() == document);
    EXPECT(tree->GetParentNode(tree->FindNodeByPath(nullptr, u"fresh", 0)) == document);
    return 0;
}
