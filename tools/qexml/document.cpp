/*
 * Loads a document through the module, finds, reads and prints its nodes, and saves it after a
 * trial save. The Document constructor reads the bytes, fingerprints them, has their encoding
 * examined and lets the module load the file itself or a private copy of it. Later methods rely on
 * what that leaves behind: the tree, the Reading with the encoding and any declaration edit, and
 * the private folder for scratch files. A save takes two calls in order: SaveAndReload writes and
 * checks a scratch copy, then Save writes the target or streams that copy.
 */
#include "document.hpp"

#include "element_path.hpp"
#include "print_stream.hpp"
#include "query_select.hpp"
#include "unicode.hpp"

#include "platform/stdout_capture.hpp"

#include <optional>
#include <vector>

namespace qexml3::tool {

namespace {

std::u16string Number(int64_t value) { return Utf8ToUtf16(std::to_string(value)); }

// The first byte of a saved file that the file's declared encoding cannot
// hold, or -1: ASCII files hold no byte from 0x80, ISO-8859-1 files none of
// 0x80 to 0x9F (which the module writes for Windows-1252 characters).
int64_t FirstUnwritableByte(const std::u16string &file, const Reading &reading) {
    FileReader reader(file);
    std::vector<char> buffer(1 << 16);
    int64_t offset = 0;
    for (std::size_t n; reader.ok() && (n = reader.read(buffer.data(), buffer.size())) > 0;) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto byte = static_cast<unsigned char>(buffer[i]);
            // With highestWritable 0x7F, the byte 0xE9 stops the scan. With 0xFF and c1Writable
            // false, 0xE9 passes but 0x80, the euro sign of Windows-1252, stops it.
            if (byte > reading.highestWritable || (!reading.c1Writable && byte >= 0x80 && byte < 0xA0))
                return offset + static_cast<int64_t>(i);
        }
        offset += static_cast<int64_t>(n);
    }
    return -1;
}

// A 64-bit hash of bytes that come in pieces of any size: each 8-byte word
// is mixed in as it completes.
class Hasher {
public:
    // How the input is cut into pieces does not change the hash: 10 bytes in one call, or 3 and
    // then 7, fill the same words in the same order.
    void add(const char *data, std::size_t size) {
        size_ += size;
        std::size_t i = 0;
        // Whole words can be taken directly only while no partial word waits; otherwise the byte
        // loop below must complete that word first.
        for (; filled_ == 0 && i + 8 <= size; i += 8) {
            for (int b = 0; b < 8; ++b)
                word_ |= static_cast<uint64_t>(static_cast<unsigned char>(data[i + b])) << (8 * b);
            mix();
        }
        for (; i < size; ++i) {
            // The first byte goes to the lowest bits, as in the loop above, so both loops build
            // the same word. The |= relies on mix() having cleared word_.
            word_ |= static_cast<uint64_t>(static_cast<unsigned char>(data[i])) << (8 * filled_);
            if (++filled_ == 8)
                mix();
        }
    }
    // A last word of fewer than 8 bytes is mixed in with zeros above it. Add nothing after this
    // call: the tail has been closed as a word of its own.
    Fingerprint finish() {
        if (filled_ > 0)
            mix();
        Fingerprint print;
        print.present = true;
        print.size = size_;
        // The size tells apart inputs that differ just in zero bytes at the end: "a" and "a" plus
        // a zero byte give the same padded word, but sizes 1 and 2.
        print.hash = hash_ ^ size_;
        return print;
    }

private:
    // Each step can be undone (the multiplier is odd), so from the same state two different words
    // lead to two different states. Clearing word_ and filled_ here readies both loops of add()
    // for the next word.
    void mix() {
        hash_ = (hash_ ^ word_) * 0x9E3779B97F4A7C15ULL;
        hash_ ^= hash_ >> 29;
        word_ = 0;
        filled_ = 0;
    }
    uint64_t hash_ = 0xCBF29CE484222325ULL, word_ = 0, size_ = 0;
    int filled_ = 0;
};

// What the file holds now; not present when it cannot be read.
Fingerprint FingerprintOfFile(const std::u16string &file) {
    // Uses the same Hasher as the Document constructor, so the result can be compared with read_
    // although the file is read here in blocks of 65536 bytes.
    FileReader reader(file);
    if (!reader.ok())
        return {};
    Hasher hasher;
    std::vector<char> buffer(1 << 16);
    for (std::size_t n; (n = reader.read(buffer.data(), buffer.size())) > 0;)
        hasher.add(buffer.data(), n);
    // A read that breaks off must not pass for a shorter file, so the partial hash is dropped. Two
    // results that are not present compare equal, which Save uses for a target that did not exist
    // before or after a failed save.
    return reader.failed() ? Fingerprint{} : hasher.finish();
}

} // namespace

// Throws rather than leaving a half-made object, so the other methods use module_ without testing
// it.
Module::Module() : module_(ModuleFileName()) {
    if (!module_.ok())
        throw Failure{ExitCode::module, u"cannot load the qexml3 module (" + Utf8ToUtf16(ModuleFileName()) + u")"};
}

qexml3::Ref<qedk::IXMLTree3> Module::NewTree(uint32_t options) const {
    qexml3::Ref<qedk::IXMLTree3> tree = module_.NewTree();
    if (!tree)
        throw Failure{ExitCode::module, u"the qexml3 module made no tree (out of memory?)"};
    // Without options the options interface is not asked for at all, so a module that lacks it
    // still serves plain reading. With options they are set here, before the caller loads anything
    // into the tree, or the call fails.
    if (options != 0) {
        const qexml3::Ref<qedk::IXMLTreeOptions> settings = Options(*tree.get());
        if (!settings || settings->SetReadOptions(options) != 1)
            throw Failure{ExitCode::module, u"the qexml3 module does not take the read options that qexml needs; "
                                            u"use --plain"};
    }
    return tree;
}

qexml3::Ref<qedk::IXMLTreeOptions> Options(qedk::IXMLTree3 &tree) {
    qexml3::Ref<qedk::IXMLTreeOptions> options;
    if (tree.QueryInterface(qedk::IID_IXMLTreeOptions, options.put()) != QEXML3_S_OK)
        options.reset();
    return options;
}

// Starts from the address of a function that the loaded module exports, not from the file name
// that the constructor used.
ModuleFile Module::Describe() const { return DescribeModuleAt(module_.Find<const void *>("GetDLLObject")); }

// The order matters: lock, read, fingerprint, examine, write a copy if one is needed, load. The
// Module is kept by reference and must outlive the Document. tree_ is the last member, so it is
// released before folder_ goes.
Document::Document(const Module &module, std::u16string file, const LoadSettings &settings)
    : module_(module), file_(std::move(file)), settings_(settings) {
    // Until the module has read the file too, no edit saves it.
    std::optional<FileLock> lock;
    if (file_ != u"-")
        lock.emplace(file_, FileLock::reading);
    std::string bytes;
    const std::u16string problem = ReadAll(file_, bytes);
    if (!problem.empty())
        throw Failure{ExitCode::load, file_ + u": " + problem};
    Hasher hasher;
    hasher.add(bytes.data(), bytes.size());
    // Taken before the bytes are moved away and perhaps edited: Save compares this with the file
    // on disk, which never saw the edit.
    read_ = hasher.finish();
    reading_ = (settings.options & QEXML3_XML_ENCODINGS) != 0 ? ExamineXml(file_, std::move(bytes))
                                                              : Examine(file_, std::move(bytes), settings.choices);
    // The module reads the file itself unless it is given other bytes.
    std::u16string &path = loadedFrom_;
    path = file_;
    // Standard input has no path that the module could open, and edited bytes exist only in
    // memory, so both go through input.xml. loadedFrom_ keeps the path because PlainTexts loads it
    // again.
    if (reading_.edit.made || file_ == u"-") {
        if (!folder_.ok())
            throw Failure{ExitCode::load, file_ + u": cannot make a private folder for the module's copy of it"};
        path = folder_.file(u"input.xml");
        if (!WriteNewFile(path, reading_.bytes))
            throw Failure{ExitCode::load, file_ + u": cannot write the module's copy of it in " + folder_.path()};
    }
    // Swapping with an empty string gives the memory back, which clear() need not do. From here on
    // reading_.bytes is empty, while the other fields still serve Position, Print and the save.
    std::string().swap(reading_.bytes); // the tree holds the document now
    std::u16string message;
    ErrorPosition position;
    tree_ = Load(path, message, &position);
    // The causes are tried from the most exact to the vaguest: the module's own parse message,
    // then a file without markup, then a failure of the module. The first alone is marked as a
    // parse error and carries a position.
    if (!tree_) {
        if (!message.empty())
            throw Failure{ExitCode::load, Position(position) + u": " + message, true};
        if (!reading_.hasMarkup)
            throw Failure{ExitCode::load, file_ + u": No markup: the file holds no '<'"};
        throw Failure{ExitCode::module, file_ + u": the module could not load it (out of memory?)"};
    }
}

qexml3::Ref<qedk::IXMLTree3> Document::Load(const std::u16string &path, std::u16string &message,
                                            ErrorPosition *position) const {
    qexml3::Ref<qedk::IXMLTree3> tree = module_.NewTree(settings_.options);
    bool loaded = false;
    // Without QEXML3_QUIET the message must be caught from standard output, where it would
    // otherwise mix with the tool's own output. This branch leaves the position unknown, so
    // Position then gives the file name alone.
    if ((settings_.options & QEXML3_QUIET) == 0) {
        // The module prints its parse message on standard output.
        platform::StdoutCapture capture;
        loaded = tree->LoadFromFile(path.c_str()) == 1;
        message = Utf8ToUtf16(capture.stop());
    } else {
        loaded = tree->LoadFromFile(path.c_str()) == 1;
        // Not tested for null: QEXML3_QUIET is set here, so NewTree has already obtained this
        // interface or thrown.
        const qexml3::Ref<qedk::IXMLTreeOptions> options = Options(*tree.get());
        char16_t buffer[256] = {};
        options->GetLastLoadError(buffer, 256, nullptr);
        message = buffer;
        if (position != nullptr && !loaded)
            position->known =
                options->GetLastLoadErrorPosition(&position->line, &position->column, &position->offset) == 1;
    }
    // Callers test for a null tree, so one whose load failed must not be returned.
    if (!loaded)
        tree.reset();
    return tree;
}

std::u16string Document::Position(const ErrorPosition &position) const {
    if (!position.known)
        return file_;
    int32_t column = position.column;
    // Where the module's copy differs from the file, on its first line.
    const DeclarationEdit &edit = reading_.edit;
    // Example: an edit at column 20 that added 17 units. Column 45 of the copy is 28 in the file;
    // column 30 lies inside the added text (30 - 17 = 13) and is reported as 20, where the edit
    // starts. A negative length, from a shorter name, moves columns to the right instead.
    if (edit.made && position.line == 1 && column > edit.column)
        column = column - edit.length > edit.column ? column - edit.length : edit.column;
    return file_ + u":" + Number(position.line) + u":" + Number(column);
}

// ParsePath may throw its usage failure before the tree is touched. A null from WalkPath, also
// when `create` was set but the element cannot be made, becomes notFound. The method is const, yet
// `create` changes the tree that tree_ points to.
qedk::NodeHandle Document::Find(const std::u16string &path, bool create) const {
    qedk::NodeHandle node = WalkPath(*tree_.get(), ParsePath(path), create);
    if (node == nullptr)
        throw Failure{ExitCode::notFound, file_ + u": no element at path " + Quoted(path)};
    return node;
}

// Of the document's options just the encoding rule is kept, so the second tree decodes the bytes
// as the first did but treats layout in the default way. The texts come from the loaded file or
// copy, so unsaved edits in tree_ do not show.
std::vector<std::u16string> Document::PlainTexts(const std::vector<qedk::NodeHandle> &nodes, bool raw) const {
    const qexml3::Ref<qedk::IXMLTree3> plain =
        module_.NewTree(QEXML3_QUIET | (settings_.options & QEXML3_XML_ENCODINGS));
    if (plain->LoadFromFile(loadedFrom_.c_str()) != 1)
        throw Failure{ExitCode::load, file_ + u": the module could not load it again to read it plainly"};
    std::vector<std::u16string> texts;
    for (qedk::NodeHandle node : Counterparts(*tree_.get(), nodes, *plain.get())) {
        // An element without a counterpart or without text gives an empty string, so its place in
        // the result is kept.
        const char16_t *text = node != nullptr ? plain->GetNodeText(node) : nullptr;
        if (text == nullptr || raw)
            texts.emplace_back(text != nullptr ? text : u"");
        else
            texts.push_back(TextOf(*plain.get(), node, nullptr, file_));
    }
    return texts;
}

// Turns the empty result of Unescaped into a load failure. Failures of the module itself come out
// of Unescaped with ExitCode::module instead.
std::u16string TextOf(qedk::IXMLTree3 &tree, qedk::NodeHandle node, const std::u16string *attribute,
                      const std::u16string &file) {
    const std::optional<std::u16string> text = Unescaped(tree, node, attribute);
    if (!text)
        throw Failure{ExitCode::load, file + u": the " + (attribute != nullptr ? u"value" : u"text") +
                                          u" holds a reference to an entity that cannot be replaced (not declared "
                                          u"in the document's internal subset, external, or holding markup); "
                                          u"--raw prints it as stored"};
    return *text;
}

std::optional<std::u16string> Unescaped(qedk::IXMLTree3 &tree, qedk::NodeHandle node, const std::u16string *attribute) {
    qexml3::Ref<qedk::IXMLTreeText> text;
    if (tree.QueryInterface(qedk::IID_IXMLTreeText, text.put()) != QEXML3_S_OK)
        throw Failure{ExitCode::module, u"the qexml3 module has no text interface (IXMLTreeText)"};
    const char16_t *name = attribute != nullptr ? attribute->c_str() : nullptr;
    auto read = [&](char16_t *buffer, int32_t size, int32_t *written) {
        return attribute != nullptr ? text->GetAttributeValueUnescaped(node, name, buffer, size, written)
                                    : text->GetNodeTextUnescaped(node, buffer, size, written);
    };
    // The first call, without a buffer, asks for the size with the closing NUL counted: a text
    // stored as a&amp;b needs 4 units. The second call fills them, and pop_back drops the NUL to
    // leave a&b.
    const int32_t needed = read(nullptr, 0, nullptr);
    if (needed == QEXML3_TEXT_UNDECODABLE)
        return std::nullopt;
    // Even an empty text needs 1 unit for its NUL, so zero or less means that the call failed.
    if (needed <= 0)
        throw Failure{ExitCode::module, u"the qexml3 module could not read a text (out of memory?)"};
    std::u16string buffer(static_cast<std::size_t>(needed), u'\0');
    if (read(buffer.data(), needed, nullptr) != 0)
        throw Failure{ExitCode::module, u"the qexml3 module could not read a text (out of memory?)"};
    buffer.pop_back();
    return buffer;
}

// A refused value gives false, for the caller to report; a module without the text interface
// throws.
bool SetEscaped(qedk::IXMLTree3 &tree, qedk::NodeHandle node, const std::u16string *attribute,
                const std::u16string &value) {
    qexml3::Ref<qedk::IXMLTreeText> text;
    if (tree.QueryInterface(qedk::IID_IXMLTreeText, text.put()) != QEXML3_S_OK)
        throw Failure{ExitCode::module, u"the qexml3 module has no text interface (IXMLTreeText)"};
    return (attribute != nullptr ? text->SetAttributeValueEscaped(node, attribute->c_str(), value.c_str())
                                 : text->SetNodeTextEscaped(node, value.c_str())) == 1;
}

qedk::NodeHandle Document::FindElement(const std::u16string &path, bool create) const {
    const std::vector<PathStep> steps = ParsePath(path);
    // A lone backslash has no steps either, since ParsePath drops it. The test comes before Find,
    // which would return the document node for such a path.
    if (steps.empty())
        throw Failure{ExitCode::usage, u"the path names the document itself; give the path of an element"};
    return Find(path, create);
}

// Both roads go through print.xml in the private folder, which is then streamed to `out`. The
// whole document is saved directly when its encoding can be read back from the file; anything else
// is first copied into a UTF-16 tree.
void Document::Print(Output &out, qedk::NodeHandle node) const {
    auto cannot = [&] {
        return Failure{ExitCode::output, file_ + u": cannot write a scratch copy to print from in " +
                                             (folder_.ok() ? folder_.path() : u"the temporary folder")};
    };
    if (!folder_.ok())
        throw cannot();
    const std::u16string scratch = folder_.file(u"print.xml");
    if (node == tree_->GetDocumentNode() && reading_.encoding != Encoding::other) {
        // The file as it would be saved, with the declaration as the file has it.
        if (tree_->SaveToFile(scratch.c_str()) != 1)
            throw cannot();
        PrintStreamEdits edits;
        // Undoes the declaration edit in the output: the text that the edit causes the module to
        // write is replaced by what the file had, or by nothing when the file had no encoding
        // there.
        edits.from = reading_.edit.printedEdited;
        edits.to = reading_.edit.printedOriginal;
        if (!StreamAsText(out, scratch, reading_.encoding, edits))
            throw cannot();
        // The export text ends with the line break after the last node and
        // an empty line; the saved file ends at the last ">".
        const bool empty = tree_->GetFirstChildElement(nullptr, nullptr) == nullptr;
        out.text(empty ? u"\r\n" : u"\r\n\r\n");
        return;
    }
    // A subtree (or a document in an encoding that is printed from UTF-16)
    // is copied into a tree that saves in UTF-16, and printed without that
    // tree's declaration.
    qexml3::Ref<qedk::IXMLTree3> copy = module_.NewTree(settings_.options);
    // The string gives the new tree a UTF-16 declaration; its element x is deleted again so that
    // the copied node stands alone. The || runs these steps in order and stops at the first that
    // fails.
    if (copy->LoadFromString(u"<?xml version=\"1.0\" encoding=\"UNICODE\"?><x/>") != 1 ||
        copy->DeleteNode(copy->GetFirstChildElement(nullptr, u"x")) != 1 ||
        copy->AppendNodeCopy(nullptr, node) == nullptr)
        throw Failure{ExitCode::module, file_ + u": the module could not copy the element to print it"};
    if (copy->SaveToFile(scratch.c_str()) != 1)
        throw cannot();
    PrintStreamEdits edits;
    edits.skipFirstLine = true;
    if (!StreamAsText(out, scratch, Encoding::utf16, edits))
        throw cannot();
    // Reached for the whole document when its encoding is Encoding::other; it then ends as on the
    // direct road above.
    if (node == tree_->GetDocumentNode()) {
        const bool empty = tree_->GetFirstChildElement(nullptr, nullptr) == nullptr;
        out.text(empty ? u"\r\n" : u"\r\n\r\n");
        return;
    }
    out.text(u"\r\n");
}

// Leaves `target` untouched: it is named in messages only. The scratch file saved.xml stays in the
// private folder, where Save finds it for "-".
qexml3::Ref<qedk::IXMLTree3> Document::SaveAndReload(const std::u16string &target) const {
    const std::u16string notSaved = target + u": not saved: ";
    // These three checks come first because the loss happened when the file was read: the tree no
    // longer shows it, so saving and loading again would look fine.
    if (!reading_.utf8WellFormed)
        throw Failure{ExitCode::save, notSaved + u"the file declares UTF-8 but holds bytes that are not UTF-8, which "
                                                 u"the module reads as U+FFFD and would write so"};
    if (reading_.ampersandBeforeReference >= 0)
        throw Failure{ExitCode::save, notSaved + u"the file holds \"&amp;\" before a name and \";\" (byte " +
                                          Number(reading_.ampersandBeforeReference) +
                                          u"), which the module's UTF-16 reading turns into a reference"};
    if (reading_.nulAt >= 0)
        throw Failure{ExitCode::save, notSaved + u"the file holds a NUL character (byte " + Number(reading_.nulAt) +
                                          u"), where the module's reading of it ends: the rest would be lost"};
    if (!folder_.ok())
        throw Failure{ExitCode::save, notSaved + u"cannot make a private folder for a copy to check it"};
    // The copy takes the road of the real file: the same encoding on the way
    // out and the same reading on the way in.
    const std::u16string scratch = folder_.file(u"saved.xml");
    if (tree_->SaveToFile(scratch.c_str()) != 1) {
        // By XML's encoding rules a save fails, before it writes, on what the
        // encoding cannot hold and no reference can stand in for.
        if ((settings_.options & QEXML3_XML_ENCODINGS) != 0)
            throw Failure{ExitCode::save, notSaved + u"the document cannot be written in the file's encoding (" +
                                              reading_.described +
                                              u"): a name, comment, processing instruction or CDATA section holds "
                                              u"a character that it lacks, or the text an unpaired surrogate"};
        throw Failure{ExitCode::save, notSaved + u"cannot write a copy to check it in " + folder_.path()};
    }
    std::u16string message;
    qexml3::Ref<qedk::IXMLTree3> again = Load(scratch, message);
    if (!again)
        throw Failure{ExitCode::save, notSaved + u"the edited document would not load again (" +
                                          (message.empty() ? u"no markup" : message) + u")"};
    // The load above cannot notice this: the module reads such bytes by the ANSI code page
    // whatever name is declared. An é added to a file declared as US-ASCII is caught here as a
    // byte above 0x7F.
    const int64_t unwritable = FirstUnwritableByte(scratch, reading_);
    if (unwritable >= 0)
        throw Failure{ExitCode::save, notSaved + u"a character is not representable in the file's encoding (" +
                                          reading_.described + u")"};
    // The caller gets the tree as read back, to compare it with the one in memory.
    return again;
}

void Document::Save(const std::u16string &target, Output &out) const {
    if (target == u"-") {
        // Streams what SaveAndReload wrote, so the bytes sent out are those that were checked.
        if (!StreamBytes(out, folder_.file(u"saved.xml")))
            throw Failure{ExitCode::save, u"-: cannot read the checked copy in " + folder_.path()};
    } else {
        // Held to the end of this block, so that the comparison, the save and the look at the file
        // after a failure happen under one lock.
        const FileLock lock(target, FileLock::saving);
        const Fingerprint before = FingerprintOfFile(target);
        // Another target is not compared with read_, since it was never read; for it `before` just
        // serves the test after a failed save.
        if (target == file_ && before != read_)
            throw Failure{ExitCode::changed, target + u": not saved: the file changed after qexml read it (another "
                                                      u"program saved it meanwhile); its new contents are kept"};
        if (tree_->SaveToFile(target.c_str()) != 1) {
            // Tells a refused save from a broken one: an equal fingerprint means that the old
            // contents are still there, or that there is still no file.
            if (FingerprintOfFile(target) != before)
                throw Failure{ExitCode::damaged, target + u": the save failed part way (the system refused to write "
                                                          u"all of it): the file is no longer as it was and may be "
                                                          u"damaged"};
            throw Failure{ExitCode::save, target + u": cannot save (the system refused to write or replace it)"};
        }
    }
    // Reached only after a save that worked. For "-" the message names the file that was read, as
    // there is no target name to show.
    if (!reading_.edit.note.empty())
        WriteError(u"qexml: " + (target == u"-" ? file_ : target) + u": " + reading_.edit.note + u"\n");
}

} // namespace qexml3::tool
