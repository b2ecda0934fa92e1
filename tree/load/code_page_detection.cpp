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

CodePage DeclaredCodePage(const char *text, std::size_t length) {
    // The first node nearly always lies in the first few kilobytes; a copy
    // of those is parsed, and of twice as many when the node reaches past
    // them, up to the whole text.
    for (std::size_t prefix = 512;; prefix *= 2) {
        const std::size_t size = std::min(prefix, length);
        std::vector<char> copy = Copy(text, size);
        auto detection = std::make_unique<rapidxml::xml_document<char>>();
        try {
            markup::ParseFirstNode(*detection, copy.data());
        } catch (const rapidxml::parse_error &) {
            if (size == length)
                return CodePage::ansi;
            continue; // it may have met the end of the copy, not of the text
        }
        if (detection->first_node() != nullptr || size == length)
            return CodePageOf(detection->first_node());
    }
}

std::optional<CodePage> DeclaredCodePageWithin(const char *text, std::size_t available) {
    if (std::memchr(text, 0, available) != nullptr)
        return DeclaredCodePage(text, available); // the text ends in them
    std::vector<char> copy = Copy(text, available);
    auto detection = std::make_unique<rapidxml::xml_document<char>>();
    try {
        markup::ParseFirstNode(*detection, copy.data());
    } catch (const rapidxml::parse_error &) {
        return std::nullopt; // perhaps only the end of the copy
    }
    if (detection->first_node() == nullptr)
        return std::nullopt;
    return CodePageOf(detection->first_node());
}

} // namespace qexml3::load
