// CRapidTree: the module's editable XML document behind IXMLTree2 and
// IXMLTree3. Its operations live in one file per group:
//   rapid_tree.cpp    object, identity, reference counts, reserved slots
//   loading.cpp       LoadFromFile, LoadFromString
//   navigation.cpp    parent, children, siblings, counts
//   path_lookup.cpp   FindNodeByPath
//   content.cpp       names, text, attributes, comments
//   editing.cpp       inserts, appends, deletes, copies
//   saving.cpp        SaveToFile, GetXmlText, SetFilePath
//   options.cpp       IXMLTreeOptions: read options, the last load's error
//   text.cpp          IXMLTreeText: text and values without markup
//   kept_form.cpp     what a load with QEXML3_KEEP_FORM keeps, and its print
#pragma once

#include "runtime/slot_boundary.hpp"
#include "runtime/unknown_imp.hpp"
#include "tree/kept_form.hpp"
#include "tree/load/load_error.hpp"
#include "tree/markup/node_arena.hpp"
#include "tree/markup/parser.hpp"
#include "tree/markup/rapidxml_config.hpp"
#include "tree/text_block.hpp"

#include <qexml3/qexml3.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qexml3::platform {
class InputFile;
}

namespace qexml3::tree {

// The binary interface's names, which the tree implements through the
// component runtime.
using namespace qedk;
using namespace qexml3::runtime;

// What a load's source gives the later stages: `length` bytes, the last two
// of them zero, read as they stand until the road is known.
struct LoadInput {
    const void *bytes = nullptr;
    std::size_t length = 0;
    // The writable block that holds the bytes, for a file read whole.
    qexml3::tree::TextBlock *image = nullptr;
    // The file they were read from; null for a host's string.
    qexml3::platform::InputFile *file = nullptr;
};

class CRapidTree : public IXMLTree3, public IXMLTreeOptions, public IXMLTreeText, public runtime::CUnknownImp {
public:
    CRapidTree() noexcept;

    // IUnknown
    int32_t QEXML3_CALL QueryInterface(const GUID &riid, void **ppv) override;
    uint32_t QEXML3_CALL AddRef() override;
    uint32_t QEXML3_CALL Release() override;

    // IXMLTree2
    NodeHandle QEXML3_CALL GetDocumentNode() override;
    NodeHandle QEXML3_CALL GetParentNode(NodeHandle node) override;
    NodeHandle QEXML3_CALL FindNodeByPath(NodeHandle node, const char16_t *path, int32_t create) override;
    NodeHandle QEXML3_CALL GetFirstChildElement(NodeHandle node, const char16_t *name) override;
    NodeHandle QEXML3_CALL GetNextSiblingElement(NodeHandle node, const char16_t *name) override;
    NodeHandle QEXML3_CALL InsertElementAfter(NodeHandle node, const char16_t *name) override;
    NodeHandle QEXML3_CALL InsertElementBefore(NodeHandle node, const char16_t *name) override;
    NodeHandle QEXML3_CALL AppendChildElement(NodeHandle node, const char16_t *name) override;
    int32_t QEXML3_CALL DeleteNode(NodeHandle node) override;
    const char16_t *QEXML3_CALL GetNodeText(NodeHandle node) override;
    const char16_t *QEXML3_CALL GetNodeName(NodeHandle node) override;
    const char16_t *QEXML3_CALL GetAttributeAt(NodeHandle node, int32_t index, char16_t *nameBuffer,
                                               uint32_t capacity) override;
    const char16_t *QEXML3_CALL GetAttributeValue(NodeHandle node, const char16_t *name) override;
    int32_t QEXML3_CALL GetAttributeInt(NodeHandle node, const char16_t *name) override;
    int32_t QEXML3_CALL GetAttributeCount(NodeHandle node) override;
    const char16_t *QEXML3_CALL GetNodeComment(NodeHandle node) override;
    int32_t QEXML3_CALL SetNodeName(NodeHandle node, const char16_t *name) override;
    int32_t QEXML3_CALL SetNodeText(NodeHandle node, const char16_t *text) override;
    int32_t QEXML3_CALL SetAttributeValue(NodeHandle node, const char16_t *name, const char16_t *value) override;
    int32_t QEXML3_CALL SetAttributeInt(NodeHandle node, const char16_t *name, int32_t value) override;
    NodeHandle QEXML3_CALL SetNodeComment(NodeHandle node, const char16_t *text) override;
    int32_t QEXML3_CALL LoadFromFile(const char16_t *path) override;
    int32_t QEXML3_CALL LoadFromString(const char16_t *text) override;
    int32_t QEXML3_CALL SaveToFile(const char16_t *path) override;
    int32_t QEXML3_CALL SetFilePath(const char16_t *path) override;
    int32_t QEXML3_CALL GetChildElementCount(NodeHandle node, const char16_t *name) override;
    void QEXML3_CALL Reserved1(uint32_t value) override;

    // IXMLTree3
    int32_t QEXML3_CALL GetXmlText(NodeHandle node, char16_t *buffer, int32_t size, int32_t *written) override;
    int32_t QEXML3_CALL Reserved2(uint32_t value) override;
    NodeHandle QEXML3_CALL AppendNodeCopy(NodeHandle target, NodeHandle source) override;

    // The tree object's own slots, after the interfaces' (33, 34). They are
    // declared before the destructor so that they keep those places.
    virtual int32_t QEXML3_CALL InitInstance(void *initArg, IUnknown *outer);
    virtual NodeHandle QEXML3_CALL GetPrevSiblingElement(NodeHandle node, const char16_t *name);

    // IXMLTreeOptions, a table of its own. Declared after slots 33 and 34 so
    // that the entries g++ gives them in the first table come behind those.
    int32_t QEXML3_CALL SetReadOptions(uint32_t flags) override;
    uint32_t QEXML3_CALL GetReadOptions() override;
    int32_t QEXML3_CALL GetLastLoadError(char16_t *buffer, int32_t size, int32_t *written) override;
    int32_t QEXML3_CALL GetLastLoadErrorPosition(int32_t *line, int32_t *column, int64_t *offset) override;

    // IXMLTreeText, a table of its own, declared last for the same reason.
    int32_t QEXML3_CALL GetNodeTextUnescaped(NodeHandle node, char16_t *buffer, int32_t size,
                                             int32_t *written) override;
    int32_t QEXML3_CALL SetNodeTextEscaped(NodeHandle node, const char16_t *text) override;
    int32_t QEXML3_CALL GetAttributeValueUnescaped(NodeHandle node, const char16_t *name, char16_t *buffer,
                                                   int32_t size, int32_t *written) override;
    int32_t QEXML3_CALL SetAttributeValueEscaped(NodeHandle node, const char16_t *name, const char16_t *value) override;

    ~CRapidTree() override;

private:
    // The node a handle names; null stands for the document node, obtained
    // through the object's own table.
    qexml3::markup::Node *NodeOrDocument(NodeHandle node);

    // Empties the document, gives back all that the last load kept for it,
    // and forgets the last load's error: after a load that failed by an
    // exception, and before a large file that did not parse as UTF-8 in
    // pieces is read again whole.
    void ClearDocument() noexcept;
    // Where every load starts and ends: the document is emptied and its
    // error forgotten, but the blocks of the last large load stay mapped for
    // the new one; at the end, what the new document does not use is given
    // back, and a load that failed without a parse message is left empty.
    void StartLoad() noexcept;
    int32_t FinishLoad(int32_t result) noexcept;
    // The file's bytes, read in pieces or whole, and loaded.
    int32_t LoadStream(qexml3::platform::InputFile &file);
    // The 8-bit road for a large file, converted piece by piece as it is
    // read: the load's answer, or nothing, with nothing done, when the file
    // does not take that road or its first piece does not settle the code
    // page.
    std::optional<int32_t> LoadInPieces(qexml3::platform::InputFile &file, std::size_t size);
    // A whole text's road, then its decoding and parse.
    int32_t LoadBuffer(const LoadInput &input);
    // The 16-bit and the 8-bit road from the "<" at byte `lt`.
    int32_t LoadWide(const LoadInput &input, std::size_t lt);
    int32_t LoadNarrow(const LoadInput &input, std::size_t lt, qexml3::platform::CodePage codePage);
    // Reads a stored text or value, references replaced, into a host's
    // buffer: the text interface's readers.
    int32_t PutUnescaped(const char16_t *stored, bool attribute, char16_t *buffer, int32_t size, int32_t *written);
    // Keeps the DOCTYPE declaration of a decoded text before it is parsed.
    void KeepDoctype(const char16_t *text);
    // What the read options ask of the printer.
    uint32_t PrintFlags() const noexcept;
    // Whether prints use the form that the last load kept: QEXML3_KEEP_FORM
    // is still in force (a print without it is in the module's form).
    bool KeepsForm() const noexcept { return (readOptions & QEXML3_KEEP_FORM) != 0; }
    // What the read options ask of a parse.
    qexml3::markup::ParseOptions ReadParseOptions() const noexcept;
    // The one place that records a failed load's message and position, and
    // prints the message unless the options say not to.
    void KeepLoadError(const char *message, const qexml3::load::LoadError &at);
    // A file read whole, in the encoding that XML's rules give it.
    int32_t LoadXmlEncoded(const LoadInput &input);
    // A large file in an 8-bit encoding by XML's rules, decoded piece by
    // piece as it is read: the load's answer, or nothing, with nothing done, when the file
    // is to be read whole.
    std::optional<int32_t> LoadXmlInPieces(qexml3::platform::InputFile &file, std::size_t size);

    qexml3::markup::Document document;
    // The text that the last load parsed in place: the loaded names and
    // values point into it, so it lives until the next load, like the pool.
    qexml3::tree::TextBlock loadedText;
    // The nodes and attributes of a large load, which need not come from the
    // pool's small blocks; rewound with the document and kept for the next
    // load.
    qexml3::markup::NodeArena loadedNodes;
    char16_t filePath[260];
    uint32_t readOptions = 0;
    qexml3::load::LoadError lastLoadError;
    // The DOCTYPE declaration that the last load met before the root, kept
    // whatever the read options, for the entities its internal subset
    // declares.
    std::u16string loadedDoctype;
    // A load message made for the load, such as one that names an encoding.
    std::string loadMessage;
    // What a load with QEXML3_KEEP_FORM kept of the document's form, and
    // what the host has changed since.
    qexml3::tree::KeptForm keptForm;
};

// Handles are the addresses of nodes.
inline qexml3::markup::Node *ToNode(NodeHandle handle) noexcept {
    return reinterpret_cast<qexml3::markup::Node *>(handle);
}
inline NodeHandle ToHandle(qexml3::markup::Node *node) noexcept { return reinterpret_cast<NodeHandle>(node); }

} // namespace qexml3::tree
