#include "document.hpp"

#include "system.hpp"
#include "unicode.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace qexml::tool {

namespace {

// Why a file that the module did not load could not be read, in the words
// of common tools; empty when it can be read.
std::u16string ReadProblem(const std::u16string &file) {
    namespace fs = std::filesystem;
    const fs::path path(file);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found)
        return u"No such file or directory";
    if (error)
        return Utf8ToUtf16(error.message());
    if (status.type() == fs::file_type::directory)
        return u"Is a directory";
    if (status.type() != fs::file_type::regular)
        return u"Not a regular file";
    if (!std::ifstream(path, std::ios::binary).is_open())
        return u"Permission denied";
    if (fs::file_size(path, error) == 0 && !error)
        return u"Empty file";
    return {};
}

} // namespace

std::u16string Quoted(const std::u16string &text) { return u"'" + text + u"'"; }

Module::Module() : module_(ModuleFileName()) {
    if (!module_.ok())
        throw Failure{ExitCode::module, u"cannot load the qexml3 module (" + Utf8ToUtf16(ModuleFileName()) + u")"};
}

qexml3::Ref<qedk::IXMLTree3> Module::NewTree() const { return module_.NewTree(); }

Document::Document(const Module &module, std::u16string file)
    : module_(module), file_(std::move(file)), tree_(module.NewTree()) {
    const LoadOutcome outcome = Load(*tree_.get(), file_);
    if (!outcome.loaded)
        throw Failure{ExitCode::load, file_ + u": " + outcome.reason};
}

LoadOutcome Document::Load(qedk::IXMLTree3 &tree, const std::u16string &file) {
    LoadOutcome outcome;
    StdoutCapture capture;
    outcome.loaded = tree.LoadFromFile(file.c_str()) == 1;
    const std::string printed = capture.stop();
    if (outcome.loaded)
        return outcome;
    if (!printed.empty()) {
        outcome.parseError = true;
        outcome.reason = Utf8ToUtf16(printed);
        return outcome;
    }
    outcome.reason = ReadProblem(file);
    if (outcome.reason.empty())
        outcome.reason = u"No markup: the file holds no '<'";
    return outcome;
}

qedk::NodeHandle Document::Find(const std::u16string &path, bool create) const {
    qedk::NodeHandle node = tree_->FindNodeByPath(nullptr, path.c_str(), create ? 1 : 0);
    if (node == nullptr)
        throw Failure{ExitCode::notFound, file_ + u": no element at path " + Quoted(path)};
    return node;
}

qedk::NodeHandle Document::FindElement(const std::u16string &path, bool create) const {
    qedk::NodeHandle node = Find(path, create);
    if (node == tree_->GetDocumentNode())
        throw Failure{ExitCode::usage, u"the path names the document itself; give the path of an element"};
    return node;
}

std::u16string Document::XmlText(qedk::NodeHandle node) const {
    // Ask for the size, then fetch; the text includes its terminator.
    std::u16string text;
    int32_t needed = tree_->GetXmlText(node, nullptr, 0, nullptr);
    while (needed > 0) {
        text.assign(static_cast<std::size_t>(needed), u'\0');
        needed = tree_->GetXmlText(node, text.data(), static_cast<int32_t>(text.size()), nullptr);
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

qexml3::Ref<qedk::IXMLTree3> Document::Reloaded(const std::u16string &target) const {
    // A scratch copy takes the road of the real file: the same encoding on
    // the way out and the same decoding on the way in. It lives in a folder
    // of its own, since saving follows a symbolic link that it finds.
    namespace fs = std::filesystem;
    const std::u16string folder = MakePrivateFolder();
    if (folder.empty())
        throw Failure{ExitCode::save, target + u": not saved: cannot make a folder for a scratch copy to check it"};
    const std::u16string scratch = (fs::path(folder) / "copy.xml").u16string();
    const bool saved = tree_->SaveToFile(scratch.c_str()) == 1;
    qexml3::Ref<qedk::IXMLTree3> again = module_.NewTree();
    const LoadOutcome outcome = saved ? Load(*again.get(), scratch) : LoadOutcome{};
    std::error_code error;
    fs::remove_all(fs::path(folder), error);
    if (!saved)
        throw Failure{ExitCode::save, target + u": not saved: cannot write a scratch copy to check it in " + folder};
    if (!outcome.loaded)
        throw Failure{ExitCode::save,
                      target + u": not saved: the edited document would not load again (" + outcome.reason + u")"};
    return again;
}

void Document::Save(const std::u16string &target) const {
    if (tree_->SaveToFile(target.c_str()) != 1)
        throw Failure{ExitCode::save, target + u": cannot save (does its folder exist, and may it be written?)"};
}

} // namespace qexml::tool
