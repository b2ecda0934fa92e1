// pugixml, the reference of every ratio: default parse options, TAB
// indentation on output, the same documents and the same kinds of operation.
#include "bench/file_ops.hpp"
#include "bench/harness.hpp"

#include <pugixml.hpp>

#include <cstdio>
#include <functional>

namespace qexml3::bench {
namespace {

// The document's encoding as pugixml names it. Windows-1252 text has no
// declaration, so pugixml is told; Latin-1 is the nearest it knows.
pugi::xml_encoding FileEncoding(const Document &doc) {
    return doc.encoding == "ansi" ? pugi::encoding_latin1 : pugi::encoding_auto;
}

// Output needs an encoding by name, since nothing is there to detect it from. UTF-16 files go back
// as little-endian, "ansi" ones as Latin-1, and any other encoding as UTF-8.
pugi::xml_encoding SaveEncoding(const Document &doc) {
    if (doc.encoding == "utf16")
        return pugi::encoding_utf16_le;
    return doc.encoding == "ansi" ? pugi::encoding_latin1 : pugi::encoding_utf8;
}

// Collects what pugixml hands over piece by piece. The string holds raw bytes, so UTF-16 output
// takes two of them for each code unit.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
};

// Parses the file at the first get and hands out the same tree from then on. A failed load empties
// doc again, so get returns null and the next call tries once more; callers must check for null.
struct Loaded {
    std::unique_ptr<pugi::xml_document> doc;
    pugi::xml_document *get(const Document &d) {
        if (!doc) {
            doc = std::make_unique<pugi::xml_document>();
            if (!doc->load_file(d.path.c_str(), pugi::parse_default, FileEncoding(d)))
                doc.reset();
        }
        return doc.get();
    }
};

// Counts the elements below node, not node itself; text, comments and other nodes are passed over.
// For a document holding a root with two empty children the result is 1 + (1 + 1) = 3. The
// recursion goes as deep as the elements are nested.
std::size_t CountElements(pugi::xml_node node) {
    std::size_t count = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            count += 1 + CountElements(child);
    return count;
}

} // namespace

// The cases run after this function has returned, so their lambdas hold shared pointers and
// strings by value. They hold doc by reference, so it must outlive the list.
void AddPugixmlCases(const Document &doc, const std::string &outFolder, CaseList &list) {
    const double bytes = static_cast<double>(doc.bytes.size());
    // One slot shared by the load rows that need a new document: prepare fills it and finish
    // empties it. The outer shared_ptr keeps the lambdas copyable, which std::function requires,
    // and lets the copies see the same slot.
    auto held = std::make_shared<std::unique_ptr<pugi::xml_document>>();
    list.cleanup.push_back([held] { held->reset(); });

    // Each load in every state of memory, as the module's rows; the row of a
    // new document in a warm process (on a small document the one row, the
    // same document loaded again and again) is the reference of the other
    // peers' rows, which load in that state too.
    const auto addLoad = [&](const std::string &name, Kind kind, double rowBytes,
                             std::function<bool(pugi::xml_document &)> load) {
        for (const LoadState state : kLoadStates) {
            if (doc.small && state != LoadState::warm)
                continue;
            if (state == LoadState::fresh && !CanFork)
                continue;
            Case c;
            c.kind = kind;
            c.subject = name;
            // setState is not called for a small document, so the subject stays as given and the
            // flag it would set for the warm state is set here.
            if (doc.small)
                c.keepFreeHeap = true;
            else
                c.setState(state, "document");
            // The kind tested here is the parameter, not c.kind, which setState has already
            // changed to loadFresh. Both calls of addLoad give rows of that kind, and this test
            // lets just the load_file one be its reference.
            c.reference = state == LoadState::warm || (state == LoadState::fresh && kind == Kind::loadFile);
            c.bytes = rowBytes;
            if (state == LoadState::steady) {
                // The steady row has its own document, made once and never reset between samples.
                // Each load into it therefore first discards the tree of the load before, and that
                // work is part of the run.
                auto kept = std::make_shared<std::unique_ptr<pugi::xml_document>>();
                list.cleanup.push_back([kept] { kept->reset(); });
                c.prepare = [kept] {
                    if (!*kept)
                        *kept = std::make_unique<pugi::xml_document>();
                };
                c.run = [kept, load] { return load(**kept); };
            } else {
                c.heap = state == LoadState::warm;
                // The document is built in prepare and destroyed in finish, so the run holds the
                // load alone.
                c.prepare = [held] { *held = std::make_unique<pugi::xml_document>(); };
                c.run = [held, load] { return load(**held); };
                c.finish = [held] { held->reset(); };
            }
            list.add(c);
        }
    };
    addLoad("pugixml load_file", Kind::loadFile, bytes, [&doc](pugi::xml_document &d) {
        return bool(d.load_file(doc.path.c_str(), pugi::parse_default, FileEncoding(doc)));
    });
    for (const bool crlf : {false, true}) {
        const std::string copy = LineEndCopy(doc, outFolder, crlf);
        // An empty path means that this document has no such copy or that it could not be written;
        // the row is then left out.
        if (copy.empty())
            continue;
        Case lineEnds;
        lineEnds.kind = Kind::loadFile;
        lineEnds.subject = std::string("pugixml load_file (") + (crlf ? "CR LF" : "LF") + " line ends, new document)";
        lineEnds.keepFreeHeap = true;
        lineEnds.bytes = bytes;
        lineEnds.prepare = [held] { *held = std::make_unique<pugi::xml_document>(); };
        lineEnds.run = [held, copy, &doc] {
            return bool((*held)->load_file(copy.c_str(), pugi::parse_default, FileEncoding(doc)));
        };
        lineEnds.finish = [held] { held->reset(); };
        list.add(lineEnds);
    }
    // The rows that LoadFromString is measured against: the same UTF-16 text.
    addLoad("pugixml load_buffer (UTF-16 text)", Kind::loadMemory, static_cast<double>(doc.text.size() * 2),
            [&doc](pugi::xml_document &d) {
                return bool(
                    d.load_buffer(doc.text.data(), doc.text.size() * 2, pugi::parse_default, pugi::encoding_utf16_le));
            });

    Case file;
    file.kind = Kind::loadMemory;
    file.bytes = bytes;
    file.prepare = [held] { *held = std::make_unique<pugi::xml_document>(); };
    file.finish = [held] { held->reset(); };
    // file serves as a pattern for its prepare and finish and is not added to the list itself.
    Case buffer = file;
    buffer.subject = "pugixml load_buffer (file bytes)";
    buffer.run = [held, &doc] {
        // load_buffer parses a copy of its own, so doc.bytes stays intact for the next run; the
        // in-place variants would overwrite it.
        return bool((*held)->load_buffer(doc.bytes.data(), doc.bytes.size(), pugi::parse_default, FileEncoding(doc)));
    };
    list.add(buffer);

    // The save, walk and lookup rows share this one parsed tree. They only read it, so their order
    // does not matter, and whichever calls get first does the parse.
    auto loaded = std::make_shared<Loaded>();
    list.cleanup.push_back([loaded] { loaded->doc.reset(); });
    const std::string out = JoinPath(outFolder, "pugixml-" + doc.name + "-" + doc.encoding + ".xml");

    Case save;
    save.kind = Kind::saveFile;
    save.subject = "pugixml save_file";
    save.reference = true;
    save.bytes = bytes;
    save.run = [loaded, &doc, out] {
        pugi::xml_document *d = loaded->get(doc);
        return d != nullptr && d->save_file(out.c_str(), "\t", pugi::format_default, SaveEncoding(doc));
    };
    list.add(save);

    // Each sample writes a file that is not there, as the module's row of a
    // new file does; the row above writes over the file of the sample before.
    const std::string freshName = JoinPath(outFolder, "pugixml-new-" + doc.name + "-" + doc.encoding + ".xml");
    Case saveNew;
    saveNew.kind = Kind::saveFile;
    saveNew.subject = "pugixml save_file (new file)";
    saveNew.bytes = bytes;
    saveNew.single = true; // the file is removed before each run
    saveNew.prepare = [loaded, &doc, freshName] {
        // Parsing here keeps the load out of the run. The result can be ignored because the run
        // checks for null itself.
        loaded->get(doc);
        std::remove(freshName.c_str());
    };
    saveNew.run = [loaded, &doc, freshName] {
        pugi::xml_document *d = loaded->get(doc);
        return d != nullptr && d->save_file(freshName.c_str(), "\t", pugi::format_default, SaveEncoding(doc));
    };
    saveNew.finish = [freshName] { std::remove(freshName.c_str()); };
    list.add(saveNew);

    // The durability of a safe save: a new file beside the old one, its data
    // on the disk, then renamed over the old file in one step.
    const std::string replaced = JoinPath(outFolder, "pugixml-replaced-" + doc.name + "-" + doc.encoding + ".xml");
    const std::string temporary = replaced + ".tmp";
    Case replace;
    replace.kind = Kind::saveFile;
    replace.subject = std::string("pugixml save_file + ") + SyncCallName + " (replacing)";
    replace.bytes = bytes;
    replace.run = [loaded, &doc, replaced, temporary] {
        pugi::xml_document *d = loaded->get(doc);
        // The && keeps the order: when the save to the temporary file fails, SyncAndReplace is not
        // called and this run leaves the old file alone.
        return d != nullptr && d->save_file(temporary.c_str(), "\t", pugi::format_default, SaveEncoding(doc)) &&
               SyncAndReplace(temporary, replaced);
    };
    list.add(replace);

    Case text;
    text.kind = Kind::saveString;
    text.subject = "pugixml save to string (UTF-16LE)";
    text.reference = true;
    text.bytes = bytes;
    text.run = [loaded, &doc] {
        pugi::xml_document *d = loaded->get(doc);
        if (d == nullptr)
            return false;
        StringWriter writer;
        // save returns nothing, so success is judged by whether the writer received any bytes.
        d->save(writer, "\t", pugi::format_default, pugi::encoding_utf16_le);
        return !writer.text.empty();
    };
    list.add(text);

    Case walk;
    walk.kind = Kind::navigate;
    walk.subject = "pugixml walk all elements (first_child/next)";
    walk.reference = true;
    walk.bytes = bytes;
    walk.run = [loaded, &doc] {
        pugi::xml_document *d = loaded->get(doc);
        return d != nullptr && CountElements(*d) > 0;
    };
    list.add(walk);

    if (doc.name == "records") {
        Case named;
        named.kind = Kind::byName;
        named.subject = "pugixml records by name (child/next_sibling)";
        named.reference = true;
        named.bytes = bytes;
        named.run = [loaded, &doc] {
            pugi::xml_document *d = loaded->get(doc);
            if (d == nullptr)
                return false;
            std::size_t found = 0;
            // A missing child gives pugixml's null node, on which further calls are harmless.
            // Without a "records" root the loop does not run, found stays 0 and the row fails.
            for (pugi::xml_node r = d->child("records").child("record"); r; r = r.next_sibling("record")) {
                // A record with a customer and three items adds 1 + 3 = 4.
                found += r.child("customer") ? 1 : 0;
                for (pugi::xml_node item = r.child("item"); item; item = item.next_sibling("item"))
                    ++found;
            }
            return found > 0;
        };
        list.add(named);
    }

    if (doc.name == "config") {
        Case path;
        path.kind = Kind::lookup;
        path.subject = "pugixml first_element_by_path x4";
        path.reference = true;
        // Three paths must be found and the last must not, so a failed search is measured too. The
        // && stops at the first wrong answer.
        path.run = [loaded, &doc] {
            pugi::xml_document *d = loaded->get(doc);
            return d != nullptr && d->first_element_by_path("config/database/replica/options") &&
                   d->first_element_by_path("config/server/limits") &&
                   d->first_element_by_path("config/features/feature") &&
                   !d->first_element_by_path("config/logging/missing");
        };
        list.add(path);
    }
}

void AddPugixmlObjectCases(CaseList &list) {
    Case make;
    make.kind = Kind::objects;
    make.subject = "pugixml new xml_document + delete";
    // The run covers construction and destruction, as doc goes out of scope inside it. An empty
    // document's first child equals the null node, which makes the result true.
    make.run = [] {
        auto doc = std::make_unique<pugi::xml_document>();
        return doc->first_child() == pugi::xml_node();
    };
    list.add(make);
}

} // namespace qexml3::bench
