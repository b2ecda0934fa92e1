/*
 * Shares one module among all tests, loaded on the first call of TestModule, and hands out trees
 * and node text from it.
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
    const int32_t needed = tree->GetXmlText(node, nullptr, 0, nullptr);
    if (needed <= 0)
        return {};
    // needed includes the terminator: four units of text give 5, and the resize below cuts the
    // string back to 4.
    std::u16string text(static_cast<std::size_t>(needed), u'\0');
    int32_t written = 0;
    EXPECT_EQ(tree->GetXmlText(node, text.data(), needed, &written), 0);
    EXPECT_EQ(written, needed);
    text.resize(static_cast<std::size_t>(needed - 1));
    return text;
}

std::string Utf8(const std::u16string &text) { return ToUtf8(text); }

} // namespace qexml3::test
