// Where a DOCTYPE declaration ends, as XML ends it: at the first ">" outside
// quoted literals and outside the internal subset, whose comments and
// processing instructions are read whole too; any of them may hold "[", "]",
// ">" or a quote that ends nothing. The parser's fixed grammar and the
// reading of a loaded document's declaration share it.
#pragma once

namespace qexml3::markup {

// From `p`, after "<!DOCTYPE" and its whitespace unit: the closing ">", or
// the zero unit that ends the text first (then `closed` is false).
template <class Ch>
Ch *ScanDoctype(Ch *p, bool &closed) noexcept {
    bool subset = false;
    const auto skipPast = [&p](const char *literal, int size) {
        for (; *p != 0; ++p) {
            int i = 0;
            while (i < size && p[i] == static_cast<Ch>(literal[i]))
                ++i;
            if (i == size) {
                p += size;
                return true;
            }
        }
        return false;
    };
    for (;;) {
        const Ch c = *p;
        if (c == 0) {
            closed = false;
            return p;
        }
        if (c == '"' || c == '\'') {
            ++p;
            while (*p != c && *p != 0)
                ++p;
            if (*p == c)
                ++p;
            continue;
        }
        if (subset && c == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-') {
            p += 4;
            skipPast("-->", 3);
            continue;
        }
        if (subset && c == '<' && p[1] == '?') {
            p += 2;
            skipPast("?>", 2);
            continue;
        }
        if (c == '[')
            subset = true;
        else if (c == ']')
            subset = false;
        else if (c == '>' && !subset) {
            closed = true;
            return p;
        }
        ++p;
    }
}

} // namespace qexml3::markup
