// Loads each well-formed test of the W3C XML Conformance Test Suite that a
// list names with QEXML3_KEEP_FORM and checks what a save gives back: the
// file's own bytes when nothing changed, and after one edit (an attribute
// set, a text set, an element added after another, an element deleted) the
// file with only the edited lines changed. The edited files are written to
// OUT, named ID.EDIT.xml, for a check that they are well-formed.
//
//     xmlconf_form_check CASES ROOT OUT FLAGS
//
// CASES and ROOT are those of xmlconf_check; FLAGS are read options added to
// QEXML3_KEEP_FORM (a number: 0x40). Prints the counts and every file that
// does not come back; the exit status is 1 when one does not, and 2 for a
// usage or file error.
#include "xmlconf_cases.hpp"

#include <qexml3/module.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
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

std::vector<std::string> Lines(const std::string &bytes) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = bytes.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(bytes.substr(from, at + 1 - from));
    lines.push_back(bytes.substr(from));
    return lines;
}

// The lines that differ between two texts, as one region between their
// common first and last lines: how many of each text's it holds.
struct Region {
    std::size_t before = 0, after = 0;
};
Region Differing(const std::string &a, const std::string &b) {
    const std::vector<std::string> x = Lines(a), y = Lines(b);
    std::size_t head = 0;
    while (head < x.size() && head < y.size() && x[head] == y[head])
        ++head;
    std::size_t tail = 0;
    while (tail < x.size() - head && tail < y.size() - head && x[x.size() - 1 - tail] == y[y.size() - 1 - tail])
        ++tail;
    return {x.size() - head - tail, y.size() - head - tail};
}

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
    qexml3::Module module;
    if (!module.ok()) {
        std::fprintf(stderr, "xmlconf_form_check: %s\n", module.error().c_str());
        return 2;
    }
    const std::u16string saved = Wide(out + "/saved.xml");
    const auto load = [&](const Case &c) {
        qexml3::Ref<IXMLTree3> tree = module.NewTree();
        qexml3::Ref<qedk::IXMLTreeOptions> options = qexml3::Query<qedk::IXMLTreeOptions>(tree);
        if (!options || options->SetReadOptions(flags) != 1 ||
            tree->LoadFromFile(Wide(root + "/" + c.path).c_str()) != 1)
            return qexml3::Ref<IXMLTree3>();
        return tree;
    };
    std::size_t files = 0, loaded = 0, same = 0, problems = 0;
    std::size_t edited[4] = {}, minimal[4] = {};
    for (const Case &c : cases) {
        if (c.verdict != "wf")
            continue;
        ++files;
        const std::string original = ReadFile(root + "/" + c.path);
        qexml3::Ref<IXMLTree3> tree = load(c);
        if (!tree) {
            std::printf("%s: does not load\n", c.id.c_str());
            continue;
        }
        ++loaded;
        if (tree->SaveToFile(saved.c_str()) == 1 && ReadFile(out + "/saved.xml") == original) {
            ++same;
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
            ++edited[k];
            const std::string file = out + "/" + c.id + "." + kEdits[k].name + ".xml";
            if (t->SaveToFile(Wide(file).c_str()) != 1) {
                std::printf("%s: the %s edit does not save\n", c.id.c_str(), kEdits[k].name);
                ++problems;
                continue;
            }
            const Region changed = Differing(original, ReadFile(file));
            if (changed.before <= allowed.before && changed.after <= allowed.after) {
                ++minimal[k];
            } else {
                std::printf("%s: the %s edit changes %zu lines into %zu (at most %zu into %zu)\n", c.id.c_str(),
                            kEdits[k].name, changed.before, changed.after, allowed.before, allowed.after);
                ++problems;
            }
        }
    }
    std::printf("%zu well-formed tests, %zu load; %zu unchanged saves give back the file's bytes\n", files, loaded,
                same);
    for (std::size_t k = 0; k < kEdits.size(); ++k)
        std::printf("%s: %zu files edited, %zu with only the edited lines changed\n", kEdits[k].name, edited[k],
                    minimal[k]);
    return problems == 0 ? 0 : 1;
}
