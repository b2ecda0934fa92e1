// RapidXML's own parser and printer, with the library's default pools: an in
// situ parse of a copy of the file's bytes (UTF-16 files as 16-bit units).
// For big documents the copy is made untimed, so the row is the parse alone.
#include "bench/harness.hpp"

#include <rapidxml.hpp>
#include <rapidxml_print.hpp>

#include <cstring>
#include <iterator>

namespace qexml3::bench {
namespace {

template <class Ch>
struct Parsed {
    std::vector<Ch> copy;
    std::unique_ptr<rapidxml::xml_document<Ch>> doc;
};

// The file's units from the first "<" (after FF FE for UTF-16), NUL-terminated.
template <class Ch>
void CopyUnits(const Document &doc, std::vector<Ch> &units) {
    const std::size_t skip = sizeof(Ch) == 2 ? 2 : 0;
    units.resize((doc.bytes.size() - skip) / sizeof(Ch) + 1);
    std::memcpy(units.data(), doc.bytes.data() + skip, units.size() * sizeof(Ch) - sizeof(Ch));
    units.back() = 0;
}

template <class Ch>
bool Parse(Parsed<Ch> &p) {
    try {
        p.doc->template parse<0>(p.copy.data());
        return p.doc->first_node() != nullptr;
    } catch (const rapidxml::parse_error &) {
        return false;
    }
}

template <class Ch>
void AddCases(const Document &doc, CaseList &list) {
    const double bytes = static_cast<double>(doc.bytes.size());
    auto parsed = std::make_shared<Parsed<Ch>>();
    list.cleanup.push_back([parsed] {
        parsed->doc.reset();
        std::vector<Ch>().swap(parsed->copy);
    });

    Case parse;
    parse.kind = Kind::loadMemory;
    parse.subject = "rapidxml parse (in situ)";
    parse.bytes = bytes;
    parse.heap = true;
    parse.keepFreeHeap = true; // a new document in a warm process, as the reference row
    parse.prepare = [parsed, &doc] {
        parsed->doc = std::make_unique<rapidxml::xml_document<Ch>>();
        if (!doc.small)
            CopyUnits(doc, parsed->copy);
    };
    parse.run = [parsed, &doc] {
        if (doc.small)
            CopyUnits(doc, parsed->copy); // parsing in place consumes the copy
        return Parse(*parsed);
    };
    parse.finish = [parsed] {
        parsed->doc.reset();
        std::vector<Ch>().swap(parsed->copy);
    };
    list.add(parse);

    // The printer works on a document parsed once for these rows.
    auto kept = std::make_shared<Parsed<Ch>>();
    list.cleanup.push_back([kept] {
        kept->doc.reset();
        std::vector<Ch>().swap(kept->copy);
    });
    Case print;
    print.kind = Kind::saveString;
    print.subject = "rapidxml print (to string)";
    print.bytes = bytes;
    print.prepare = [kept, &doc] {
        if (!kept->doc) {
            kept->doc = std::make_unique<rapidxml::xml_document<Ch>>();
            CopyUnits(doc, kept->copy);
            if (!Parse(*kept))
                kept->doc.reset();
        }
    };
    print.run = [kept] {
        if (!kept->doc)
            return false;
        std::basic_string<Ch> text;
        rapidxml::print(std::back_inserter(text), *kept->doc, 0);
        return !text.empty();
    };
    list.add(print);
}

} // namespace

void AddRapidxmlCases(const Document &doc, CaseList &list) {
    if (doc.encoding == "utf16")
        AddCases<char16_t>(doc, list);
    else
        AddCases<char>(doc, list);
}

} // namespace qexml3::bench
