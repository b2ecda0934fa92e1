/*
 * Reads and edits names, texts, attributes and comments of the rapidxml nodes behind the tree's
 * handles. The getters hand out pointers to the strings the nodes hold, and the integer forms go
 * through the string forms. The setters first copy the caller's text with PoolCopy, then tell
 * keptForm what is about to change, and only then alter the tree. Each entry point runs its body
 * inside Guarded, along with its own "no result" value, null or 0.
 */
#include "tree/pool_text.hpp"
#include "tree/rapid_tree.hpp"

#include <cstdint>

namespace qexml3::tree {

namespace {

using qexml3::markup::Attribute;
using qexml3::markup::Node;
using qexml3::tree::Measure;
using qexml3::tree::PoolCopy;
using runtime::Guarded;

bool IsElement(const Node *node) { return node->type() == rapidxml::node_element; }

// The range from tab to carriage return also takes in line feed, vertical tab and form feed. Wider
// spaces such as U+00A0 are not skipped, so a number behind one reads as 0.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Decimal text read as wcstol reads it with base 10: leading white space, one
// optional sign, digits up to the first other code unit; no digits give 0.
// Out-of-range numbers saturate at the ends of the 32-bit range.
int32_t ReadDecimal(const char16_t *text) {
    while (IsSpace(*text))
        ++text;
    const bool negative = *text == u'-';
    if (*text == u'-' || *text == u'+')
        ++text;
    // The widening comes before the minus because 2147483648 does not fit in 32 bits; negative
    // numbers may reach that magnitude, others stop one lower.
    const int64_t limit = negative ? -int64_t(INT32_MIN) : int64_t(INT32_MAX);
    int64_t magnitude = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        // The magnitude is at most 2147483648 before this step, so the product stays far inside 64
        // bits however many digits follow. For "2147483650", nine digits give 214748365, the tenth
        // gives 2147483650, and the limit cuts that to 2147483647.
        magnitude = magnitude * 10 + (*text - u'0');
        if (magnitude > limit)
            magnitude = limit; // stays saturated; the digits still run on
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// Base-10 text of `value` into `buffer`: a minus for negative values, no
// leading zeros. The longest, -2147483648, takes 11 code units.
void WriteDecimal(int32_t value, char16_t *buffer) {
    // Ten digits hold the largest magnitude, 2147483648; with the sign and the NUL the caller's
    // buffer needs 12 units.
    char16_t digits[10];
    int count = 0;
    // Negating in unsigned arithmetic keeps INT32_MIN defined: it gives 2147483648, where a signed
    // minus would overflow.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The test comes last so that 0 still yields one digit.
    do {
        digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *buffer++ = u'-';
    // The digits were collected lowest first, so they are written out backwards: -120 is held as
    // 0, 2, 1 and comes out as "-120".
    while (count > 0)
        *buffer++ = digits[--count];
    *buffer = u'\0';
}

} // namespace

const char16_t *QEXML3_CALL CRapidTree::GetNodeText(NodeHandle node) {
    return Guarded<const char16_t *>(nullptr, [&]() -> const char16_t * {
        const Node *element = ToNode(node);
        if (element == nullptr || element->parent() == nullptr || !IsElement(element))
            return nullptr;
        // Only direct children count, and the first data or CDATA child wins, so text split by
        // child elements is not joined. An element without either gives null, not an empty string.
        for (const Node *child = element->first_node(); child != nullptr; child = child->next_sibling()) {
            if (child->type() == rapidxml::node_data || child->type() == rapidxml::node_cdata)
                return child->value();
        }
        return nullptr;
    });
}

// The node's type is not checked, so the document, data and comment nodes are asked for their name
// too.
const char16_t *QEXML3_CALL CRapidTree::GetNodeName(NodeHandle node) {
    return Guarded<const char16_t *>(nullptr, [&]() -> const char16_t * { return NodeOrDocument(node)->name(); });
}

const char16_t *QEXML3_CALL CRapidTree::GetAttributeAt(NodeHandle node, int32_t index, char16_t *nameBuffer,
                                                       uint32_t capacity) {
    return Guarded<const char16_t *>(nullptr, [&]() -> const char16_t * {
        const Node *element = NodeOrDocument(node);
        // A negative index has to be refused here: the loop below would not run for it and the
        // first attribute would be returned.
        if (!IsElement(element) || index < 0)
            return nullptr;
        const Attribute *attribute = element->first_attribute();
        // The walk starts at the first attribute on each call, so the cost grows with the index;
        // an index past the end leaves null.
        for (int32_t i = 0; i < index && attribute != nullptr; ++i)
            attribute = attribute->next_attribute();
        if (attribute == nullptr)
            return nullptr;
        // As a bounded copy with the capacity as the count: the whole name
        // with its NUL when it fits, otherwise the empty string; nothing at
        // all into a buffer of no capacity.
        if (nameBuffer != nullptr && capacity != 0) {
            const std::size_t length = attribute->name_size();
            // Strictly less, to leave room for the NUL: a name of 4 units needs a capacity of 5.
            // The value is returned either way, so an empty buffer does not mean that the
            // attribute is missing.
            if (length < capacity) {
                std::copy_n(attribute->name(), length, nameBuffer);
                nameBuffer[length] = u'\0';
            } else {
                nameBuffer[0] = u'\0';
            }
        }
        return attribute->value();
    });
}

const char16_t *QEXML3_CALL CRapidTree::GetAttributeValue(NodeHandle node, const char16_t *name) {
    return Guarded<const char16_t *>(nullptr, [&]() -> const char16_t * {
        const Node *element = NodeOrDocument(node);
        if (!IsElement(element))
            return nullptr;
        // rapidxml takes a null name as no filter, so a null name reads the first attribute.
        const Attribute *attribute = element->first_attribute(name);
        return attribute != nullptr ? attribute->value() : nullptr;
    });
}

int32_t QEXML3_CALL CRapidTree::GetAttributeInt(NodeHandle node, const char16_t *name) {
    return Guarded(0, [&] {
        // A missing attribute, a value without leading digits and a real "0" all give 0; "12px"
        // gives 12.
        const char16_t *value = static_cast<IXMLTree3 *>(this)->GetAttributeValue(node, name);
        return value != nullptr ? ReadDecimal(value) : 0;
    });
}

int32_t QEXML3_CALL CRapidTree::GetAttributeCount(NodeHandle node) {
    return Guarded(0, [&] {
        const Node *element = NodeOrDocument(node);
        if (!IsElement(element))
            return 0;
        int32_t count = 0;
        for (const Attribute *attribute = element->first_attribute(); attribute != nullptr;
             attribute = attribute->next_attribute())
            ++count;
        return count;
    });
}

const char16_t *QEXML3_CALL CRapidTree::GetNodeComment(NodeHandle node) {
    return Guarded<const char16_t *>(nullptr, [&]() -> const char16_t * {
        const Node *current = ToNode(node);
        // The document node, and a node that a delete removed, have no
        // siblings.
        if (current == nullptr || current->parent() == nullptr)
            return nullptr;
        // Only the sibling directly before the node counts, so a data node in between hides a
        // comment. rapidxml requires a parent for sibling queries, hence the test above.
        const Node *before = current->previous_sibling();
        if (before == nullptr || before->type() != rapidxml::node_comment)
            return nullptr;
        return before->value();
    });
}

int32_t QEXML3_CALL CRapidTree::SetNodeName(NodeHandle node, const char16_t *name) {
    return Guarded(0, [&] {
        Node *element = NodeOrDocument(node);
        if (!IsElement(element) || name == nullptr)
            return 0;
        const std::size_t length = Measure(name);
        // rapidxml stores the pointer, not the text, so the string must live as long as the tree.
        // Copying before the note means a failed allocation changes neither keptForm nor the name.
        char16_t *copy = PoolCopy(document, name, length);
        keptForm.NoteOwnChange(element);
        element->name(copy, length);
        return 1;
    });
}

int32_t QEXML3_CALL CRapidTree::SetNodeText(NodeHandle node, const char16_t *text) {
    return Guarded(0, [&] {
        Node *element = ToNode(node);
        if (element == nullptr || !IsElement(element) || element->parent() == nullptr || text == nullptr)
            return 0;
        const std::size_t length = Measure(text);
        char16_t *copy = PoolCopy(document, text, length);
        // Only the first data child takes the new text; later runs and child elements stay. A
        // CDATA section ahead of it is still what GetNodeText returns.
        for (Node *child = element->first_node(); child != nullptr; child = child->next_sibling()) {
            if (child->type() == rapidxml::node_data) {
                keptForm.NoteOwnChange(child);
                child->value(copy, length);
                return 1;
            }
        }
        // CDATA sections keep their text; the new text run goes after
        // everything.
        Node *data = document.allocate_node(rapidxml::node_data);
        data->value(copy, length);
        // Here the element's list of children changes, whereas above only the data node's own text
        // did.
        keptForm.NoteChildrenChange(element);
        element->append_node(data);
        return 1;
    });
}

int32_t QEXML3_CALL CRapidTree::SetAttributeValue(NodeHandle node, const char16_t *name, const char16_t *value) {
    return Guarded(0, [&] {
        Node *element = NodeOrDocument(node);
        if (!IsElement(element))
            return 0;
        Attribute *attribute = element->first_attribute(name);
        if (attribute != nullptr) {
            // A null value removes the attribute; an empty string keeps it with an empty value.
            if (value != nullptr) {
                const std::size_t length = Measure(value);
                char16_t *copy = PoolCopy(document, value, length);
                keptForm.NoteOwnChange(element);
                attribute->value(copy, length);
            } else {
                keptForm.NoteOwnChange(element);
                element->remove_attribute(attribute);
            }
            return 1;
        }
        // Removing an attribute that is not there counts as success.
        if (value == nullptr)
            return 1;
        // A new attribute needs a name of its own.
        if (name == nullptr)
            return 0;
        const std::size_t nameLength = Measure(name);
        const std::size_t valueLength = Measure(value);
        // Made whole before it is linked, so that running out of memory
        // leaves the element as it was.
        Attribute *added = document.allocate_attribute();
        added->name(PoolCopy(document, name, nameLength), nameLength);
        added->value(PoolCopy(document, value, valueLength), valueLength);
        keptForm.NoteOwnChange(element);
        element->append_attribute(added);
        return 1;
    });
}

int32_t QEXML3_CALL CRapidTree::SetAttributeInt(NodeHandle node, const char16_t *name, int32_t value) {
    return Guarded(0, [&] {
        char16_t text[100] = {};
        WriteDecimal(value, text);
        // The local buffer may be passed on because SetAttributeValue stores a pool copy of it.
        return static_cast<IXMLTree3 *>(this)->SetAttributeValue(node, name, text);
    });
}

NodeHandle QEXML3_CALL CRapidTree::SetNodeComment(NodeHandle node, const char16_t *text) {
    return Guarded<NodeHandle>(nullptr, [&]() -> NodeHandle {
        Node *current = NodeOrDocument(node);
        Node *parent = current->parent();
        // The document node, and a node that a delete removed, have no place
        // for a comment.
        if (parent == nullptr)
            return nullptr;
        Node *before = current->previous_sibling();
        if (before != nullptr && before->type() == rapidxml::node_comment) {
            if (text == nullptr) {
                // Null text means removal, and this path returns null as well, so a null result
                // does not by itself signal failure.
                static_cast<IXMLTree3 *>(this)->DeleteNode(ToHandle(before));
                return nullptr;
            }
            const std::size_t length = Measure(text);
            char16_t *copy = PoolCopy(document, text, length);
            keptForm.NoteOwnChange(before);
            before->value(copy, length);
            return ToHandle(before);
        }
        if (text == nullptr)
            return nullptr;
        const std::size_t length = Measure(text);
        Node *comment = document.allocate_node(rapidxml::node_comment);
        comment->value(PoolCopy(document, text, length), length);
        keptForm.NoteChildrenChange(parent);
        // Inserted directly before the node, which is where GetNodeComment looks and where a later
        // call finds the comment to replace it.
        parent->insert_node(current, comment);
        return ToHandle(comment);
    });
}

} // namespace qexml3::tree
