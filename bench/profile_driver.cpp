// qexml3_profile: runs one operation of the module on one document, COUNT
// times, and nothing else, so that perf or callgrind see only that work.
//
//     qexml3_profile load|string|save|text|walk DOCUMENT [COUNT] [OUTPUT]
//
// "load" is LoadFromFile into a new tree each time; "string" LoadFromString
// of the document's text (UTF-8 or UTF-16 files only); "save" SaveToFile to
// OUTPUT; "text" GetXmlText into a buffer sized before; "walk" visits every
// element with GetFirstChildElement and GetNextSiblingElement.
#include "bench/harness.hpp"

#include <qexml3/module.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::size_t Walk(qedk::IXMLTree3 *tree, qedk::NodeHandle node) {
    std::size_t count = 0;
    for (qedk::NodeHandle child = tree->GetFirstChildElement(node, nullptr); child != nullptr;
         child = tree->GetNextSiblingElement(child, nullptr))
        count += 1 + Walk(tree, child);
    return count;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qexml3_profile load|string|save|text|walk DOCUMENT [COUNT] [OUTPUT]\n");
        return 2;
    }
    const std::string op = argv[1];
    const std::u16string path = qexml3::bench::Widen(argv[2]);
    const int count = argc > 3 ? std::atoi(argv[3]) : 10;
    const std::u16string output = qexml3::bench::Widen(argc > 4 ? argv[4] : "profile-output.xml");

    const std::string program = argv[0];
    const std::size_t slash = program.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
    qexml3::Module module((folder + qexml3::Module::DefaultName).c_str());
    if (!module.ok()) {
        std::fprintf(stderr, "qexml3_profile: the module did not load\n");
        return 1;
    }

    std::u16string text;
    if (op == "string") {
        qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
        if (tree->LoadFromFile(path.c_str()) != 1)
            return 1;
        std::vector<char16_t> buffer(static_cast<std::size_t>(tree->GetXmlText(nullptr, nullptr, 0, nullptr)));
        tree->GetXmlText(nullptr, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr);
        text.assign(buffer.data());
    }
    qexml3::Ref<qedk::IXMLTree3> loaded = module.NewTree();
    if (op != "load" && op != "string" && loaded->LoadFromFile(path.c_str()) != 1)
        return 1;
    std::vector<char16_t> buffer;
    if (op == "text")
        buffer.resize(static_cast<std::size_t>(loaded->GetXmlText(nullptr, nullptr, 0, nullptr)));

    std::size_t work = 0;
    for (int i = 0; i < count; ++i) {
        if (op == "load" || op == "string") {
            qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
            work += static_cast<std::size_t>(op == "load" ? tree->LoadFromFile(path.c_str())
                                                          : tree->LoadFromString(text.c_str()));
        } else if (op == "save") {
            work += static_cast<std::size_t>(loaded->SaveToFile(output.c_str()));
        } else if (op == "text") {
            work += loaded->GetXmlText(nullptr, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr) == 0;
        } else if (op == "walk") {
            work += Walk(loaded.get(), nullptr) > 0;
        } else {
            std::fprintf(stderr, "qexml3_profile: unknown operation %s\n", op.c_str());
            return 2;
        }
    }
    std::printf("%s: %zu of %d succeeded\n", op.c_str(), work, count);
    return work == static_cast<std::size_t>(count) ? 0 : 1;
}
