#include "tree/markup/ampersands.hpp"

#include "tree/markup/unit_search.hpp"

#include <cstdint>
#include <cstring>

namespace qexml3::markup {

namespace {

// The position of the first "&" unit in [i, count), or count.
std::size_t FindAmpersand(const char16_t *in, std::size_t i, std::size_t count) noexcept {
    return static_cast<std::size_t>(FindUnit(in + i, in + count, u'&') - in);
}

} // namespace

std::size_t UnescapeAmpersands(const void *buffer, std::size_t length, char16_t *output,
                               std::vector<std::size_t> *made) {
    const auto *in = static_cast<const char16_t *>(buffer);
    const std::size_t count = length / 2;
    char16_t *out = output;
    std::size_t i = 0;
    for (;;) {
        const std::size_t next = FindAmpersand(in, i, count);
        if (out != in + i)
            std::memmove(out, in + i, (next - i) * sizeof(char16_t));
        out += next - i;
        i = next;
        if (i == count)
            break;
        const bool entity =
            i + 4 < count && in[i + 1] == u'a' && in[i + 2] == u'm' && in[i + 3] == u'p' && in[i + 4] == u';';
        if (entity && made != nullptr)
            made->push_back(static_cast<std::size_t>(out - output));
        *out++ = u'&';
        i += entity ? 5 : 1;
    }
    *out++ = 0;
    return static_cast<std::size_t>(out - output);
}

} // namespace qexml3::markup
