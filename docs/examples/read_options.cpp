// The options table: keeping comments and layout, strict loads, and where a
// load failed.
#include <qexml3/module.hpp>

#include "expect.hpp"

#include <string>

int main() {
    qexml3::Module module;
    EXPECT(module.ok());
    qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();

    // The options are a table of their own on the same object.
    qexml3::Ref<qedk::IXMLTreeOptions> options;
    EXPECT(tree->QueryInterface(qedk::IID_IXMLTreeOptions, options.put()) == 0);
    EXPECT(options->SetReadOptions(QEXML3_KEEP_COMMENTS | QEXML3_KEEP_TEXT_LAYOUT) == 1);

    // Comments stay where they stand; mixed content prints as written.
    EXPECT(tree->LoadFromString(u"<!-- settings -->\n<p>Hello <b>you</b>\n  there</p>") == 1);
    char16_t text[128];
    int32_t written = 0;
    EXPECT(tree->GetXmlText(nullptr, text, 128, &written) == 0);
    EXPECT(std::u16string(text) == u"<!-- settings -->\r\n<p>Hello <b>you</b>\n  there</p>\r\n\r\n");
    // Navigation still sees elements only.
    EXPECT(tree->GetChildElementCount(nullptr, nullptr) == 1);

    // A strict, quiet load refuses what is not well-formed and tells where.
    EXPECT(options->SetReadOptions(QEXML3_STRICT | QEXML3_QUIET) == 1);
    EXPECT(tree->LoadFromString(u"<a>\n  <b>t</c>\n</a>") == 0);
    char16_t message[64];
    EXPECT(options->GetLastLoadError(message, 64, &written) == 0);
    EXPECT(std::u16string(message) == u"end tag does not match start tag");
    int32_t line = 0, column = 0;
    int64_t offset = 0;
    EXPECT(options->GetLastLoadErrorPosition(&line, &column, &offset) == 1);
    EXPECT(line == 2 && column == 9 && offset == 12);
    return 0;
}
