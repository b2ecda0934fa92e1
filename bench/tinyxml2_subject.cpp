// tinyxml2: LoadFile, Parse, SaveFile and its printer. It reads UTF-8 only;
// on the UTF-16 documents its rows show as failed, which is its answer.
#include "bench/harness.hpp"

#include <tinyxml2.h>

namespace qexml3::bench {

// Adds four tinyxml2 cases for one document to the list, or none when its encoding is utf16. The
// two load cases share a slot that prepare fills with a new XMLDocument, run loads into and finish
// empties. The save and print cases share a second slot, filled on first use and then kept. The
// lambdas hold doc by reference, so it must outlive them.
void AddTinyxml2Cases(const Document &doc, const std::string &outFolder, CaseList &list) {
    if (doc.encoding == "utf16")
        return;
    const double bytes = static_cast<double>(doc.bytes.size());
    // Each lambda copies the outer shared_ptr, so run and finish see the document that prepare put
    // in.
    auto held = std::make_shared<std::unique_ptr<tinyxml2::XMLDocument>>();
    list.cleanup.push_back([held] { held->reset(); });

    Case file;
    file.kind = Kind::loadFile;
    file.subject = "tinyxml2 LoadFile";
    file.bytes = bytes;
    file.heap = true;
    file.keepFreeHeap = true; // a new document in a warm process, as the reference row
    file.prepare = [held] { *held = std::make_unique<tinyxml2::XMLDocument>(); };
    file.run = [held, &doc] { return (*held)->LoadFile(doc.path.c_str()) == tinyxml2::XML_SUCCESS; };
    file.finish = [held] { held->reset(); };
    list.add(file);

    // The copy keeps prepare, finish, bytes and the heap flags.
    Case parse = file;
    parse.kind = Kind::loadMemory;
    parse.subject = "tinyxml2 Parse";
    parse.run = [held, &doc] { return (*held)->Parse(doc.bytes.data(), doc.bytes.size()) == tinyxml2::XML_SUCCESS; };
    list.add(parse);

    auto loaded = std::make_shared<std::unique_ptr<tinyxml2::XMLDocument>>();
    list.cleanup.push_back([loaded] { loaded->reset(); });
    auto get = [loaded, &doc]() -> tinyxml2::XMLDocument * {
        if (!*loaded) {
            *loaded = std::make_unique<tinyxml2::XMLDocument>();
            // A failed load empties the slot again, so the run reports false and the next call
            // retries.
            if ((*loaded)->LoadFile(doc.path.c_str()) != tinyxml2::XML_SUCCESS)
                loaded->reset();
        }
        return loaded->get();
    };
    const std::string out = JoinPath(outFolder, "tinyxml2-" + doc.name + "-" + doc.encoding + ".xml");

    Case save;
    save.kind = Kind::saveFile;
    save.subject = "tinyxml2 SaveFile";
    save.bytes = bytes;
    save.run = [get, out] {
        tinyxml2::XMLDocument *d = get();
        return d != nullptr && d->SaveFile(out.c_str()) == tinyxml2::XML_SUCCESS;
    };
    list.add(save);

    Case print;
    print.kind = Kind::saveString;
    print.subject = "tinyxml2 XMLPrinter (to string)";
    print.bytes = bytes;
    print.run = [get] {
        tinyxml2::XMLDocument *d = get();
        if (d == nullptr)
            return false;
        tinyxml2::XMLPrinter printer;
        d->Print(&printer);
        // CStrSize counts the terminating null, so an empty print gives 1 and fails.
        return printer.CStrSize() > 1;
    };
    list.add(print);
}

} // namespace qexml3::bench
