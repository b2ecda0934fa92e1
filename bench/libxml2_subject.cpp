// libxml2: xmlReadFile, xmlReadMemory and its formatted save. Windows-1252
// documents carry no declaration, so libxml2 is told their encoding.
#include "bench/harness.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace qexml3::bench {
namespace {

// With nullptr libxml2 works out the encoding from the byte order mark or the declaration.
const char *ReadEncoding(const Document &doc) { return doc.encoding == "ansi" ? "windows-1252" : nullptr; }

const char *SaveEncoding(const Document &doc) {
    if (doc.encoding == "utf16")
        return "UTF-16LE";
    return doc.encoding == "ansi" ? "windows-1252" : "UTF-8";
}

// NONET keeps the parser off the network; HUGE lifts its built-in size limits, which a large
// document could reach.
constexpr int Options = XML_PARSE_NONET | XML_PARSE_HUGE;

struct Freed {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using Held = std::unique_ptr<xmlDoc, Freed>;

} // namespace

void AddLibxml2Cases(const Document &doc, const std::string &outFolder, CaseList &list) {
    xmlInitParser();
    const double bytes = static_cast<double>(doc.bytes.size());
    // The cases' closures are copied, so they share one holder through the shared_ptr, and finish
    // frees what run loaded.
    auto held = std::make_shared<Held>();
    list.cleanup.push_back([held] { held->reset(); });

    Case file;
    file.kind = Kind::loadFile;
    file.subject = "libxml2 xmlReadFile";
    file.bytes = bytes;
    file.heap = true;
    file.keepFreeHeap = true; // a new document in a warm process, as the reference row
    file.run = [held, &doc] {
        // The new document is parsed before reset frees the one held, so from the second run of a
        // sample on, freeing the one before is timed too.
        held->reset(xmlReadFile(doc.path.c_str(), ReadEncoding(doc), Options));
        return *held != nullptr;
    };
    // Runs after the heap figures are read, so the document still counts as held there.
    file.finish = [held] { held->reset(); };
    list.add(file);

    // The copy keeps the byte count, the heap flags and finish.
    Case memory = file;
    memory.kind = Kind::loadMemory;
    memory.subject = "libxml2 xmlReadMemory";
    memory.run = [held, &doc] {
        held->reset(xmlReadMemory(doc.bytes.data(), static_cast<int>(doc.bytes.size()), "document.xml",
                                  ReadEncoding(doc), Options));
        return *held != nullptr;
    };
    list.add(memory);

    auto loaded = std::make_shared<Held>();
    list.cleanup.push_back([loaded] { loaded->reset(); });
    // Parses on the first call, which is the untimed warm-up, and then gives the same document to
    // each later save. After a failed parse it gives null, and the next call tries again.
    auto get = [loaded, &doc]() -> xmlDoc * {
        if (!*loaded)
            loaded->reset(xmlReadFile(doc.path.c_str(), ReadEncoding(doc), Options));
        return loaded->get();
    };
    const std::string out = JoinPath(outFolder, "libxml2-" + doc.name + "-" + doc.encoding + ".xml");

    Case save;
    save.kind = Kind::saveFile;
    save.subject = "libxml2 xmlSaveFormatFileEnc";
    save.bytes = bytes;
    save.run = [get, out, &doc] {
        xmlDoc *d = get();
        // The save returns the bytes written, or -1 on failure; the last argument asks for
        // indented output.
        return d != nullptr && xmlSaveFormatFileEnc(out.c_str(), d, SaveEncoding(doc), 1) > 0;
    };
    list.add(save);
}

} // namespace qexml3::bench
