// The module as the tool uses it: load a file, find elements by path, print
// markup of any size, and save with a check, each failure turned into a
// message and an exit code.
#pragma once

#include "input.hpp"
#include "system.hpp"

#include <qexml3/module.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qexml3::tool {

// The exit status of the tool, one value per kind of failure.
enum class ExitCode : int {
    ok = 0,
    module = 1,   // the qexml3 module cannot be loaded, or no memory
    usage = 2,    // the command line is wrong
    load = 3,     // a file does not load
    notFound = 4, // a path or an attribute does not exist
    save = 5,     // a file was not saved
    output = 6,   // standard output, or a scratch copy to print from, cannot be written
    changed = 7,  // the file changed after it was read: not saved, the other change kept
    damaged = 8,  // a save failed part way: the file is no longer as it was
};

// What a file holds, to tell whether it changed: its size and a hash of its
// bytes.
struct Fingerprint {
    bool present = false;
    uint64_t size = 0;
    uint64_t hash = 0;
    bool operator==(const Fingerprint &other) const {
        return present == other.present && size == other.size && hash == other.hash;
    }
    bool operator!=(const Fingerprint &other) const { return !(*this == other); }
};

// Ends a command: what went wrong, for standard error, and the exit status.
struct Failure {
    ExitCode code;
    std::u16string message;
    bool parseError = false; // a load failed with the module's parse message
};

// The loaded module. Throws Failure(module) when it cannot be loaded.
class Module {
public:
    Module();
    // A new tree that reads with `options` (none: as the fixed interfaces do).
    qexml3::Ref<qedk::IXMLTree3> NewTree(uint32_t options = 0) const;
    ModuleFile Describe() const;

private:
    qexml3::Module module_;
};

struct LoadSettings {
    ReadingChoices choices;
    uint32_t options = 0; // read options of the tree
};

// One document loaded from a file, or from standard input for "-".
class Document {
public:
    // Throws Failure(load) when the file does not load.
    Document(const Module &module, std::u16string file, const LoadSettings &settings);

    qedk::IXMLTree3 &tree() const { return *tree_.get(); }
    const std::u16string &file() const { return file_; }
    const Reading &reading() const { return reading_; }

    // The node at PATH (the document node for the empty path). With
    // `create`, missing elements are made. Throws Failure(notFound) when
    // there is no such element.
    qedk::NodeHandle Find(const std::u16string &path, bool create = false) const;
    // As Find, but the path must name an element: throws Failure(usage) for
    // the empty path, which names the document itself.
    qedk::NodeHandle FindElement(const std::u16string &path, bool create = false) const;
    // The text of each element as a reading without options gives it,
    // which drops the layout of mixed content: the file is loaded again.
    // With `raw` the texts as stored, else with their references replaced.
    std::vector<std::u16string> PlainTexts(const std::vector<qedk::NodeHandle> &nodes, bool raw) const;

    // Prints the markup of a node and its subtree (the document node: the
    // whole document) as the module exports it, in pieces, so that any size
    // fits. Throws Failure(output) when no scratch copy can be written.
    void Print(Output &out, qedk::NodeHandle node) const;

    // Saves a copy as `target` will be saved and loads it back as a later
    // load of the saved file will see it. Throws Failure(save), naming
    // `target`, when the saved document would not load or not hold what it
    // holds now in the file's encoding.
    qexml3::Ref<qedk::IXMLTree3> SaveAndReload(const std::u16string &target) const;

    // Saves to `target`, or writes the checked copy to `out` for "-"; call
    // SaveAndReload first. A save back to the file read holds qexml's edit
    // lock and throws Failure(changed) when the file no longer holds what
    // was read. Throws Failure(save) when the save fails and the target is
    // as it was, Failure(damaged) when it is not.
    void Save(const std::u16string &target, Output &out) const;

private:
    struct ErrorPosition {
        bool known = false;
        int32_t line = 0, column = 0;
        int64_t offset = 0;
    };
    // Loads a file as this document reads; null when it does not load, with
    // the module's parse message (empty when it has none) and its position.
    qexml3::Ref<qedk::IXMLTree3> Load(const std::u16string &path, std::u16string &message,
                                      ErrorPosition *position = nullptr) const;
    // "file:line:column", or the file alone when the position is unknown.
    std::u16string Position(const ErrorPosition &position) const;

    const Module &module_;
    std::u16string file_;
    std::u16string loadedFrom_; // the file, or the module's copy of it
    LoadSettings settings_;
    Reading reading_;
    Fingerprint read_; // of the bytes read
    PrivateFolder folder_;
    qexml3::Ref<qedk::IXMLTree3> tree_;
};

// The text of an element (or, with `attribute`, the attribute's value) with
// its references replaced, through the module's text interface; nothing
// when it holds a reference that cannot be replaced.
std::optional<std::u16string> Unescaped(qedk::IXMLTree3 &tree, qedk::NodeHandle node, const std::u16string *attribute);
// As Unescaped; throws Failure(load), naming `file`, for a reference that
// cannot be replaced.
std::u16string TextOf(qedk::IXMLTree3 &tree, qedk::NodeHandle node, const std::u16string *attribute,
                      const std::u16string &file);
// Sets the text (or the attribute's value) to `value` as text, escaped as
// markup by the module; false when the module refuses it.
bool SetEscaped(qedk::IXMLTree3 &tree, qedk::NodeHandle node, const std::u16string *attribute,
                const std::u16string &value);

// The options table of a tree; null when the module has none.
qexml3::Ref<qedk::IXMLTreeOptions> Options(qedk::IXMLTree3 &tree);

// 'text', quoted for a message.
inline std::u16string Quoted(const std::u16string &text) { return u"'" + text + u"'"; }

} // namespace qexml3::tool
