// A compact picture of a subtree as a host sees it through the tree's slots,
// for comparing whole shapes in one assertion:
//   <!comment>name[key=value,...]="text"(child child ...)
// Only the parts a node has are shown; children are the element-like ones.
#pragma once

#include "support/host.hpp"

#include <string>

namespace qexml3::test {

inline std::u16string Outline(qedk::IXMLTree3 *tree, qedk::NodeHandle node);

// The children of `parent`, separated by spaces; null stands for the
// document node.
inline std::u16string OutlineChildren(qedk::IXMLTree3 *tree, qedk::NodeHandle parent) {
    std::u16string text;
    for (qedk::NodeHandle child = tree->GetFirstChildElement(parent, nullptr); child != nullptr;
         child = tree->GetNextSiblingElement(child, nullptr)) {
        if (!text.empty())
            text += u' ';
        text += Outline(tree, child);
    }
    return text;
}

inline std::u16string Outline(qedk::IXMLTree3 *tree, qedk::NodeHandle node) {
    std::u16string text;
    if (const char16_t *comment = tree->GetNodeComment(node))
        text += u"<!" + std::u16string(comment) + u">";
    text += tree->GetNodeName(node);
    if (const int32_t count = tree->GetAttributeCount(node); count > 0) {
        text += u'[';
        for (int32_t i = 0; i < count; ++i) {
            char16_t name[256] = {};
            const char16_t *value = tree->GetAttributeAt(node, i, name, 256);
            text += (i > 0 ? u"," : u"") + std::u16string(name) + u"=" + Str(value);
        }
        text += u']';
    }
    if (const char16_t *value = tree->GetNodeText(node))
        text += u"=\"" + std::u16string(value) + u"\"";
    if (const std::u16string children = OutlineChildren(tree, node); !children.empty())
        text += u"(" + children + u")";
    return text;
}

} // namespace qexml3::test

namespace qexml3::test {

// A fixture with a fresh tree and the two helpers that building and
// checking small documents take.
class TreeTest : public ::testing::Test {
protected:
    // Appends an element and expects it to be made.
    qedk::NodeHandle Add(qedk::NodeHandle parent, const char16_t *name) {
        qedk::NodeHandle node = tree->AppendChildElement(parent, name);
        EXPECT_NE(node, nullptr);
        return node;
    }
    // The outline of the whole document.
    std::u16string Document() { return OutlineChildren(tree.get(), nullptr); }

    Ref<qedk::IXMLTree3> tree = NewTree();
};

} // namespace qexml3::test
