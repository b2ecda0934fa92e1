// Large and deep documents, through the module as a host drives it. These
// take minutes and gigabytes, so they carry the ctest label "long" and run
// only on request (ctest --preset linux-long). Each test prints the time and
// the peak memory of its steps.
#include "support/files.hpp"
#include "support/host.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace qexml3::test;
using qedk::NodeHandle;

// Peak resident memory of the process, in MiB, since the last ResetPeak.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
long PeakMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    return -1;
}

// Times one step and reports it with the memory peak it reached.
template <class Step>
auto Measure(const char *what, Step step) {
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    auto result = step();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("    %-44s %8.2f s %8ld MiB peak\n", what, took.count(), PeakMiB());
    std::fflush(stdout);
    return result;
}

std::u16string Nested(std::size_t depth) {
    std::u16string text;
    text.reserve(depth * 7);
    for (std::size_t i = 0; i < depth; ++i)
        text += u"<a>";
    for (std::size_t i = 0; i < depth; ++i)
        text += u"</a>";
    return text;
}

// How deep the chain of first child elements goes below the document node.
std::size_t Depth(qedk::IXMLTree3 *tree, NodeHandle from = nullptr) {
    std::size_t depth = 0;
    for (NodeHandle node = tree->GetFirstChildElement(from, nullptr); node != nullptr;
         node = tree->GetFirstChildElement(node, nullptr))
        ++depth;
    return depth;
}

TEST(LargeDocuments, MillionDeepLoadsCopiesAndDeletes) {
    constexpr std::size_t depth = 1000000;
    const std::u16string text = Nested(depth);
    auto tree = NewTree();
    auto other = NewTree();
    ASSERT_EQ(Measure("load, 1,000,000 deep", [&] { return tree->LoadFromString(text.c_str()); }), 1);
    EXPECT_EQ(Depth(tree.get()), depth);

    const NodeHandle root = tree->GetFirstChildElement(nullptr, u"a");
    const NodeHandle copy = Measure("copy into another tree", [&] { return other->AppendNodeCopy(nullptr, root); });
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Depth(other.get()), depth);
    tree.reset(); // the copy holds nothing of the source
    EXPECT_EQ(Depth(other.get()), depth);

    EXPECT_EQ(Measure("delete the copy", [&] { return other->DeleteNode(copy); }), 1);
    EXPECT_EQ(other->GetFirstChildElement(nullptr, nullptr), nullptr);
    Measure("release the tree", [&] {
        other.reset();
        return 0;
    });
}

TEST(LargeDocuments, TenThousandDeepPrintsAndSaves) {
    constexpr std::size_t depth = 10000;
    auto tree = NewTree();
    ASSERT_EQ(tree->LoadFromString(Nested(depth).c_str()), 1);

    // Level d prints d TABs, "<a>" and CR LF before its child, and d TABs,
    // "</a>" and CR LF after it; the innermost, empty, is "<a/>" and CR LF,
    // and the document adds one more CR LF.
    std::size_t units = 2;
    for (std::size_t d = 0; d + 1 < depth; ++d)
        units += 2 * d + 3 + 2 + 4 + 2;
    units += (depth - 1) + 4 + 2;
    const int32_t needed =
        Measure("measure the print, 10,000 deep", [&] { return tree->GetXmlText(nullptr, nullptr, 0, nullptr); });
    EXPECT_EQ(static_cast<std::size_t>(needed), units + 1);
    const std::u16string printed = Measure("print", [&] { return XmlText(tree.get()); });
    EXPECT_EQ(printed.size(), units);
    EXPECT_EQ(printed.substr(0, 11), u"<a>\r\n\t<a>\r\n");
    EXPECT_EQ(printed.substr(printed.size() - 8), u"</a>\r\n\r\n");

    TempDir dir;
    const auto file = dir.path() / "deep.xml";
    ASSERT_EQ(Measure("save", [&] { return tree->SaveToFile(file.u16string().c_str()); }), 1);
    EXPECT_EQ(std::filesystem::file_size(file), units - 4); // ANSI, without the two closing CR LF
    auto again = NewTree();
    ASSERT_EQ(Measure("load the saved file", [&] { return again->LoadFromFile(file.u16string().c_str()); }), 1);
    EXPECT_EQ(Depth(again.get()), depth);
}

// A UTF-8 file of at least 200 MB, written in exactly the layout that saving
// produces, so that loading and saving it must give back the same bytes.
TEST(LargeDocuments, TwoHundredMegabytesLoadPrintAndSave) {
    constexpr std::uintmax_t atLeast = 200u * 1000u * 1000u;
    TempDir dir;
    const auto input = dir.path() / "large.xml";
    const auto output = dir.path() / "saved.xml";
    std::size_t items = 0;
    Measure("generate the file", [&] {
        std::ofstream out(input, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<catalog>\r\n";
        std::uintmax_t written = 0;
        std::string line;
        while (written < atLeast) {
            line = "\t<item id=\"" + std::to_string(items) + "\" kind='say \"" + std::to_string(items % 97) +
                   "\"'>caf\xC3\xA9 \xE4\xB8\x80 number " + std::to_string(items) + "</item>\r\n";
            out << line;
            written += line.size();
            ++items;
        }
        out << "</catalog>";
        return 0;
    });
    std::printf("    %zu items, %ju bytes\n", items, static_cast<std::uintmax_t>(std::filesystem::file_size(input)));

    auto tree = NewTree();
    ASSERT_EQ(Measure("load", [&] { return tree->LoadFromFile(input.u16string().c_str()); }), 1);
    const NodeHandle catalog = tree->GetFirstChildElement(nullptr, u"catalog");
    EXPECT_EQ(tree->GetChildElementCount(catalog, u"item"), static_cast<int32_t>(items));
    const int32_t needed = Measure("measure the print", [&] { return tree->GetXmlText(nullptr, nullptr, 0, nullptr); });
    EXPECT_GT(needed, 0);
    ASSERT_EQ(Measure("save", [&] { return tree->SaveToFile(output.u16string().c_str()); }), 1);

    const bool same = Measure("compare the files", [&] {
        std::ifstream a(input, std::ios::binary), b(output, std::ios::binary);
        std::string x(1 << 20, '\0'), y(1 << 20, '\0');
        while (a && b) {
            a.read(x.data(), static_cast<std::streamsize>(x.size()));
            b.read(y.data(), static_cast<std::streamsize>(y.size()));
            if (a.gcount() != b.gcount() ||
                x.compare(0, static_cast<std::size_t>(a.gcount()), y, 0, static_cast<std::size_t>(b.gcount())) != 0)
                return false;
        }
        return a.eof() && b.eof();
    });
    EXPECT_TRUE(same) << "saving the loaded file changed its bytes";
}

} // namespace
