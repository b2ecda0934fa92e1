#include "tree/load/code_page_detection.hpp"

#include "transcode/unicode.hpp"

#include "tree/markup/parser.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace qexml3::load {

using platform::CodePage;

namespace {

using transcode::EqualsIgnoringAsciiCase;

// The code page that a first node names: its first "encoding" attribute.
CodePage CodePageOf(const rapidxml::xml_node<char> *first) noexcept {
    if (first == nullptr)
        return CodePage::ansi;
    for (auto *a = first->first_attribute(); a != nullptr; a = a->next_attribute()) {
        if (EqualsIgnoringAsciiCase(a->name(), a->name_size(), "encoding"))
            return EqualsIgnoringAsciiCase(a->value(), a->value_size(), "UTF-8") ? CodePage::utf8 : CodePage::ansi;
    }
    return CodePage::ansi;
}

// A writable copy of the first `length` bytes, always followed by a zero.
std::vector<char> Copy(const char *text, std::size_t length) {
    std::vector<char> copy(length + 1, 0);
    std::memcpy(copy.data(), text, length);
    return copy;
}

} // namespace

CodePage DetectCodePage(const char *text, std::size_t length) {
    std::vector<char> copy = Copy(text, length);
    auto detection = std::make_unique<rapidxml::xml_document<char>>();
    try {
        markup::ParseDocument(*detection, copy.data());
    } catch (const rapidxml::parse_error &) {
        return CodePage::ansi;
    }
    return CodePageOf(detection->first_node());
}

namespace {

// The code page that the first node of `text` declares, parsed in a copy of
// the first few kilobytes, and of twice as many when the node reaches past
// them, up to all `length` bytes; a first node nearly always lies in the
// first few. Nothing when a parse of all of them fails or finds no node.
std::optional<CodePage> FirstNodeCodePage(const char *text, std::size_t length) {
    for (std::size_t prefix = 512;; prefix *= 2) {
        const std::size_t size = std::min(prefix, length);
        std::vector<char> copy = Copy(text, size);
        auto detection = std::make_unique<rapidxml::xml_document<char>>();
        try {
            markup::ParseFirstNode(*detection, copy.data());
        } catch (const rapidxml::parse_error &) {
            if (size == length)
                return std::nullopt;
            continue; // it may have met the end of the copy, not of the text
        }
        if (detection->first_node() != nullptr)
            return CodePageOf(detection->first_node());
        if (size == length)
            return std::nullopt;
    }
}

} // namespace

CodePage DeclaredCodePage(const char *text, std::size_t length) {
    const std::optional<CodePage> declared = FirstNodeCodePage(text, length);
    return declared ? *declared : CodePageOf(nullptr);
}

std::optional<CodePage> DeclaredCodePageWithin(const char *text, std::size_t available) {
    if (platform::find_zero_byte(text, available) != nullptr)
        return DeclaredCodePage(text, available); // the text ends in them
    return FirstNodeCodePage(text, available);    // a failure may be the end of the bytes available
}

} // namespace qexml3::load
