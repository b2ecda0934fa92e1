// A file's encoding by XML's own rules, for loads and saves with
// QEXML3_XML_ENCODINGS: a byte order mark, else the first bytes of a
// declaration in UTF-16, else the declaration's encoding name, else UTF-8.
// Bytes that are not valid in that encoding are an error, never replaced,
// and a save writes only what the named encoding holds.
#pragma once

#include "tree/load/load_error.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qexml3::load {

enum class XmlEncoding { utf8, utf16le, utf16be, latin1, ascii, windows1252 };

// The encoding a declaration's name stands for, ASCII case ignored:
// UTF-8, UTF-16 (and this module's own UNICODE, both UTF-16LE where the
// choice is free), UTF-16LE, UTF-16BE, ISO-8859-1 (Latin-1), US-ASCII and
// windows-1252, with a few common other names of each.
std::optional<XmlEncoding> XmlEncodingNamed(std::u16string_view name) noexcept;

bool IsUtf16(XmlEncoding encoding) noexcept;

// The encoding of a file's `n` bytes, and where its text starts (after the
// byte order mark); or an error, with a message that names what the
// declaration says and the position of the name.
struct XmlEncodingChoice {
    XmlEncoding encoding = XmlEncoding::utf8;
    std::size_t start = 0;
    std::string error; // empty when the encoding is known
    LoadError errorAt; // where the error is; its message is left null
};
XmlEncodingChoice ChooseXmlEncoding(const unsigned char *bytes, std::size_t n);

// Decodes the `n` bytes from `start` into `out`, which has room for one unit
// per byte plus one, and ends the units with a zero; the number of units,
// the zero included. Nothing, with `errorAt` holding the message and the
// position, at the first byte sequence that is not valid in the encoding or
// that is a NUL character.
std::optional<std::size_t> DecodeXmlText(XmlEncoding encoding, const unsigned char *bytes, std::size_t n,
                                         std::size_t start, char16_t *out, LoadError &errorAt);

// The position of unit `index` of the text that DecodeXmlText made from the
// same bytes: line and column in characters, offset in bytes of the file.
LoadError LocateXmlUnit(XmlEncoding encoding, const unsigned char *bytes, std::size_t n, std::size_t start,
                        std::size_t index);

// Whether the encoding holds the character `c`.
bool XmlEncodingHolds(XmlEncoding encoding, char32_t c) noexcept;

// The byte of `c` in ISO-8859-1, US-ASCII or windows-1252, which holds it.
char SingleByteOf(XmlEncoding encoding, char32_t c) noexcept;

} // namespace qexml3::load
