// The benchmark's harness: the documents, the cases that each subject (the
// module, its peers, the physical references) contributes, repeated timing,
// heap measurement and the table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qexml3::bench {

// One document in one encoding, as the generator wrote it.
struct Document {
    std::string name;     // "records", "text", "config", "prose-latin", "prose-cyrillic", "prose-cjk"
    std::string encoding; // "utf8", "utf16", "ansi"
    std::string path;     // as the C runtime opens it
    std::u16string widePath;
    std::vector<char> bytes; // the file's bytes
    std::u16string text;     // its characters as UTF-16, from the first "<"
    bool small = false;      // measured per operation, many times
};

// What a row's figure is compared with: the pugixml row of the same kind.
enum class Kind {
    physical,
    transcode,
    loadFile,
    loadFresh,
    loadMemory,
    saveFile,
    saveString,
    navigate,
    byName,
    lookup,
    objects
};

const char *KindName(Kind kind);

// The state of memory that a load meets, each measured on both sides: the
// same tree (pugixml document) loaded again, whose memory is still mapped; a
// new one in a process whose heap kept what the one before freed; a new one
// after the heap gave its free memory back to the system, so that the load
// pays the page faults of fresh memory; and the first load of a new process.
enum class LoadState { steady, warm, givenBack, fresh };
constexpr LoadState kLoadStates[] = {LoadState::steady, LoadState::warm, LoadState::givenBack, LoadState::fresh};

// The name of a row of `name` in `state`, with `holder` the object that the
// load fills ("tree", "document"): "X (same tree again)", "X (new tree)",
// "X (text, fresh process)" for "X (text)".
std::string InState(const std::string &name, LoadState state, const char *holder);

// One measured operation. `prepare` and `finish` run untimed around each
// sample; `run` is timed, `inner` times per sample. `run` gives false when
// the operation failed, which the table shows instead of a figure.
struct Case {
    Kind kind = Kind::physical;
    std::string subject;
    bool reference = false;    // pugixml's row for this kind
    std::string versus;        // the row that "x pugixml" compares with, when not the reference
    double bytes = 0;          // input bytes per operation, for MB/s (0: operations/s)
    bool heap = false;         // also measure heap held and peak over prepare + run
    bool single = false;       // one run per sample even on a small document: each run needs its prepare
    bool fresh = false;        // each sample runs prepare and run in a new process (a fork), timed there
    bool keepFreeHeap = false; // the heap keeps its free memory before each sample rather than giving it back
    std::function<void()> prepare = [] {};
    // Sets the sample flags of a load in `state`, and names the row for it.
    void setState(LoadState state, const char *holder);
    std::function<bool()> run;
    std::function<void()> finish = [] {};
};

// Subjects add their cases for one document. A subject keeps its state in
// shared_ptr's captured by the cases; `Cleanup` runs when the document is done.
struct CaseList {
    std::vector<Case> cases;
    std::vector<std::function<void()>> cleanup;
    void add(Case c) { cases.push_back(std::move(c)); }
};

void AddPhysicalCases(const Document &doc, const std::string &outFolder, CaseList &list);
void AddModuleCases(const Document &doc, const std::string &outFolder, CaseList &list);
void AddPugixmlCases(const Document &doc, const std::string &outFolder, CaseList &list);
void AddRapidxmlCases(const Document &doc, CaseList &list);
void AddTinyxml2Cases(const Document &doc, const std::string &outFolder, CaseList &list);
void AddLibxml2Cases(const Document &doc, const std::string &outFolder, CaseList &list);
// The module's code-page conversions alone, on the document's characters.
void AddTranscodeCases(const Document &doc, CaseList &list);

// The module's load of `text` from a string into one tree, with the read
// options `flags`, for cases made of generated text.
void AddModuleStringLoadCase(const std::string &subject, std::shared_ptr<const std::u16string> text, uint32_t flags,
                             CaseList &list);

// Cases that do not depend on a document: making and releasing objects.
void AddObjectCases(CaseList &list);
void AddPugixmlObjectCases(CaseList &list);

// Loads the module from the folder of the running program; false when it
// cannot be loaded.
bool LoadModule(const std::string &programPath);
void UnloadModule();

// Text helpers shared by the subjects.
std::u16string Widen(const std::string &utf8);
std::string JoinPath(const std::string &folder, const std::string &file);

// For the prose documents in UTF-8, the path of a copy in `outFolder`,
// written on first use, whose line ends are LF as in the document or (with
// `crlf`) CR LF, so that a load's line-end normalisation is measured apart:
// two files written alike that differ only there. Empty for the other
// documents, or when it cannot be written.
std::string LineEndCopy(const Document &doc, const std::string &outFolder, bool crlf);

} // namespace qexml3::bench
