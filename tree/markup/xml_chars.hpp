// The characters XML allows, over UTF-16 units: strict loads look for the
// first unit that belongs to none a stretch ahead of the parse.
#pragma once

#include "transcode/transcode.hpp"
#include "transcode/unicode.hpp"

namespace qexml3::markup {

// Whether the unit at `p`, in [from, to), is no character XML allows or
// part of none: a C0 control other than TAB, LF and CR, U+FFFE, U+FFFF, or a
// surrogate that is not half of a pair. Each unit is judged on its own and
// its neighbours. A zero unit is not judged: a parse ends at one, or wrote
// it in place of markup it has read.
inline bool IsIllegalUnit(const char16_t *p, const char16_t *from, const char16_t *to) noexcept {
    const char16_t c = *p;
    if (c < 0x20)
        return c != 0x9 && c != 0xA && c != 0xD && c != 0;
    if (c >= 0xFFFE)
        return true;
    if (transcode::IsHighSurrogate(c))
        return !(p + 1 < to && transcode::IsLowSurrogate(p[1]));
    if (transcode::IsLowSurrogate(c))
        return !(p > from && transcode::IsHighSurrogate(p[-1]));
    return false;
}

// The first unit of [from, to) for which IsIllegalUnit holds, with the text
// [first, last) around it, or `to`. Many units a step on the instruction
// set's path (the transcoder's choice, or `isa`): a block that holds no
// control but TAB, LF and CR, no surrogate and no U+FFFE/U+FFFF is passed
// over at once.
const char16_t *FindIllegalUnit(const char16_t *from, const char16_t *to, const char16_t *first,
                                const char16_t *last) noexcept;
const char16_t *FindIllegalUnit(transcode::Isa isa, const char16_t *from, const char16_t *to, const char16_t *first,
                                const char16_t *last) noexcept;

// The first unit at or after `p` that is zero, "<", "&" or "]": the rest of
// a long run of text in a strict load, on the widest path the processor
// runs. `p` is 16-byte aligned; it reads whole aligned blocks, which never
// reach into another page than the unit that ends the run.
char16_t *FindTextStopFrom(char16_t *p) noexcept;

// The first unit at or after `p` that is zero or `end`: the rest of a long
// run of text ("<") or of a quoted value, on the widest path the processor
// runs. `p` is 16-byte aligned; whole aligned blocks, as FindTextStopFrom
// reads them.
char16_t *FindRunEndFrom(char16_t *p, char16_t end) noexcept;

} // namespace qexml3::markup
