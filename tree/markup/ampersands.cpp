#include "tree/markup/ampersands.hpp"

#include "tree/markup/unit_search.hpp"
#include "tree/markup/xml_chars.hpp"

#include <cstdint>
#include <cstring>

namespace qexml3::markup {

namespace {

// The position of the first "&" unit in [i, count), or count.
std::size_t FindAmpersand(const char16_t *in, std::size_t i, std::size_t count) noexcept {
    return static_cast<std::size_t>(FindUnit(in + i, in + count, u'&') - in);
}

} // namespace

std::size_t UnescapeAmpersands(const void *buffer, std::size_t length, char16_t *output, std::vector<std::size_t> *made,
                               CharacterCheck *check) {
    const auto *in = static_cast<const char16_t *>(buffer);
    const std::size_t count = length / 2;
    char16_t *out = output;
    std::size_t i = 0;
    // The output before `checked` is judged; a stretch at a time, while the
    // stretch is still in the cache.
    constexpr std::size_t kStretch = 8192;
    const char16_t *checked = check != nullptr ? output + check->from : nullptr;
    std::size_t stretchEnd = check != nullptr ? kStretch : count;
    const auto judge = [&](bool all) {
        const char16_t *to = out;
        // A high surrogate waits for the unit after it.
        if (!all && to > checked && transcode::IsHighSurrogate(to[-1]))
            --to;
        if (to > checked && check->illegal == nullptr) {
            const char16_t *found = FindIllegalUnit(checked, to, output, out);
            if (found != to)
                check->illegal = found;
        }
        if (to > checked)
            checked = to;
    };
    for (;;) {
        if (stretchEnd < i)
            stretchEnd = i; // an "&amp;" ran past the stretch
        const std::size_t end = stretchEnd < count ? stretchEnd : count;
        const std::size_t next = FindAmpersand(in, i, end);
        if (out != in + i)
            std::memmove(out, in + i, (next - i) * sizeof(char16_t));
        out += next - i;
        i = next;
        if (i == end) {
            if (i == count)
                break;
            judge(false);
            stretchEnd += kStretch;
            continue;
        }
        const bool entity =
            i + 4 < count && in[i + 1] == u'a' && in[i + 2] == u'm' && in[i + 3] == u'p' && in[i + 4] == u';';
        if (entity && made != nullptr)
            made->push_back(static_cast<std::size_t>(out - output));
        *out++ = u'&';
        i += entity ? 5 : 1;
    }
    if (check != nullptr)
        judge(true);
    *out++ = 0;
    return static_cast<std::size_t>(out - output);
}

} // namespace qexml3::markup
