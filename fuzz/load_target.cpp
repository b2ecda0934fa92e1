// Input: one control byte, then the bytes to load.
//   bit 0   the file road (the bytes as a file) or the string road (the
//           bytes as UTF-16LE units up to the first zero unit)
//   bit 1   load a small document into the tree first, so that the load
//           under test starts from a used pool
//   bits 2+ where the GetXmlText checks truncate
// The string road is also taken through a file that holds the same units,
// which must load to the same tree.
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace qexml3::fuzz {

namespace {

int32_t LoadFile(Tree &tree, const std::string &bytes) {
    const auto path = ScratchFolder() / "load.xml";
    WriteFile(path, bytes);
    return tree->LoadFromFile(Wide(path).c_str());
}

} // namespace

int FuzzLoad(const uint8_t *data, std::size_t size) {
    Input input(data, size);
    const uint8_t control = input.byte();
    const bool fileRoad = (control & 1) != 0;
    const uint32_t probe = control >> 2;
    const std::string bytes = input.rest();

    Tree first;
    if ((control & 2) != 0)
        Require(first->LoadFromString(u"<used a='1'><pool>text</pool></used>") == 1, "a plain document loads");

    std::u16string units;
    int32_t loaded;
    if (fileRoad) {
        loaded = LoadFile(first, bytes);
    } else {
        units = UnitsOf(bytes);
        loaded = first->LoadFromString(units.c_str());
    }
    Require(loaded == 0 || loaded == 1, "a load answers 1 or 0");
    CheckTree(first);
    const std::u16string printed = CheckedText(first.get(), nullptr, probe);
    if (const qedk::NodeHandle root = first->GetFirstChildElement(nullptr, nullptr))
        CheckedText(first.get(), root, probe);

    if (!fileRoad) {
        Tree same;
        std::string image;
        for (char16_t unit : units) {
            image += static_cast<char>(unit & 0xFF);
            image += static_cast<char>(unit >> 8);
        }
        Require(LoadFile(same, image) == loaded, "a file of the same units loads as the string does");
        Require(CheckedText(same.get(), nullptr) == printed, "a file of the same units gives the same tree");
    }
    if (loaded == 1)
        CheckReprint(first, printed, bytes.size() + 2, probe);
    return 0;
}

} // namespace qexml3::fuzz
