// The fuzz targets. Each takes one input, drives fresh trees through the
// module's interface and aborts on the first broken check; the libFuzzer
// entry points and the corpus replay call them alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qexml3::fuzz {

// Loading from arbitrary bytes, through a file and through a wide string,
// then printing, reloading the print and printing again.
int FuzzLoad(const uint8_t *data, std::size_t size);

// The 8-bit road: files with and without a byte-order mark and a
// declaration, and texts whose decoded content is known.
int FuzzEightBit(const uint8_t *data, std::size_t size);

// A sequence of host operations on two trees, checked after every step.
int FuzzOperations(const uint8_t *data, std::size_t size);

// Loading with read options: the error record, strict loads against plain
// ones, and the print of what the options keep.
int FuzzOptions(const uint8_t *data, std::size_t size);

// The text interface: written texts read back as themselves, after a print
// or a save and a reload too, and read texts of loaded documents.
int FuzzText(const uint8_t *data, std::size_t size);

// The kept form: an unchanged save gives the bytes that were read, and
// edits saved load again as the edited tree.
int FuzzForm(const uint8_t *data, std::size_t size);

} // namespace qexml3::fuzz
