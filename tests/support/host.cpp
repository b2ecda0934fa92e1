/*
 * Gives tests one shared module, new trees from it, and tree text in a form they can compare.
 * NewTree reaches the module through TestModule, whose first call loads it, and reports a test
 * failure with an empty Ref if that did not work.
 */
#include "support/host.hpp"

namespace qexml3::test {

const Module &TestModule() {
    static const Module module;
    return module;
}

Ref<qedk::IXMLTree3> NewTree() {
    const Module &module = TestModule();
    if (!module.ok()) {
        ADD_FAILURE() << "the module did not load";
        return {};
    }
    return module.NewTree();
}

std::u16string XmlText(qedk::IXMLTree3 *tree, qedk::NodeHandle node) {
    // The first call has no buffer and only measures. The count includes the closing zero, so a
    // lone CR LF needs 3 units and the result is cut to 2.
    const int32_t needed = tree->GetXmlText(node, nullptr, 0, nullptr);
    if (needed <= 0)
        return {};
    std::u16string text(static_cast<std::size_t>(needed), u'\0');
    int32_t written = 0;
    EXPECT_EQ(tree->GetXmlText(node, text.data(), needed, &written), 0);
    EXPECT_EQ(written, needed);
    text.resize(static_cast<std::size_t>(needed - 1));
    return text;
}

std::string Utf8(const std::u16string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired
        // surrogate stays as it is and comes out as three bytes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace qexml3::test
