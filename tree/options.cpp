// IXMLTreeOptions: how the tree reads and prints documents, and what the
// last failed load left: its parse message and position.
#include "tree/rapid_tree.hpp"

#include "tree/markup/serializer.hpp"

#include <climits>

namespace qexml3::tree {

namespace {

// SetReadOptions refuses any bit that is not listed here, so a new option has to be added to this
// set before a host can turn it on.
constexpr uint32_t kKnownOptions = QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS |
                                   QEXML3_KEEP_TEXT_LAYOUT | QEXML3_STRICT | QEXML3_QUIET | QEXML3_XML_ENCODINGS |
                                   QEXML3_KEEP_FORM;

// What QEXML3_KEEP_FORM implies.
constexpr uint32_t kKeepAll =
    QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS | QEXML3_KEEP_TEXT_LAYOUT;

} // namespace

// Asks for the expanded flags, not readOptions itself, so that QEXML3_KEEP_FORM alone also turns
// on the text layout.
uint32_t CRapidTree::PrintFlags() const noexcept {
    return (ReadParseOptions().flags & QEXML3_KEEP_TEXT_LAYOUT) != 0 ? qexml3::markup::PrintTextLayout : 0;
}

// The implied flags are added to a copy; readOptions keeps exactly what the host set, and
// GetReadOptions returns that.
qexml3::markup::ParseOptions CRapidTree::ReadParseOptions() const noexcept {
    qexml3::markup::ParseOptions options;
    options.flags = readOptions;
    if ((readOptions & QEXML3_KEEP_FORM) != 0) {
        options.flags |= kKeepAll;
        options.inPlace = true;
    }
    return options;
}

// None of these can throw; they keep to the slot boundary all the same.

int32_t QEXML3_CALL CRapidTree::SetReadOptions(uint32_t flags) {
    return runtime::Guarded(0, [&] {
        // One unknown bit refuses the whole value: the earlier options stay in force and the
        // answer is 0.
        if ((flags & ~kKnownOptions) != 0)
            return 0;
        readOptions = flags;
        return 1;
    });
}

uint32_t QEXML3_CALL CRapidTree::GetReadOptions() {
    return runtime::Guarded(0u, [&] { return readOptions; });
}

int32_t QEXML3_CALL CRapidTree::GetLastLoadError(char16_t *buffer, int32_t size, int32_t *written) {
    return runtime::Guarded(QEXML3_TEXT_FAILED, [&] {
        // Tested before the subtraction below, since a size of 0 would wrap to a huge capacity.
        // One unit is held back from the sink, so a size of 16 lets it write 15.
        const bool writable = buffer != nullptr && size > 0;
        qexml3::markup::MarkupSink sink(writable ? buffer : nullptr, writable ? static_cast<std::size_t>(size) - 1 : 0);
        // Messages are ASCII.
        if (const char *message = lastLoadError.message)
            for (; *message != 0; ++message)
                sink.Put(static_cast<char16_t>(static_cast<unsigned char>(*message)));
        return qexml3::markup::FinishText(sink, buffer, size, written);
    });
}

int32_t QEXML3_CALL CRapidTree::GetLastLoadErrorPosition(int32_t *line, int32_t *column, int64_t *offset) {
    return runtime::Guarded(0, [&] {
        // A null message marks that there is no parse error to report; the outputs are then
        // zeroed, not left as they were. Each pointer may be null when the host does not want that
        // value.
        const bool positioned = lastLoadError.message != nullptr;
        if (line != nullptr)
            *line = positioned ? lastLoadError.line : 0;
        if (column != nullptr)
            *column = positioned ? lastLoadError.column : 0;
        if (offset != nullptr)
            *offset = positioned ? lastLoadError.offset : 0;
        return positioned ? 1 : 0;
    });
}

} // namespace qexml3::tree
