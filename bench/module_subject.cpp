// The module, driven as a host drives it: loaded at run time, trees from
// GetDLLObject, every operation through the interface tables.
#include "bench/file_ops.hpp"
#include "bench/harness.hpp"

#include <qexml3/module.hpp>

#include <cstdio>
#include <functional>

namespace qexml3::bench {
namespace {

using Tree = Ref<qedk::IXMLTree3>;

std::unique_ptr<Module> &TheModule() {
    static std::unique_ptr<Module> module;
    return module;
}

Tree NewTree() { return TheModule()->NewTree(); }

// A tree that holds `doc`, made on first use and kept for the document's
// save, export and navigation rows.
struct Loaded {
    Tree tree;
    qedk::IXMLTree3 *get(const Document &doc) {
        if (!tree) {
            tree = NewTree();
            if (tree->LoadFromFile(doc.widePath.c_str()) != 1)
                tree.reset();
        }
        return tree.get();
    }
};

// Sets the tree's read options through its options table.
void SetReadOptions(qedk::IXMLTree3 *tree, uint32_t flags) {
    Ref<qedk::IXMLTreeOptions> options;
    if (tree->QueryInterface(qedk::IID_IXMLTreeOptions, options.put()) == 0)
        options->SetReadOptions(flags);
}

// Each read option alone, the four that keep markup and layout, and all.
struct ReadOption {
    const char *name;
    uint32_t flags;
};
constexpr uint32_t kKeepAll =
    QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS | QEXML3_KEEP_TEXT_LAYOUT;
constexpr ReadOption kReadOptions[] = {
    {"KEEP_COMMENTS", QEXML3_KEEP_COMMENTS},
    {"KEEP_DOCTYPE", QEXML3_KEEP_DOCTYPE},
    {"KEEP_PROCESSING_INSTRUCTIONS", QEXML3_KEEP_PROCESSING_INSTRUCTIONS},
    {"KEEP_TEXT_LAYOUT", QEXML3_KEEP_TEXT_LAYOUT},
    {"STRICT", QEXML3_STRICT},
    {"all KEEP_", kKeepAll},
    {"all KEEP_ + STRICT", kKeepAll | QEXML3_STRICT},
    {"KEEP_FORM", QEXML3_KEEP_FORM},
};

// Walks every element below `root` with GetFirstChildElement and
// GetNextSiblingElement, and counts them.
std::size_t CountElements(qedk::IXMLTree3 *tree, qedk::NodeHandle node) {
    std::size_t count = 0;
    for (qedk::NodeHandle child = tree->GetFirstChildElement(node, nullptr); child != nullptr;
         child = tree->GetNextSiblingElement(child, nullptr))
        count += 1 + CountElements(tree, child);
    return count;
}

} // namespace

bool LoadModule(const std::string &programPath) {
    const std::size_t slash = programPath.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : programPath.substr(0, slash + 1);
    auto module = std::make_unique<Module>((folder + Module::DefaultName).c_str());
    if (!module->ok())
        return false;
    TheModule() = std::move(module);
    return true;
}

void UnloadModule() { TheModule().reset(); }

void AddModuleCases(const Document &doc, const std::string &outFolder, CaseList &list) {
    const double bytes = static_cast<double>(doc.bytes.size());
    auto tree = std::make_shared<Tree>();
    list.cleanup.push_back([tree] { tree->reset(); });

    // Each load in every state of memory, beside pugixml's in the same
    // state. A small document has one row, a new tree in a warm process,
    // whose sample loads the document many times into that tree, as a host
    // that reads many small files does.
    const auto addLoad = [&](const std::string &name, Kind kind, double rowBytes, const std::string &peer,
                             std::function<bool(qedk::IXMLTree3 *)> load) {
        for (const LoadState state : kLoadStates) {
            if (doc.small && state != LoadState::warm)
                continue;
            if (state == LoadState::fresh && !CanFork)
                continue;
            Case c;
            c.kind = kind;
            c.subject = name;
            c.versus = peer;
            if (doc.small) {
                c.keepFreeHeap = true;
            } else {
                c.versus = InState(peer, state, "document");
                c.setState(state, "tree");
            }
            c.bytes = rowBytes;
            if (state == LoadState::steady) {
                // The tree stays between samples and keeps the blocks of the load before.
                auto kept = std::make_shared<Tree>();
                list.cleanup.push_back([kept] { kept->reset(); });
                c.prepare = [kept] {
                    if (!*kept)
                        *kept = NewTree();
                };
                c.run = [kept, load] { return load(kept->get()); };
            } else {
                c.heap = state == LoadState::warm;
                c.prepare = [tree] { *tree = NewTree(); };
                c.run = [tree, load] { return load(tree->get()); };
                c.finish = [tree] { tree->reset(); };
            }
            list.add(c);
        }
    };
    const auto fromFile = [&doc](qedk::IXMLTree3 *t) { return t->LoadFromFile(doc.widePath.c_str()) == 1; };
    addLoad("qexml3 LoadFromFile", Kind::loadFile, bytes, "pugixml load_file", fromFile);

    // The same load with each read option in force, into a new tree in a
    // warm process: what the option costs.
    for (const ReadOption &option : kReadOptions) {
        Case with;
        with.kind = Kind::loadFile;
        with.subject = std::string("qexml3 LoadFromFile (") + option.name + ")";
        with.versus = InState("pugixml load_file", LoadState::warm, "document");
        with.keepFreeHeap = true;
        with.bytes = bytes;
        with.heap = true;
        with.prepare = [tree, flags = option.flags] {
            *tree = NewTree();
            SetReadOptions(tree->get(), flags);
        };
        with.run = [tree, fromFile] { return fromFile(tree->get()); };
        with.finish = [tree] { tree->reset(); };
        list.add(with);
    }

    // Two copies of the prose, one with LF line ends and one with CR LF,
    // which the load makes LF: what the normalisation costs.
    for (const bool crlf : {false, true}) {
        const std::string copy = LineEndCopy(doc, outFolder, crlf);
        if (copy.empty())
            continue;
        const std::u16string widePath = Widen(copy);
        const char *ends = crlf ? "CR LF" : "LF";
        Case lineEnds;
        lineEnds.kind = Kind::loadFile;
        lineEnds.subject = std::string("qexml3 LoadFromFile (") + ends + " line ends, new tree)";
        lineEnds.versus = std::string("pugixml load_file (") + ends + " line ends, new document)";
        lineEnds.keepFreeHeap = true;
        lineEnds.bytes = static_cast<double>(doc.bytes.size());
        lineEnds.prepare = [tree] { *tree = NewTree(); };
        lineEnds.run = [tree, widePath] { return (*tree)->LoadFromFile(widePath.c_str()) == 1; };
        lineEnds.finish = [tree] { tree->reset(); };
        list.add(lineEnds);
    }

    addLoad("qexml3 LoadFromString (UTF-16 text)", Kind::loadMemory, static_cast<double>(doc.text.size() * 2),
            "pugixml load_buffer (UTF-16 text)",
            [&doc](qedk::IXMLTree3 *t) { return t->LoadFromString(doc.text.c_str()) == 1; });

    auto loaded = std::make_shared<Loaded>();
    list.cleanup.push_back([loaded] { loaded->tree.reset(); });
    const std::string outName = JoinPath(outFolder, "qexml3-" + doc.name + "-" + doc.encoding + ".xml");
    const std::u16string out = Widen(outName);

    // Every sample but the first replaces the file that the one before wrote,
    // which makes the module wait for the new file's data to reach the disk
    // before the rename: it is compared with pugixml doing the same.
    Case save;
    save.kind = Kind::saveFile;
    save.subject = "qexml3 SaveToFile";
    save.versus = std::string("pugixml save_file + ") + SyncCallName + " (replacing)";
    save.bytes = bytes;
    save.run = [loaded, &doc, out] {
        qedk::IXMLTree3 *t = loaded->get(doc);
        return t != nullptr && t->SaveToFile(out.c_str()) == 1;
    };
    list.add(save);

    // A file that is not there yet has no good content to lose, so the
    // module skips the wait: the same work as pugixml's save_file of a new
    // file (over an old one, save_file also pays for cutting the old file).
    const std::string freshName = JoinPath(outFolder, "qexml3-new-" + doc.name + "-" + doc.encoding + ".xml");
    const std::u16string fresh = Widen(freshName);
    Case saveNew;
    saveNew.kind = Kind::saveFile;
    saveNew.subject = "qexml3 SaveToFile (new file)";
    saveNew.versus = "pugixml save_file (new file)";
    saveNew.bytes = bytes;
    saveNew.single = true; // the file is removed before each run
    saveNew.prepare = [loaded, &doc, freshName] {
        loaded->get(doc);
        std::remove(freshName.c_str());
    };
    saveNew.run = [loaded, &doc, fresh] {
        qedk::IXMLTree3 *t = loaded->get(doc);
        return t != nullptr && t->SaveToFile(fresh.c_str()) == 1;
    };
    saveNew.finish = [freshName] { std::remove(freshName.c_str()); };
    list.add(saveNew);

    // GetXmlText into a buffer that the host sized before, as a host that
    // exports the same document again does; and the two calls that a host
    // makes when it does not know the size.
    auto buffer = std::make_shared<std::u16string>();
    Case text;
    text.kind = Kind::saveString;
    text.subject = "qexml3 GetXmlText";
    text.bytes = bytes;
    text.prepare = [loaded, buffer, &doc] {
        qedk::IXMLTree3 *t = loaded->get(doc);
        if (t != nullptr && buffer->empty())
            buffer->resize(static_cast<std::size_t>(t->GetXmlText(nullptr, nullptr, 0, nullptr)));
    };
    text.run = [loaded, buffer, &doc] {
        qedk::IXMLTree3 *t = loaded->get(doc);
        int32_t written = 0;
        return t != nullptr && !buffer->empty() &&
               t->GetXmlText(nullptr, buffer->data(), static_cast<int32_t>(buffer->size()), &written) == 0 &&
               written == static_cast<int32_t>(buffer->size());
    };
    list.cleanup.push_back([buffer] { std::u16string().swap(*buffer); });
    list.add(text);

    // The export of a tree loaded and printed with the four KEEP_ options.
    auto kept = std::make_shared<Tree>();
    auto keptBuffer = std::make_shared<std::u16string>();
    list.cleanup.push_back([kept, keptBuffer] {
        kept->reset();
        std::u16string().swap(*keptBuffer);
    });
    Case keptText = text;
    keptText.subject = "qexml3 GetXmlText (all KEEP_)";
    keptText.prepare = [kept, keptBuffer, &doc] {
        if (!*kept) {
            *kept = NewTree();
            SetReadOptions(kept->get(), kKeepAll);
            if ((*kept)->LoadFromFile(doc.widePath.c_str()) != 1)
                kept->reset();
        }
        if (*kept && keptBuffer->empty())
            keptBuffer->resize(static_cast<std::size_t>((*kept)->GetXmlText(nullptr, nullptr, 0, nullptr)));
    };
    keptText.run = [kept, keptBuffer] {
        int32_t written = 0;
        return *kept && !keptBuffer->empty() &&
               (*kept)->GetXmlText(nullptr, keptBuffer->data(), static_cast<int32_t>(keptBuffer->size()), &written) ==
                   0 &&
               written == static_cast<int32_t>(keptBuffer->size());
    };
    list.add(keptText);

    // Saves of a tree that keeps its form: unchanged, which writes the bytes
    // that were read, and with one attribute of the root element set, which
    // prints the document around the edit.
    for (const bool edited : {false, true}) {
        auto form = std::make_shared<Tree>();
        list.cleanup.push_back([form] { form->reset(); });
        const std::string formName =
            JoinPath(outFolder, "qexml3-form-" + doc.name + "-" + doc.encoding + (edited ? "-edited" : "") + ".xml");
        Case formSave;
        formSave.kind = Kind::saveFile;
        formSave.subject =
            edited ? "qexml3 SaveToFile (KEEP_FORM, one attribute set)" : "qexml3 SaveToFile (KEEP_FORM)";
        formSave.versus = save.versus;
        formSave.bytes = bytes;
        formSave.prepare = [form, &doc, edited] {
            if (*form)
                return;
            *form = NewTree();
            SetReadOptions(form->get(), QEXML3_KEEP_FORM);
            if ((*form)->LoadFromFile(doc.widePath.c_str()) != 1 ||
                (edited &&
                 (*form)->SetAttributeValue((*form)->GetFirstChildElement(nullptr, nullptr), u"edited", u"yes") != 1))
                form->reset();
        };
        formSave.run = [form, out = Widen(formName)] { return *form && (*form)->SaveToFile(out.c_str()) == 1; };
        formSave.finish = [formName] { std::remove(formName.c_str()); };
        list.add(formSave);
    }

    Case twice;
    twice.kind = Kind::saveString;
    twice.subject = "qexml3 GetXmlText (size, then text)";
    twice.bytes = bytes;
    twice.run = [loaded, &doc] {
        qedk::IXMLTree3 *t = loaded->get(doc);
        if (t == nullptr)
            return false;
        std::u16string whole(static_cast<std::size_t>(t->GetXmlText(nullptr, nullptr, 0, nullptr)), u'\0');
        return !whole.empty() && t->GetXmlText(nullptr, whole.data(), static_cast<int32_t>(whole.size()), nullptr) == 0;
    };
    list.add(twice);

    Case walk;
    walk.kind = Kind::navigate;
    walk.subject = "qexml3 walk all elements (first/next child)";
    walk.bytes = bytes;
    walk.run = [loaded, &doc] {
        qedk::IXMLTree3 *t = loaded->get(doc);
        return t != nullptr && CountElements(t, nullptr) > 0;
    };
    list.add(walk);

    if (doc.name == "records") {
        Case named;
        named.kind = Kind::byName;
        named.subject = "qexml3 records by name (first/next child)";
        named.bytes = bytes;
        named.run = [loaded, &doc] {
            qedk::IXMLTree3 *t = loaded->get(doc);
            if (t == nullptr)
                return false;
            std::size_t found = 0;
            qedk::NodeHandle root = t->GetFirstChildElement(nullptr, u"records");
            for (qedk::NodeHandle r = t->GetFirstChildElement(root, u"record"); r != nullptr;
                 r = t->GetNextSiblingElement(r, u"record")) {
                found += t->GetFirstChildElement(r, u"customer") != nullptr ? 1 : 0;
                for (qedk::NodeHandle item = t->GetFirstChildElement(r, u"item"); item != nullptr;
                     item = t->GetNextSiblingElement(item, u"item"))
                    ++found;
            }
            return found > 0;
        };
        list.add(named);
    }

    if (doc.name == "config") {
        Case path;
        path.kind = Kind::lookup;
        path.subject = "qexml3 FindNodeByPath x4";
        path.run = [loaded, &doc] {
            qedk::IXMLTree3 *t = loaded->get(doc);
            return t != nullptr && t->FindNodeByPath(nullptr, u"config\\database\\replica\\options", 0) != nullptr &&
                   t->FindNodeByPath(nullptr, u"config\\server\\limits", 0) != nullptr &&
                   t->FindNodeByPath(nullptr, u"config\\features\\feature", 0) != nullptr &&
                   t->FindNodeByPath(nullptr, u"config\\logging\\missing", 0) == nullptr;
        };
        list.add(path);
    }
}

void AddModuleStringLoadCase(const std::string &subject, std::shared_ptr<const std::u16string> text, uint32_t flags,
                             CaseList &list) {
    auto tree = std::make_shared<Tree>();
    list.cleanup.push_back([tree] { tree->reset(); });
    Case load;
    load.kind = Kind::loadMemory;
    load.subject = subject;
    load.bytes = static_cast<double>(text->size() * sizeof(char16_t));
    load.single = true;
    load.prepare = [tree, flags] {
        *tree = NewTree();
        SetReadOptions(tree->get(), flags | QEXML3_QUIET);
    };
    load.run = [tree, text] { return (*tree)->LoadFromString(text->c_str()) == 1; };
    load.finish = [tree] { tree->reset(); };
    list.add(load);
}

void AddObjectCases(CaseList &list) {
    Case make;
    make.kind = Kind::objects;
    make.subject = "qexml3 GetDLLObject + Release";
    make.run = [] {
        Tree tree = NewTree();
        return tree.get() != nullptr;
    };
    list.add(make);

    Case factory;
    factory.kind = Kind::objects;
    factory.subject = "qexml3 class factory CreateInstance + Release";
    auto classFactory = std::make_shared<Ref<qedk::qecom::IQEClassFactory>>();
    factory.prepare = [classFactory] {
        if (!*classFactory)
            TheModule()->DllGetClassObject(&qexml3_CLSID_CRapidTree, &qexml3_IID_IQEClassFactory, classFactory->put());
    };
    factory.run = [classFactory] {
        Tree tree;
        return *classFactory && (*classFactory)->CreateInstance(nullptr, qedk::IID_IXMLTree3, tree.put()) == 0;
    };
    list.cleanup.push_back([classFactory] { classFactory->reset(); });
    list.add(factory);
}

} // namespace qexml3::bench
