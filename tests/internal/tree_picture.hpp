// A compact, comparable picture of a document tree, for tests that look at
// the node model directly.
#pragma once

#include "tree/markup/rapidxml_config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qexml3::test {

using markup::Ch;
using markup::Node;

// UTF-16 to UTF-8 for readable expectations (no surrogates in these tests).
inline std::string Narrow(const std::u16string &text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

inline std::u16string Widen(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

template <class Ch>
std::string Text(const Ch *p, std::size_t n) {
    if constexpr (sizeof(Ch) == 1)
        return std::string(p, n);
    else
        return Narrow(std::u16string(p, n));
}

// A compact picture of a tree, which also checks that every name and value
// is followed by the zero unit that the parser writes:
//   element    name[attr='v' ...]{value}(children)
//   data       "text"      CDATA  ![text]      declaration  ?[attrs]
template <class Ch>
class Picture {
public:
    std::string Of(const rapidxml::xml_node<Ch> *parent) {
        std::string out;
        for (auto *n = parent->first_node(); n; n = n->next_sibling()) {
            if (!out.empty())
                out += ' ';
            out += Node(n);
        }
        return out;
    }
    const std::vector<std::string> &Unterminated() const { return unterminated_; }

private:
    std::string Str(const Ch *p, std::size_t n) {
        std::string s = Text(p, n);
        if (p[n] != 0)
            unterminated_.push_back(s);
        return s;
    }
    std::string Attributes(const rapidxml::xml_node<Ch> *n) {
        std::string out;
        for (auto *a = n->first_attribute(); a; a = a->next_attribute())
            out += (out.empty() ? "" : " ") + Str(a->name(), a->name_size()) + "='" + Str(a->value(), a->value_size()) +
                   "'";
        return out.empty() ? out : "[" + out + "]";
    }
    std::string Node(const rapidxml::xml_node<Ch> *n) {
        switch (n->type()) {
        case rapidxml::node_element: {
            std::string out = Str(n->name(), n->name_size()) + Attributes(n);
            if (n->value_size())
                out += "{" + Str(n->value(), n->value_size()) + "}";
            if (n->first_node())
                out += "(" + Of(n) + ")";
            return out;
        }
        case rapidxml::node_data:
            return "\"" + Str(n->value(), n->value_size()) + "\"";
        case rapidxml::node_cdata:
            return "![" + Str(n->value(), n->value_size()) + "]";
        case rapidxml::node_declaration:
            return "?" + Attributes(n);
        default:
            return "unexpected node kind " + std::to_string(n->type());
        }
    }
    std::vector<std::string> unterminated_;
};

} // namespace qexml3::test
