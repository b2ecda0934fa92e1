// The module's code-page conversions alone, on the characters of each large
// document: UTF-8 (or Windows-1252) into UTF-16 and back, on every path of
// the transcoder that this processor runs, into buffers that were written
// before, beside memcpy of the same bytes. MB/s count the 8-bit side's bytes
// both ways. Beside them, the stages of a load of UTF-8 alone: the file read
// whole into a buffer written before, and its decoding on the path that the
// module takes into a new large block, as the module allocates its text
// block, whose page faults it pays.
#include "bench/harness.hpp"

#include "platform/platform.hpp"
#include "transcode/transcode.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qexml3::bench {

void AddTranscodeCases(const Document &doc, CaseList &list) {
    if (doc.small || doc.encoding == "utf16")
        return;
    const bool utf8 = doc.encoding == "utf8";
    const char *name = utf8 ? "UTF-8" : "Windows-1252";
    const double bytes = static_cast<double>(doc.bytes.size());
    auto wide = std::make_shared<std::vector<char16_t>>(doc.bytes.size() + 1, u'#');
    auto narrow = std::make_shared<std::vector<char>>(3 * doc.text.size() + 1, '#');
    list.cleanup.push_back([wide, narrow] {
        std::vector<char16_t>().swap(*wide);
        std::vector<char>().swap(*narrow);
    });

    if (utf8) {
        auto image = std::make_shared<std::vector<char>>(doc.bytes.size() + 1, '#');
        list.cleanup.push_back([image] { std::vector<char>().swap(*image); });
        Case read;
        read.kind = Kind::transcode;
        read.subject = "stage: read the file whole (fread)";
        read.bytes = bytes;
        read.run = [&doc, image] {
            std::FILE *file = std::fopen(doc.path.c_str(), "rb");
            if (file == nullptr)
                return false;
            const std::size_t got = std::fread(image->data(), 1, image->size(), file);
            std::fclose(file);
            return got == doc.bytes.size();
        };
        list.add(read);

        struct Block {
            void *data = nullptr;
            std::size_t bytes = 0;
        };
        auto block = std::make_shared<Block>();
        Case decode;
        decode.kind = Kind::transcode;
        decode.subject =
            std::string("stage: decode into a new block (") + transcode::isa_name(transcode::best_isa()) + ")";
        decode.bytes = bytes;
        decode.run = [&doc, block] {
            block->bytes = 2 * doc.bytes.size();
            block->data = platform::allocate_large_block(block->bytes);
            return transcode::utf8_to_utf16(doc.bytes.data(), doc.bytes.size(), static_cast<char16_t *>(block->data),
                                            doc.bytes.size()) > 0;
        };
        decode.finish = [block] {
            platform::free_large_block(block->data, block->bytes);
            block->data = nullptr;
        };
        list.add(decode);
    }

    for (const transcode::Isa isa : transcode::kAllIsas) {
        if (!transcode::isa_supported(isa))
            continue;
        const std::string path = std::string(" (") + transcode::isa_name(isa) + ")";
        Case decode;
        decode.kind = Kind::transcode;
        decode.subject = std::string("decode ") + name + " to UTF-16" + path;
        decode.bytes = bytes;
        decode.run = [&doc, utf8, isa, wide] {
            const char *in = doc.bytes.data();
            return (utf8 ? transcode::utf8_to_utf16(isa, in, doc.bytes.size(), wide->data(), wide->size())
                         : transcode::windows1252_to_utf16(isa, in, doc.bytes.size(), wide->data(), wide->size())) > 0;
        };
        list.add(decode);

        Case encode;
        encode.kind = Kind::transcode;
        encode.subject = std::string("encode UTF-16 to ") + name + path;
        encode.bytes = bytes;
        encode.run = [&doc, utf8, isa, narrow] {
            const char16_t *in = doc.text.data();
            return (utf8 ? transcode::utf16_to_utf8(isa, in, doc.text.size(), narrow->data(), narrow->size())
                         : transcode::utf16_to_windows1252(isa, in, doc.text.size(), narrow->data(), narrow->size())) >
                   0;
        };
        list.add(encode);
    }
}

} // namespace qexml3::bench
