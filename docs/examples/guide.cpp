// The tasks of docs/guide.md in order: load, walk, edit, save, errors,
// options, text and threads. Each block of the guide is a piece of this file.
#include <qexml3/module.hpp>

#include "expect.hpp"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Walk: every child element of `parent`, in order.
void PrintTitles(qedk::IXMLTree3 *tree, qedk::NodeHandle library) {
    for (qedk::NodeHandle book = tree->GetFirstChildElement(library, u"book"); book != nullptr;
         book = tree->GetNextSiblingElement(book, u"book")) {
        qedk::NodeHandle title = tree->GetFirstChildElement(book, u"title");
        std::printf("%s: %s\n", qexml3::ToUtf8(tree->GetAttributeValue(book, u"id")).c_str(),
                    qexml3::ToUtf8(tree->GetNodeText(title)).c_str());
    }
}

} // namespace

int main() {
    const std::string file = "guide_library.xml";
    {
        std::FILE *out = std::fopen(file.c_str(), "wb");
        EXPECT(out != nullptr);
        std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!-- the catalogue -->\n"
                   "<library><book id=\"b1\"><title>War and Peace</title></book>"
                   "<book id=\"b2\"><title>Don Quijote</title></book><note>AT&amp;T &lt;3</note></library>\n",
                   out);
        std::fclose(out);
    }

    // -- load
    qexml3::Module module;
    if (!module.ok()) {
        std::fprintf(stderr, "%s\n", module.error().c_str());
        return 1;
    }
    qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
    // Keep the comments, or the save below drops them.
    qexml3::Query<qedk::IXMLTreeOptions>(tree)->SetReadOptions(QEXML3_KEEP_COMMENTS);
    const qexml3::LoadResult loaded = qexml3::LoadFile(tree, file); // a UTF-8 path
    if (!loaded) {
        std::fprintf(stderr, "%s:%d:%d: %s\n", file.c_str(), loaded.line, loaded.column, loaded.message.c_str());
        return 1;
    }

    // -- walk
    qedk::NodeHandle library = tree->FindNodeByPath(nullptr, u"library", 0);
    PrintTitles(tree.get(), library);
    // The second book: module paths name the first match only, so step on.
    qedk::NodeHandle second = tree->GetNextSiblingElement(tree->FindNodeByPath(library, u"book", 0), u"book");
    EXPECT(qexml3::ToUtf8(tree->GetAttributeValue(second, u"id")) == "b2");
    EXPECT(tree->GetChildElementCount(library, u"book") == 2);

    // -- edit
    qedk::NodeHandle book = tree->AppendChildElement(library, u"book");
    tree->SetAttributeValue(book, u"id", u"b3");
    tree->SetNodeText(tree->AppendChildElement(book, u"title"), qexml3::ToUtf16("Genji monogatari").c_str());
    tree->SetAttributeInt(second, u"year", 1605);
    tree->DeleteNode(tree->FindNodeByPath(library, u"book", 0)); // the first book
    EXPECT(tree->GetChildElementCount(library, u"book") == 2);

    // -- save
    if (tree->SaveToFile(qexml3::ToUtf16(file).c_str()) != 1)
        std::fprintf(stderr, "%s: not saved\n", file.c_str());

    qexml3::Ref<qedk::IXMLTree3> check = module.NewTree();
    qexml3::Query<qedk::IXMLTreeOptions>(check)->SetReadOptions(QEXML3_KEEP_COMMENTS);
    EXPECT(qexml3::LoadFile(check, file));
    EXPECT(qexml3::ToUtf8(qexml3::MarkupOf(check, nullptr)).find("<!-- the catalogue -->") != std::string::npos);
    EXPECT(check->GetAttributeInt(check->FindNodeByPath(nullptr, u"library\\book", 0), u"year") == 1605);

    // -- errors
    const qexml3::LoadResult bad = qexml3::LoadText(check, u"<library>\n  <book id=b1/>\n</library>");
    EXPECT(!bad);
    std::printf("line %d, column %d: %s\n", bad.line, bad.column, bad.message.c_str());
    EXPECT(bad.line == 2 && bad.column == 12);
    // Refusals answer 0 or null and print nothing.
    EXPECT(check->GetAttributeValue(check->GetDocumentNode(), u"id") == nullptr);
    EXPECT(check->SetNodeText(nullptr, u"x") == 0);

    // -- options
    qexml3::Ref<qedk::IXMLTreeOptions> options = qexml3::Query<qedk::IXMLTreeOptions>(check);
    EXPECT(options->SetReadOptions(QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS |
                                   QEXML3_STRICT) == 1);
    EXPECT(!qexml3::LoadText(check, u"<a><b></c></a>")); // strict: the end tag does not match
    EXPECT(options->SetReadOptions(options->GetReadOptions() & ~QEXML3_STRICT) == 1);
    EXPECT(qexml3::LoadText(check, u"<a><b></c></a>"));

    // -- text
    qedk::NodeHandle note = tree->FindNodeByPath(library, u"note", 0);
    // Text and values are answered as the file wrote them: references stay.
    EXPECT(qexml3::ToUtf8(tree->GetNodeText(note)) == "AT&amp;T &lt;3");
    // A bare & or < is escaped when the text is printed or saved.
    EXPECT(tree->SetNodeText(note, u"Fish & Chips") == 1);
    EXPECT(qexml3::MarkupOf(tree, note) == u"<note>Fish &amp; Chips</note>\r\n");
    // The text table reads and writes the characters that the markup means.
    qexml3::Ref<qedk::IXMLTreeText> text = qexml3::Query<qedk::IXMLTreeText>(tree);
    EXPECT(text->SetNodeTextEscaped(note, u"AT&T <3") == 1);
    EXPECT(qexml3::ToUtf8(tree->GetNodeText(note)) == "AT&amp;T &lt;3");
    std::u16string plain;
    EXPECT(qexml3::UnescapedText(text, note, plain) && plain == u"AT&T <3");

    // -- threads
    // One tree per thread: trees share nothing that changes.
    std::vector<std::thread> workers;
    std::vector<int32_t> counts(4, 0);
    for (std::size_t i = 0; i < counts.size(); ++i)
        workers.emplace_back([&module, &file, &counts, i] {
            qexml3::Ref<qedk::IXMLTree3> own = module.NewTree();
            if (qexml3::LoadFile(own, file))
                counts[i] = own->GetChildElementCount(own->FindNodeByPath(nullptr, u"library", 0), u"book");
        });
    for (std::thread &worker : workers)
        worker.join();
    for (int32_t count : counts)
        EXPECT(count == 2);

    std::remove(file.c_str());
    return 0;
}
