/*
 * Steps through the tree for a host by asking RapidXML for parents, children and siblings; the
 * child and sibling searches pass over nodes such as comments and text. The name goes to the
 * library at each step, so the type filter sees only nodes that already match it. A first-child
 * search that meets another kind of node hands over to the next-sibling search. Each operation
 * runs inside Guarded, with null or 0 as its fallback.
 */
#include "tree/rapid_tree.hpp"

namespace qexml3::tree {

namespace {

using qexml3::markup::Node;
using runtime::Guarded;

// Navigation returns and counts elements and the document kind: a copy of a
// whole document appended below an element behaves like an element.
bool IsElementLike(const Node *node) {
    return node->type() == rapidxml::node_element || node->type() == rapidxml::node_document;
}

} // namespace

NodeHandle QEXML3_CALL CRapidTree::GetParentNode(NodeHandle node) {
    return Guarded<NodeHandle>(nullptr, [&] { return ToHandle(NodeOrDocument(node)->parent()); });
}

NodeHandle QEXML3_CALL CRapidTree::GetFirstChildElement(NodeHandle node, const char16_t *name) {
    return Guarded<NodeHandle>(nullptr, [&] {
        Node *child = NodeOrDocument(node)->first_node(name);
        if (child == nullptr || IsElementLike(child))
            return ToHandle(child);
        return static_cast<IXMLTree3 *>(this)->GetNextSiblingElement(ToHandle(child), name);
    });
}

NodeHandle QEXML3_CALL CRapidTree::GetNextSiblingElement(NodeHandle node, const char16_t *name) {
    return Guarded<NodeHandle>(nullptr, [&] {
        // Unlike the other operations here, null does not stand for the document: a loop that
        // feeds each result back in ends at null.
        Node *current = ToNode(node);
        // The library asserts on sibling queries of a parentless node; such a
        // node has no siblings.
        if (current == nullptr || current->parent() == nullptr)
            return NodeHandle{};
        Node *sibling = current->next_sibling(name);
        while (sibling != nullptr && !IsElementLike(sibling))
            sibling = sibling->next_sibling(name);
        return ToHandle(sibling);
    });
}

NodeHandle QEXML3_CALL CRapidTree::GetPrevSiblingElement(NodeHandle node, const char16_t *name) {
    return Guarded<NodeHandle>(nullptr, [&] {
        Node *current = NodeOrDocument(node);
        // A null handle has become the document node by now, which has no parent, so it ends here
        // too.
        if (current->parent() == nullptr)
            return NodeHandle{};
        Node *sibling = current->previous_sibling(name);
        while (sibling != nullptr && !IsElementLike(sibling))
            sibling = sibling->previous_sibling(name);
        return ToHandle(sibling);
    });
}

int32_t QEXML3_CALL CRapidTree::GetChildElementCount(NodeHandle node, const char16_t *name) {
    return Guarded(0, [&] {
        int32_t count = 0;
        Node *parent = NodeOrDocument(node);
        // With a null name, an element, a comment and another element count as 2.
        for (Node *child = parent->first_node(name); child != nullptr; child = child->next_sibling(name)) {
            if (IsElementLike(child))
                ++count;
        }
        return count;
    });
}

} // namespace qexml3::tree
