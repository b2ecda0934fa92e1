// Which code page 8-bit text is decoded with: UTF-8 when the first node of
// the document carries an "encoding" attribute of "UTF-8", the ANSI code
// page otherwise (names and values compared without regard to ASCII case).
#pragma once

#include "platform/platform.hpp"

#include <cstddef>
#include <optional>

namespace qexml3::load {

// The rule in full: the whole text is parsed, from its first byte, by the
// 8-bit parser; a text that does not parse is ANSI.
platform::CodePage DetectCodePage(const char *text, std::size_t length);

// The same answer from the first top-level node alone: the text is parsed
// only up to the end of its declaration or of its first element's start tag.
// When the whole text parses, this is DetectCodePage's answer, since both
// read the same node. When it does not, DetectCodePage says ANSI; and the
// 8-bit parser accepts a text exactly when the 16-bit parser accepts its
// conversion (their grammars differ in no ASCII unit, and every other byte
// or unit is an ordinary character to both), so a load that takes this
// answer, converts and parses successfully has the answer DetectCodePage
// gives; one whose parse fails after a UTF-8 answer asks DetectCodePage.
platform::CodePage DeclaredCodePage(const char *text, std::size_t length);

// DeclaredCodePage's answer when the first `available` bytes of a text that
// may go on behind them settle it (they hold its first node, or the end of
// the text); nothing when they do not.
std::optional<platform::CodePage> DeclaredCodePageWithin(const char *text, std::size_t available);

} // namespace qexml3::load
