#include "tree/pool_text.hpp"
#include "tree/rapid_tree.hpp"

namespace qexml3::tree {

namespace {

using qexml3::markup::Attribute;
using qexml3::markup::Document;
using qexml3::markup::Node;
using qexml3::tree::PoolCopy;
using runtime::Guarded;

// Only an element and a document node print what lies below them: a node
// linked below a comment or a text would be in no print or save.
bool HoldsNodes(const Node *node) {
    return node->type() == rapidxml::node_element || node->type() == rapidxml::node_document;
}

Node *NewElement(Document &document, const char16_t *name) {
    const std::size_t length = qexml3::tree::Measure(name);
    Node *element = document.allocate_node(rapidxml::node_element);
    element->name(PoolCopy(document, name, length), length);
    return element;
}

// The library refuses to link a node of the document kind below another node,
// but a copy of a whole document lives below its target like an element: it
// is linked as one and gets its kind back once it is in place.
void LinkLast(Node *parent, Node *child) {
    const rapidxml::node_type kind = child->type();
    child->type(rapidxml::node_element);
    parent->append_node(child);
    child->type(kind);
}

// One node with its name, value and attributes, without children.
Node *CopyAlone(Document &document, const Node *source) {
    Node *copy = document.allocate_node(source->type());
    if (source->name_size() != 0)
        copy->name(PoolCopy(document, source->name(), source->name_size()), source->name_size());
    if (source->value_size() != 0)
        copy->value(PoolCopy(document, source->value(), source->value_size()), source->value_size());
    for (const Attribute *attribute = source->first_attribute(); attribute != nullptr;
         attribute = attribute->next_attribute()) {
        Attribute *attributeCopy = document.allocate_attribute();
        if (attribute->name_size() != 0)
            attributeCopy->name(PoolCopy(document, attribute->name(), attribute->name_size()), attribute->name_size());
        if (attribute->value_size() != 0)
            attributeCopy->value(PoolCopy(document, attribute->value(), attribute->value_size()),
                                 attribute->value_size());
        copy->append_attribute(attributeCopy);
    }
    return copy;
}

Node *AppendCopy(Document &document, Node *parent, const Node *source) {
    Node *copy = CopyAlone(document, source);
    LinkLast(parent, copy);
    return copy;
}

// A deep copy, unlinked. The walk follows the source's own links (first
// child, next sibling, parent) and keeps the copy's cursor in step, so its
// stack use does not grow with the depth of the subtree.
Node *CopySubtree(Document &document, const Node *source) {
    Node *root = CopyAlone(document, source);
    const Node *from = source;
    Node *to = root;
    for (;;) {
        if (const Node *child = from->first_node()) {
            to = AppendCopy(document, to, child);
            from = child;
            continue;
        }
        while (from != source && from->next_sibling() == nullptr) {
            from = from->parent();
            to = to->parent();
        }
        if (from == source)
            return root;
        from = from->next_sibling();
        to = AppendCopy(document, to->parent(), from);
    }
}

} // namespace

NodeHandle QEXML3_CALL CRapidTree::InsertElementAfter(NodeHandle node, const char16_t *name) {
    return Guarded<NodeHandle>(nullptr, [&]() -> NodeHandle {
        Node *place = ToNode(node);
        if (place == nullptr || name == nullptr)
            return nullptr;
        Node *parent = place->parent();
        if (parent == nullptr || !HoldsNodes(parent))
            return nullptr;
        Node *element = NewElement(document, name);
        keptForm.NoteChildrenChange(parent);
        parent->insert_node(place->next_sibling(), element);
        return ToHandle(element);
    });
}

NodeHandle QEXML3_CALL CRapidTree::InsertElementBefore(NodeHandle node, const char16_t *name) {
    return Guarded<NodeHandle>(nullptr, [&]() -> NodeHandle {
        if (name == nullptr)
            return nullptr;
        Node *place = NodeOrDocument(node);
        // The document node, and a node that a delete removed, have no place
        // before them.
        Node *parent = ToNode(static_cast<IXMLTree3 *>(this)->GetParentNode(ToHandle(place)));
        if (parent == nullptr || !HoldsNodes(parent))
            return nullptr;
        Node *element = NewElement(document, name);
        keptForm.NoteChildrenChange(parent);
        parent->insert_node(place, element);
        return ToHandle(element);
    });
}

NodeHandle QEXML3_CALL CRapidTree::AppendChildElement(NodeHandle node, const char16_t *name) {
    return Guarded<NodeHandle>(nullptr, [&]() -> NodeHandle {
        if (name == nullptr)
            return nullptr;
        Node *parent = NodeOrDocument(node);
        if (!HoldsNodes(parent))
            return nullptr;
        Node *element = NewElement(document, name);
        keptForm.NoteChildrenChange(parent);
        parent->append_node(element);
        return ToHandle(element);
    });
}

int32_t QEXML3_CALL CRapidTree::DeleteNode(NodeHandle node) {
    return Guarded(0, [&] {
        Node *target = NodeOrDocument(node);
        keptForm.NoteDelete(target);
        target->remove_all_attributes();
        target->remove_all_nodes();
        // A node without a parent is either the document node, now empty, or
        // a node that an earlier delete removed: the rest of the document
        // stays.
        if (Node *parent = target->parent())
            parent->remove_node(target);
        return 1;
    });
}

NodeHandle QEXML3_CALL CRapidTree::AppendNodeCopy(NodeHandle target, NodeHandle source) {
    return Guarded<NodeHandle>(nullptr, [&]() -> NodeHandle {
        if (source == nullptr)
            return nullptr;
        Node *parent = NodeOrDocument(target);
        if (!HoldsNodes(parent))
            return nullptr;
        // Complete before it is linked, so that a source that holds the
        // target is copied as it was, and running out of memory on the way
        // leaves the target as it was.
        Node *copy = CopySubtree(document, ToNode(source));
        keptForm.NoteChildrenChange(parent);
        LinkLast(parent, copy);
        return ToHandle(copy);
    });
}

} // namespace qexml3::tree
