// qexml3_profile: runs one operation of the module on one document, COUNT
// times, and nothing else, so that perf or callgrind see only that work.
//
//     qexml3_profile [--read-options FLAGS] load|string|save|edited|text|walk DOCUMENT [COUNT] [OUTPUT]
//
// "load" is LoadFromFile into a new tree each time; "string" LoadFromString
// of the document's text (UTF-8 or UTF-16 files only); "save" SaveToFile to
// OUTPUT; "text" GetXmlText into a buffer sized before; "walk" visits every
// element with GetFirstChildElement and GetNextSiblingElement. FLAGS (e.g.
// 0x10) are the read options of every tree that loads.
#include "bench/harness.hpp"

#include <qexml3/module.hpp>

#include <cstdint>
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

// A new tree with the read options `flags`.
qexml3::Ref<qedk::IXMLTree3> NewTree(const qexml3::Module &module, uint32_t flags) {
    qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
    if (flags != 0)
        if (const auto options = qexml3::Query<qedk::IXMLTreeOptions>(tree))
            options->SetReadOptions(flags);
    return tree;
}

} // namespace

int main(int argc, char **argv) {
    const std::string program = argv[0];
    uint32_t flags = 0;
    if (argc > 2 && std::string(argv[1]) == "--read-options") {
        flags = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
        argv += 2;
        argc -= 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: qexml3_profile [--read-options FLAGS] load|string|save|edited|text|walk DOCUMENT [COUNT] "
                             "[OUTPUT]\n");
        return 2;
    }
    const std::string op = argv[1];
    const std::u16string path = qexml3::bench::Widen(argv[2]);
    const int count = argc > 3 ? std::atoi(argv[3]) : 10;
    const std::u16string output = qexml3::bench::Widen(argc > 4 ? argv[4] : "profile-output.xml");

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
    qexml3::Ref<qedk::IXMLTree3> loaded = NewTree(module, flags);
    if (op != "load" && op != "string" && loaded->LoadFromFile(path.c_str()) != 1)
        return 1;
    // "edited": the save after one attribute of the root is set.
    if (op == "edited" &&
        loaded->SetAttributeValue(loaded->GetFirstChildElement(nullptr, nullptr), u"edited", u"yes") != 1)
        return 1;
    std::vector<char16_t> buffer;
    if (op == "text")
        buffer.resize(static_cast<std::size_t>(loaded->GetXmlText(nullptr, nullptr, 0, nullptr)));

    std::size_t work = 0;
    for (int i = 0; i < count; ++i) {
        if (op == "load" || op == "string") {
            qexml3::Ref<qedk::IXMLTree3> tree = NewTree(module, flags);
            work += static_cast<std::size_t>(op == "load" ? tree->LoadFromFile(path.c_str())
                                                          : tree->LoadFromString(text.c_str()));
        } else if (op == "save" || op == "edited") {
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
