// The module as the tool uses it: load a file, find elements by path, export
// text, and save, each failure turned into a message and an exit code.
#pragma once

#include <qexml3/module.hpp>

#include <string>

namespace qexml::tool {

// The exit status of the tool, one value per kind of failure.
enum class ExitCode : int {
    ok = 0,
    module = 1,   // the qexml3 module cannot be loaded
    usage = 2,    // the command line is wrong
    load = 3,     // a file does not load
    notFound = 4, // a path or an attribute does not exist
    save = 5,     // a file was not saved
};

// Ends a command: what went wrong, for standard error, and the exit status.
struct Failure {
    ExitCode code;
    std::u16string message;
};

// What a load gave: success, or the reason it failed in words.
struct LoadOutcome {
    bool loaded = false;
    bool parseError = false; // the module printed a parse message
    std::u16string reason;   // why it failed; the parse message when parseError
};

// The loaded module. Throws Failure(module) when it cannot be loaded.
class Module {
public:
    Module();
    qexml3::Ref<qedk::IXMLTree3> NewTree() const;

private:
    qexml3::Module module_;
};

// One document loaded from a file.
class Document {
public:
    // Throws Failure(load) when the file does not load.
    Document(const Module &module, std::u16string file);

    // Loads `file` into `tree` and tells what happened; the module's parse
    // message is caught instead of reaching standard output.
    static LoadOutcome Load(qedk::IXMLTree3 &tree, const std::u16string &file);

    qedk::IXMLTree3 &tree() const { return *tree_.get(); }
    const std::u16string &file() const { return file_; }

    // The node at a backslash path below the document node (the document
    // node itself for the empty path). With `create`, missing elements are
    // made. Throws Failure(notFound) when there is no such element.
    qedk::NodeHandle Find(const std::u16string &path, bool create = false) const;
    // As Find, but the path must name an element: throws Failure(usage) for
    // the empty path, which names the document itself.
    qedk::NodeHandle FindElement(const std::u16string &path, bool create = false) const;

    // The markup text of a node and its subtree, as the module exports it.
    std::u16string XmlText(qedk::NodeHandle node = nullptr) const;

    // The document saved and loaded again, as a later load of the saved file
    // will see it. Throws Failure(save), naming `target`, when the saved
    // document would not load.
    qexml3::Ref<qedk::IXMLTree3> Reloaded(const std::u16string &target) const;

    // Saves to `target`. Throws Failure(save) when the save fails.
    void Save(const std::u16string &target) const;

private:
    const Module &module_;
    std::u16string file_;
    qexml3::Ref<qedk::IXMLTree3> tree_;
};

// 'text', quoted for a message.
std::u16string Quoted(const std::u16string &text);

} // namespace qexml::tool
