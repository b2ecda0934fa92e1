// Loads each well-formed test of the W3C XML Conformance Test Suite that a
// list names with QEXML3_KEEP_FORM and checks that a save of the unchanged
// tree gives back the file's own bytes, and that one edit (an attribute set,
// a text set, an element added after another, an element deleted) saves.
// Unchanged saves are written to OUT/unchanged/ID.xml, edited files to
// OUT/ID.EDIT.xml, and OUT/edits.tsv lists each edited file,
//
//     FILE  TYPE  ORIGINAL  LINES_BEFORE  LINES_AFTER
//
// with the number of the original's lines that the edit may change and of
// the edited file's that may stand in their place, for the script around
// this program to compare each with its original by diff and xmllint.
//
//     xmlconf_form_check CASES ROOT OUT FLAGS
//
// CASES and ROOT are those of xmlconf_check; FLAGS are read options added to
// QEXML3_KEEP_FORM (a number: 0x40). Prints the counts of each TYPE (valid,
// invalid) and every file that does not come back; the exit status is 1 when
// one does not, and 2 for a usage or file error.
#include "xmlconf_cases.hpp"

#include <qexml3/module.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using qedk::IXMLTree3;
using qedk::NodeHandle;
using qexml3::conformance::Case;
using qexml3::conformance::ReadCases;
using qexml3::conformance::Wide;

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How many of the original's lines an edit may change, and how many of the
// edited file's may stand in their place.
struct Region {
    std::size_t before = 0, after = 0;
};

std::size_t LineBreaks(const char16_t *text) {
    std::size_t n = 0;
    for (; text != nullptr && *text != 0; ++text)
        n += *text == u'\n' || (*text == u'\r' && text[1] != u'\n') ? 1 : 0;
    return n;
}

// The elements of the document in document order, with their depth.
void Elements(IXMLTree3 &tree, NodeHandle node, int depth, std::vector<std::pair<NodeHandle, int>> &out) {
    for (NodeHandle child = tree.GetFirstChildElement(node, nullptr); child != nullptr;
         child = tree.GetNextSiblingElement(child, nullptr)) {
        out.push_back({child, depth});
        Elements(tree, child, depth + 1, out);
    }
}

std::u16string XmlText(IXMLTree3 &tree, NodeHandle node) {
    int32_t written = 0;
    const int32_t needed = tree.GetXmlText(node, nullptr, 0, &written);
    std::u16string text(static_cast<std::size_t>(needed > 0 ? needed : 1), u'\0');
    tree.GetXmlText(node, &text[0], needed, &written);
    return text;
}

// One edit: it picks its node and makes its change, giving the number of the
// original's lines that it may change and of the edited file's that may
// stand in their place; false when the document has no node to edit.
struct Edit {
    const char *name;
    std::function<bool(IXMLTree3 &, const std::vector<std::pair<NodeHandle, int>> &, Region &)> run;
};

const std::vector<Edit> kEdits = {
    {"attribute",
     [](IXMLTree3 &tree, const std::vector<std::pair<NodeHandle, int>> &elements, Region &allowed) {
         for (const auto &e : elements) {
             char16_t name[256];
             const char16_t *value = tree.GetAttributeAt(e.first, 0, name, 256);
             if (value == nullptr)
                 continue;
             allowed = {LineBreaks(value) + 1, 1};
             return tree.SetAttributeValue(e.first, name, u"edited") == 1;
         }
         return false;
     }},
    {"text",
     [](IXMLTree3 &tree, const std::vector<std::pair<NodeHandle, int>> &elements, Region &allowed) {
         for (const auto &e : elements) {
             const char16_t *text = tree.GetNodeText(e.first);
             if (tree.GetFirstChildElement(e.first, nullptr) != nullptr || text == nullptr || *text == 0)
                 continue;
             // Within the element's lines: its text may stand beside CDATA.
             const std::size_t lines = LineBreaks(XmlText(tree, e.first).c_str()) + 1;
             allowed = {lines, lines};
             return tree.SetNodeText(e.first, u"edited") == 1;
         }
         return false;
     }},
    {"add",
     [](IXMLTree3 &tree, const std::vector<std::pair<NodeHandle, int>> &elements, Region &allowed) {
         for (const auto &e : elements) {
             if (e.second == 0)
                 continue;
             allowed = {1, 2};
             return tree.InsertElementAfter(e.first, u"added") != nullptr;
         }
         return false;
     }},
    {"delete",
     [](IXMLTree3 &tree, const std::vector<std::pair<NodeHandle, int>> &elements, Region &allowed) {
         for (auto e = elements.rbegin(); e != elements.rend(); ++e) {
             if (e->second == 0)
                 continue;
             allowed = {LineBreaks(XmlText(tree, e->first).c_str()) + 1, 1};
             return tree.DeleteNode(e->first) == 1;
         }
         return false;
     }},
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: xmlconf_form_check CASES ROOT OUT FLAGS\n");
        return 2;
    }
    std::vector<Case> cases;
    if (!ReadCases(argv[1], cases)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const std::string root = argv[2], out = argv[3];
    const uint32_t flags = QEXML3_KEEP_FORM | QEXML3_QUIET | static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
    std::ofstream edits(out + "/edits.tsv", std::ios::binary);
    if (!edits) {
        std::fprintf(stderr, "cannot write %s/edits.tsv\n", out.c_str());
        return 2;
    }
    qexml3::Module module;
    if (!module.ok()) {
        std::fprintf(stderr, "xmlconf_form_check: %s\n", module.error().c_str());
        return 2;
    }
    const auto load = [&](const Case &c) {
        qexml3::Ref<IXMLTree3> tree = module.NewTree();
        qexml3::Ref<qedk::IXMLTreeOptions> options = qexml3::Query<qedk::IXMLTreeOptions>(tree);
        if (!options || options->SetReadOptions(flags) != 1 ||
            tree->LoadFromFile(Wide(root + "/" + c.path).c_str()) != 1)
            return qexml3::Ref<IXMLTree3>();
        return tree;
    };
    struct Counts {
        std::size_t files = 0, loaded = 0, same = 0, edited[4] = {};
    };
    std::map<std::string, Counts> counts; // by TYPE
    std::size_t problems = 0;
    for (const Case &c : cases) {
        if (c.verdict != "wf")
            continue;
        Counts &n = counts[c.type];
        ++n.files;
        const std::string original = ReadFile(root + "/" + c.path);
        qexml3::Ref<IXMLTree3> tree = load(c);
        if (!tree) {
            std::printf("%s: does not load\n", c.id.c_str());
            continue;
        }
        ++n.loaded;
        const std::string unchanged = out + "/unchanged/" + c.id + ".xml";
        if (tree->SaveToFile(Wide(unchanged).c_str()) == 1 && ReadFile(unchanged) == original) {
            ++n.same;
        } else {
            std::printf("%s: an unchanged save differs from the file\n", c.id.c_str());
            ++problems;
        }
        for (std::size_t k = 0; k < kEdits.size(); ++k) {
            qexml3::Ref<IXMLTree3> t = load(c);
            std::vector<std::pair<NodeHandle, int>> elements;
            if (!t)
                continue;
            Elements(*t.get(), nullptr, 0, elements);
            Region allowed;
            if (!kEdits[k].run(*t.get(), elements, allowed))
                continue;
            ++n.edited[k];
            const std::string file = c.id + "." + kEdits[k].name + ".xml";
            if (t->SaveToFile(Wide(out + "/" + file).c_str()) != 1) {
                std::printf("%s: the %s edit does not save\n", c.id.c_str(), kEdits[k].name);
                ++problems;
                continue;
            }
            edits << file << '\t' << c.type << '\t' << c.path << '\t' << allowed.before << '\t' << allowed.after
                  << '\n';
        }
    }
    for (const auto &[type, n] : counts) {
        std::printf("%s: %zu well-formed tests, %zu load, %zu unchanged saves give back the file's bytes; edited:",
                    type.c_str(), n.files, n.loaded, n.same);
        for (std::size_t k = 0; k < kEdits.size(); ++k)
            std::printf(" %s %zu%s", kEdits[k].name, n.edited[k], k + 1 < kEdits.size() ? "," : "\n");
    }
    edits.close();
    return problems == 0 && edits ? 0 : 1;
}
