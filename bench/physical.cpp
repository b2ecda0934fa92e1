// Physical references on the same bytes: copying them, reading the file, and
// the cheapest scan that looks at every byte. No XML library can be faster
// than reading its input, so these bound every other row.
#include "bench/file_ops.hpp"
#include "bench/harness.hpp"

#include <cstdio>
#include <cstring>
#include <new>

namespace qexml3::bench {

std::string InState(const std::string &name, LoadState state, const char *holder) {
    std::string said;
    switch (state) {
    case LoadState::steady:
        said = std::string("same ") + holder + " again";
        break;
    case LoadState::warm:
        said = std::string("new ") + holder;
        break;
    case LoadState::givenBack:
        said = std::string("new ") + holder + ", heap given back";
        break;
    case LoadState::fresh:
        said = "fresh process";
        break;
    }
    if (!name.empty() && name.back() == ')')
        return name.substr(0, name.size() - 1) + ", " + said + ")";
    return name + " (" + said + ")";
}

void Case::setState(LoadState state, const char *holder) {
    subject = InState(subject, state, holder);
    keepFreeHeap = state == LoadState::warm || state == LoadState::steady;
    fresh = state == LoadState::fresh;
    if (fresh)
        kind = Kind::loadFresh;
}

const char *KindName(Kind kind) {
    switch (kind) {
    case Kind::transcode:
        return "transcode";
    case Kind::loadFile:
        return "load file";
    case Kind::loadFresh:
        return "load fresh";
    case Kind::loadMemory:
        return "load mem";
    case Kind::saveFile:
        return "save file";
    case Kind::saveString:
        return "save str";
    case Kind::navigate:
        return "navigate";
    case Kind::byName:
        return "by name";
    case Kind::lookup:
        return "path";
    case Kind::physical:
        return "physical";
    case Kind::objects:
        return "objects";
    }
    return "?";
}

namespace {

// A heap block aligned to 64 bytes, as a careful reader of files uses.
struct AlignedBlock {
    explicit AlignedBlock(std::size_t size) : data(static_cast<char *>(::operator new (size, std::align_val_t{64}))) {}
    AlignedBlock(const AlignedBlock &) = delete;
    AlignedBlock &operator=(const AlignedBlock &) = delete;
    ~AlignedBlock() { ::operator delete (data, std::align_val_t{64}); }
    char *data;
};

} // namespace

void AddPhysicalCases(const Document &doc, const std::string &outFolder, CaseList &list) {
    const double bytes = static_cast<double>(doc.bytes.size());

    // memcpy into a block that was written before, so that no page fault
    // falls into the copy: the ruler of every ratio to memcpy.
    auto target = std::make_shared<std::vector<char>>(doc.bytes.size(), 1);
    Case copy;
    copy.subject = "memcpy";
    copy.bytes = bytes;
    copy.run = [&doc, target] {
        std::memcpy(target->data(), doc.bytes.data(), doc.bytes.size());
        return (*target)[0] == doc.bytes[0];
    };
    list.add(copy);

    // Reading the whole file into a new aligned block, its pages touched for
    // the first time by the read, as a load does.
    auto block = std::make_shared<std::unique_ptr<AlignedBlock>>();
    Case read;
    read.subject = "read file (new 64-byte aligned block)";
    read.bytes = bytes;
    read.prepare = [block, &doc] { *block = std::make_unique<AlignedBlock>(doc.bytes.size() + 64); };
    read.run = [block, &doc] {
        std::FILE *file = std::fopen(doc.path.c_str(), "rb");
        if (file == nullptr)
            return false;
        const std::size_t got = std::fread((*block)->data, 1, doc.bytes.size(), file);
        std::fclose(file);
        return got == doc.bytes.size();
    };
    read.finish = [block] { block->reset(); };
    list.add(read);

    // Writing the same number of bytes: as a plain save does, and as a safe
    // one does (a new file, made durable, then renamed over the old one).
    const std::string out = JoinPath(outFolder, "physical-" + doc.name + "-" + doc.encoding + ".xml");
    Case write;
    write.subject = "write file (fwrite over the old file)";
    write.bytes = bytes;
    write.run = [&doc, out] {
        std::FILE *file = std::fopen(out.c_str(), "wb");
        if (file == nullptr)
            return false;
        const bool ok = std::fwrite(doc.bytes.data(), 1, doc.bytes.size(), file) == doc.bytes.size();
        return std::fclose(file) == 0 && ok;
    };
    list.add(write);

    Case replace;
    replace.subject = "write file, sync, rename over the old";
    replace.bytes = bytes;
    replace.run = [&doc, out] { return WriteAndReplace(out, doc.bytes.data(), doc.bytes.size()); };
    list.add(replace);

    Case scan;
    scan.subject = "scan for \"<\" (memchr)";
    scan.bytes = bytes;
    scan.run = [&doc] {
        const char *at = doc.bytes.data();
        const char *end = at + doc.bytes.size();
        std::size_t found = 0;
        while ((at = static_cast<const char *>(std::memchr(at, '<', static_cast<std::size_t>(end - at)))) != nullptr) {
            ++found;
            ++at;
        }
        return found > 0;
    };
    list.add(scan);
}

} // namespace qexml3::bench
