#include "tree/rapid_tree.hpp"

#include <string>

namespace qexml3::tree {

NodeHandle QEXML3_CALL CRapidTree::FindNodeByPath(NodeHandle node, const char16_t *path, int32_t create) {
    return runtime::Guarded<NodeHandle>(nullptr, [&]() -> NodeHandle {
        if (path == nullptr)
            return nullptr;
        IXMLTree3 *self = static_cast<IXMLTree3 *>(this);
        NodeHandle current = ToHandle(NodeOrDocument(node));

        // Every component ends with a backslash; each one is turned into the
        // NUL that ends it as a name, in a copy of our own.
        std::u16string components(path);
        if (!components.empty() && components.back() != u'\\')
            components.push_back(u'\\');

        // The first element that this lookup made: the rest are made below
        // it, so taking it out takes them all out.
        NodeHandle firstMade = nullptr;
        std::size_t start = 0;
        while (start < components.size()) {
            const std::size_t end = components.find(u'\\', start);
            components[end] = u'\0';
            const char16_t *name = components.c_str() + start;
            start = end + 1;

            NodeHandle next = self->GetFirstChildElement(current, name);
            if (next == nullptr) {
                if (create == 0)
                    return nullptr;
                // Once one component is missing, the rest are made below it.
                next = self->AppendChildElement(current, name);
                // A failed creation leaves the tree as it was before the
                // lookup; null would otherwise go on from the document node.
                if (next == nullptr) {
                    if (firstMade != nullptr)
                        self->DeleteNode(firstMade);
                    return nullptr;
                }
                if (firstMade == nullptr)
                    firstMade = next;
            }
            current = next;
        }
        return current;
    });
}

} // namespace qexml3::tree
