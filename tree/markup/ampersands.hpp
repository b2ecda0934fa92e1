// The pre-pass of UTF-16 loads: every "&amp;" in the text becomes "&" before
// the parser reads it.
#pragma once

#include <cstddef>
#include <vector>

namespace qexml3::markup {

// Reads the buffer as length / 2 code units, turns every "&amp;" into "&"
// and ends the output with a zero unit; returns the number of units written,
// the zero included. The output has room for length / 2 + 1 units and may be
// the buffer itself, since it never runs ahead of the input. In 8-bit text
// two bytes make one unit, and a unit can equal "&" only with a zero second
// byte, which would end the text: 8-bit input comes through unchanged.
// `made`, when given, receives the output index of each "&" made of "&amp;".
//
// `check`, when given, has the output's characters from unit `check->from`
// on judged as XML characters (FindIllegalUnit) a stretch at a time, just
// after the pass wrote them: `check->illegal` receives the first that XML
// does not allow, or null.
struct CharacterCheck {
    std::size_t from = 0;
    const char16_t *illegal = nullptr;
};
std::size_t UnescapeAmpersands(const void *buffer, std::size_t length, char16_t *output,
                               std::vector<std::size_t> *made = nullptr, CharacterCheck *check = nullptr);

} // namespace qexml3::markup
