// Compares what the module reads in each valid test of the W3C XML
// Conformance Test Suite with what libxml2 reads, and checks that a save
// loses no character:
//
//   - text: each element's text (its first run of text or CDATA, as the
//     text table reads it) and each attribute's value equal libxml2's, the
//     entities of the internal subset replaced;
//   - save: the file saved with XML's encoding rules and every KEEP_ flag
//     has the canonical form (C14N 1.0 with comments, as xmllint --c14n
//     makes it) of the original, up to whitespace between elements.
//
//     xmlconf_text_check CASES ROOT KNOWN SCRATCH
//
// CASES and ROOT as for xmlconf_check; only the tests of TYPE "valid" are
// read. KNOWN lists the known disagreements, "ID WHAT REASON" a line, WHAT
// "text" or "save"; "#" begins a comment. Prints every disagreement; the exit
// status is 1 when one is not known or a known one agrees now, 2 for a usage
// or file error.
#include "xmlconf_cases.hpp"

#include <qexml3/module.hpp>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qexml3::conformance::Case;
using qexml3::conformance::ReadCases;
using qexml3::conformance::Wide;

constexpr uint32_t kRead = QEXML3_STRICT | QEXML3_XML_ENCODINGS | QEXML3_QUIET;
constexpr uint32_t kKeepAll =
    QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS | QEXML3_KEEP_TEXT_LAYOUT;

std::u16string FromUtf8(const xmlChar *text) {
    return text != nullptr ? qexml3::ToUtf16(reinterpret_cast<const char *>(text)) : std::u16string();
}

std::string Shown(const std::u16string &text) {
    std::string out;
    for (char16_t c : text.substr(0, 60)) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[12];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out;
}

bool IsBlank(const std::u16string &text) {
    for (char16_t c : text)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    return true;
}

std::u16string QualifiedName(const xmlChar *name, const xmlNs *ns) {
    std::u16string qname = FromUtf8(name);
    if (ns != nullptr && ns->prefix != nullptr)
        qname = FromUtf8(ns->prefix) + u":" + qname;
    return qname;
}

// What libxml2 reads as an element's text: its first text or CDATA child,
// adjacent text merged, passing runs of whitespace alone as the module's
// reading passes them (`blankToo`: keeping them, for a run written as
// character references, which the module keeps).
std::u16string LibxmlText(const xmlNode *element, bool blankToo = false) {
    for (const xmlNode *child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_CDATA_SECTION_NODE)
            return FromUtf8(child->content);
        if (child->type != XML_TEXT_NODE)
            continue;
        std::u16string text;
        for (; child != nullptr && child->type == XML_TEXT_NODE; child = child->next)
            text += FromUtf8(child->content);
        if (blankToo || !IsBlank(text))
            return text;
        if (child == nullptr)
            break;
    }
    return {};
}

// An attribute of a libxml2 element by the name the module gives it, a
// namespace declaration included; false when there is none.
bool LibxmlAttribute(const xmlNode *element, const std::u16string &name, std::u16string &value) {
    for (const xmlNs *ns = element->nsDef; ns != nullptr; ns = ns->next) {
        const std::u16string declared = ns->prefix != nullptr ? u"xmlns:" + FromUtf8(ns->prefix) : u"xmlns";
        if (declared == name) {
            value = FromUtf8(ns->href);
            return true;
        }
    }
    for (const xmlAttr *a = element->properties; a != nullptr; a = a->next) {
        if (QualifiedName(a->name, a->ns) != name)
            continue;
        xmlChar *text = xmlNodeListGetString(element->doc, a->children, 1);
        value = FromUtf8(text);
        xmlFree(text);
        return true;
    }
    return false;
}

class Comparison {
public:
    Comparison(qedk::IXMLTree3 &tree, qedk::IXMLTreeText &text) : tree_(tree), text_(text) {}

    // The first difference in element order, text or values; empty when none.
    std::string Compare(qedk::NodeHandle node, const xmlNode *element) {
        for (; node != nullptr || element != nullptr;
             node = tree_.GetNextSiblingElement(node, nullptr), element = NextElement(element->next)) {
            if (node == nullptr || element == nullptr)
                return "the elements differ in number";
            const std::u16string name = tree_.GetNodeName(node);
            if (name != QualifiedName(element->name, element->ns))
                return "element " + Shown(name) + " where libxml2 reads " +
                       Shown(QualifiedName(element->name, element->ns));
            std::u16string ours;
            if (!Read(node, nullptr, ours))
                return "the text of " + Shown(name) + " is undecodable";
            const std::u16string theirs = LibxmlText(element);
            if (ours != theirs && !(IsBlank(ours) && ours == LibxmlText(element, true)))
                return "the text of " + Shown(name) + " is '" + Shown(ours) + "', libxml2 '" + Shown(theirs) + "'";
            char16_t attribute[256];
            for (int32_t i = 0; tree_.GetAttributeAt(node, i, attribute, 256) != nullptr; ++i) {
                const std::u16string attributeName = attribute;
                std::u16string value, expected;
                if (!LibxmlAttribute(element, attributeName, expected))
                    return "libxml2 has no attribute " + Shown(attributeName);
                if (!Read(node, &attributeName, value))
                    return "the attribute " + Shown(attributeName) + " is undecodable";
                if (value != expected)
                    return "the attribute " + Shown(attributeName) + " is '" + Shown(value) + "', libxml2 '" +
                           Shown(expected) + "'";
            }
            const std::string inner =
                Compare(tree_.GetFirstChildElement(node, nullptr), NextElement(element->children));
            if (!inner.empty())
                return inner;
        }
        return {};
    }

    static const xmlNode *NextElement(const xmlNode *node) {
        while (node != nullptr && node->type != XML_ELEMENT_NODE)
            node = node->next;
        return node;
    }

private:
    bool Read(qedk::NodeHandle node, const std::u16string *attribute, std::u16string &out) {
        auto read = [&](char16_t *buffer, int32_t size) {
            return attribute != nullptr
                       ? text_.GetAttributeValueUnescaped(node, attribute->c_str(), buffer, size, nullptr)
                       : text_.GetNodeTextUnescaped(node, buffer, size, nullptr);
        };
        const int32_t needed = read(nullptr, 0);
        if (needed <= 0)
            return false;
        out.assign(static_cast<std::size_t>(needed), u'\0');
        if (read(out.data(), needed) != 0)
            return false;
        out.pop_back();
        return true;
    }

    qedk::IXMLTree3 &tree_;
    qedk::IXMLTreeText &text_;
};

// The canonical form of a file, as xmllint --c14n makes it, with the
// whitespace between elements left out; empty when libxml2 does not read it.
std::string Canonical(const std::string &path) {
    xmlDoc *doc =
        xmlReadFile(path.c_str(), nullptr,
                    XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr)
        return {};
    xmlChar *form = nullptr;
    const int size = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 1, &form);
    xmlFreeDoc(doc);
    if (size < 0)
        return {};
    std::string text(reinterpret_cast<const char *>(form), static_cast<std::size_t>(size));
    xmlFree(form);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] != '>')
            continue;
        std::size_t j = i + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r'))
            ++j;
        if (j < text.size() && text[j] == '<')
            i = j - 1;
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: xmlconf_text_check CASES ROOT KNOWN SCRATCH\n");
        return 2;
    }
    std::vector<Case> cases;
    std::map<std::string, std::string> known; // "ID WHAT" to reason
    if (!ReadCases(argv[1], cases)) {
        std::fprintf(stderr, "xmlconf_text_check: cannot read %s\n", argv[1]);
        return 2;
    }
    std::ifstream knownFile(argv[3]);
    if (!knownFile) {
        std::fprintf(stderr, "xmlconf_text_check: cannot read %s\n", argv[3]);
        return 2;
    }
    for (std::string line; std::getline(knownFile, line);) {
        std::istringstream fields(line);
        std::string id, what, reason;
        if (line.empty() || line[0] == '#' || !(fields >> id >> what))
            continue;
        std::getline(fields >> std::ws, reason);
        known[id + " " + what] = reason;
    }
    const std::string root = argv[2], scratch = argv[4];
    const qexml3::Module module;
    if (!module.ok()) {
        std::fprintf(stderr, "xmlconf_text_check: cannot load the module\n");
        return 2;
    }
    std::set<std::string> seen;
    int unknown = 0, compared = 0, saved = 0;
    for (const Case &c : cases) {
        if (c.type != "valid")
            continue;
        const std::string path = root + "/" + c.path;
        auto report = [&](const char *what, const std::string &difference) {
            const std::string key = c.id + " " + what;
            seen.insert(key);
            const bool listed = known.count(key) != 0;
            std::printf("%s %s %s: %s\n", listed ? "known " : "NEW   ", key.c_str(), c.path.c_str(),
                        difference.c_str());
            unknown += listed ? 0 : 1;
        };

        qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
        qexml3::Ref<qedk::IXMLTreeOptions> options;
        qexml3::Ref<qedk::IXMLTreeText> text;
        if (tree->QueryInterface(qedk::IID_IXMLTreeOptions, options.put()) != QEXML3_S_OK ||
            tree->QueryInterface(qedk::IID_IXMLTreeText, text.put()) != QEXML3_S_OK ||
            options->SetReadOptions(kRead) != 1) {
            std::fprintf(stderr, "xmlconf_text_check: the module lacks the text table or the read options\n");
            return 2;
        }
        if (tree->LoadFromFile(Wide(path).c_str()) != 1)
            continue; // the conformance test reports it
        xmlDoc *doc = xmlReadFile(path.c_str(), nullptr,
                                  XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (doc == nullptr) {
            report("text", "libxml2 does not read it");
            continue;
        }
        ++compared;
        Comparison comparison(*tree.get(), *text.get());
        const std::string difference =
            comparison.Compare(tree->GetFirstChildElement(nullptr, nullptr), Comparison::NextElement(doc->children));
        xmlFreeDoc(doc);
        if (!difference.empty())
            report("text", difference);

        // The save: every KEEP_ flag, XML's encoding rules.
        qexml3::Ref<qedk::IXMLTree3> keeping = module.NewTree();
        qexml3::Ref<qedk::IXMLTreeOptions> keepingOptions;
        keeping->QueryInterface(qedk::IID_IXMLTreeOptions, keepingOptions.put());
        keepingOptions->SetReadOptions(kRead | kKeepAll);
        const std::string out = scratch + "/saved.xml";
        std::remove(out.c_str());
        if (keeping->LoadFromFile(Wide(path).c_str()) != 1 || keeping->SaveToFile(Wide(out).c_str()) != 1) {
            report("save", "the module does not save it");
            continue;
        }
        ++saved;
        const std::string before = Canonical(path), after = Canonical(out);
        if (before.empty()) {
            report("save", "libxml2 gives the original no canonical form");
        } else if (before != after) {
            std::size_t at = 0;
            while (at < before.size() && at < after.size() && before[at] == after[at])
                ++at;
            report("save", "the canonical forms differ at byte " + std::to_string(at) + ": '" + before.substr(at, 40) +
                               "' became '" + after.substr(at, 40) + "'");
        }
    }
    int stale = 0;
    for (const auto &[key, reason] : known)
        if (seen.count(key) == 0) {
            std::printf("STALE  %s: agrees now; take it off the known list\n", key.c_str());
            ++stale;
        }
    std::printf("valid tests: %d compared with libxml2, %d saved; %d disagreements not on the known list, %d on it "
                "that agree now\n",
                compared, saved, unknown, stale);
    return unknown == 0 && stale == 0 ? 0 : 1;
}
