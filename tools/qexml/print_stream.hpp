// A saved file streamed to standard output as text, in pieces, whatever its
// size: UTF-8 as it is, UTF-16LE and the ANSI code page converted to UTF-8.
#pragma once

#include "input.hpp"
#include "system.hpp"

#include <string>

namespace qexml3::tool {

struct PrintStreamEdits {
    bool skipFirstLine = false; // leave out the first line and its line break
    // Replaces the first `from` in the first line by `to`.
    std::u16string from, to;
};

// False when the file cannot be opened or a read of it fails.
bool StreamAsText(Output &out, const std::u16string &file, Encoding encoding, const PrintStreamEdits &edits);

// Writes the file's bytes as they are; false when it cannot be opened or
// a read of it fails.
bool StreamBytes(Output &out, const std::u16string &file);

} // namespace qexml3::tool
