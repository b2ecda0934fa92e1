// Saving names its encoding from the document's first node; loading tells
// the encoding from the bytes.
#include <qexml3/module.hpp>

#include "expect.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string Bytes(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main() {
    qexml3::Module module;
    EXPECT(module.ok());
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qexml3-docs-encodings";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / u"caf\u00e9.xml";
    const std::u16string path = file.u16string();

    qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
    EXPECT(tree->LoadFromString(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><menu><item>caf\u00e9</item></menu>") == 1);
    EXPECT(tree->SaveToFile(path.c_str()) == 1);
    // UTF-8 without a byte-order mark, TAB indentation, CR LF, and no line
    // break after the last ">".
    EXPECT(Bytes(file) ==
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<menu>\r\n\t<item>caf\xC3\xA9</item>\r\n</menu>");

    // The same document as UTF-16: the encoding name is "UNICODE".
    EXPECT(tree->LoadFromString(u"<?xml version=\"1.0\" encoding=\"UNICODE\"?><menu/>") == 1);
    EXPECT(tree->SaveToFile(path.c_str()) == 1);
    EXPECT(Bytes(file).compare(0, 4, "\xFF\xFE<\0", 4) == 0);

    // Loading finds UTF-16 by the zero byte after the first "<".
    qexml3::Ref<qedk::IXMLTree3> again = module.NewTree();
    EXPECT(again->LoadFromFile(path.c_str()) == 1);
    EXPECT(again->FindNodeByPath(nullptr, u"menu", 0) != nullptr);

    // A failed load leaves an empty document.
    EXPECT(again->LoadFromFile((folder / "missing.xml").u16string().c_str()) == 0);
    EXPECT(again->GetFirstChildElement(nullptr, nullptr) == nullptr);

    std::filesystem::remove_all(folder);
    return 0;
}
