// The module's code-page conversions alone, on the characters of each large
// document: UTF-8 (or Windows-1252) into UTF-16 and back, into buffers that
// were written before, beside memcpy of the same bytes. MB/s count the 8-bit
// side's bytes both ways.
#include "bench/harness.hpp"

#include "platform/platform.hpp"

#include <memory>
#include <string>
#include <vector>

namespace qexml3::bench {

void AddTranscodeCases(const Document &doc, CaseList &list) {
    if (doc.small || doc.encoding == "utf16")
        return;
    using platform::CodePage;
    const CodePage codePage = doc.encoding == "utf8" ? CodePage::utf8 : CodePage::ansi;
    const char *name = doc.encoding == "utf8" ? "UTF-8" : "Windows-1252";
    const double bytes = static_cast<double>(doc.bytes.size());
    auto wide = std::make_shared<std::vector<char16_t>>(doc.bytes.size() + 1, u'#');
    auto narrow = std::make_shared<std::vector<char>>(3 * doc.text.size() + 1, '#');
    list.cleanup.push_back([wide, narrow] {
        std::vector<char16_t>().swap(*wide);
        std::vector<char>().swap(*narrow);
    });

    Case decode;
    decode.kind = Kind::transcode;
    decode.subject = std::string("decode ") + name + " to UTF-16";
    decode.bytes = bytes;
    decode.run = [&doc, codePage, wide] {
        return platform::multibyte_to_wide(codePage, doc.bytes.data(), doc.bytes.size(), wide->data(), wide->size()) >
               0;
    };
    list.add(decode);

    Case encode;
    encode.kind = Kind::transcode;
    encode.subject = std::string("encode UTF-16 to ") + name;
    encode.bytes = bytes;
    encode.run = [&doc, codePage, narrow] {
        return platform::wide_to_multibyte(codePage, doc.text.data(), doc.text.size(), narrow->data(), narrow->size()) >
               0;
    };
    list.add(encode);
}

} // namespace qexml3::bench
