// The tool's PATH reader: which form a path is read in, the steps that it
// gives, and the paths that it refuses with their messages.
#include "tools/qexml/document.hpp"
#include "tools/qexml/query_path.hpp"
#include "tools/qexml/unicode.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qexml3::tool;

// Turns the tool's UTF-16 into bytes that can be compared with plain literals and printed in a
// failure message.
std::string Utf8(const std::u16string &text) { return Utf16ToUtf8(text); }

// A query written out: "module a#1 b#2", or the XPath's steps as
// "/name[predicates]" ("//" after "//", "*" for any element), then the target.
std::string Described(const Query &query) {
    std::string text;
    if (query.moduleForm) {
        text = "module";
        // The C++ literal "catalog\\book[2]\\title" has single backslashes and gives "module
        // catalog#1 book#2 title#1": a step written without an index has index 1. An empty path
        // has no steps and leaves just "module".
        for (const PathStep &step : query.moduleSteps)
            text += " " + Utf8(step.name) + "#" + std::to_string(step.index);
        return text;
    }
    // The space stays even when no step follows. Thus "/" gives "abs ", and "@id" gives "rel  @id"
    // with two spaces, the second from the target.
    text = query.absolute ? "abs " : "rel ";
    for (const QueryStep &step : query.steps) {
        text += step.descendants ? "//" : "/";
        text += step.name.empty() ? "*" : Utf8(step.name);
        for (const Predicate &predicate : step.predicates) {
            std::string children;
            // The separator goes before every name but the first, so configItem and name become
            // "configItem/name".
            for (const std::u16string &child : predicate.children)
                children += (children.empty() ? "" : "/") + Utf8(child);
            // There is no default: a kind without a case here would vanish from the text, and a
            // test could not see it.
            switch (predicate.kind) {
            case Predicate::Kind::position:
                text += "[" + std::to_string(predicate.position) + "]";
                break;
            case Predicate::Kind::hasAttribute:
                text += "[@" + Utf8(predicate.attribute) + "]";
                break;
            case Predicate::Kind::attributeIs:
                // Single quotes are written whichever quotes the path used, so [@id="it's"] comes
                // out as [@id='it's']. The text is for comparison, not for parsing again.
                text += "[@" + Utf8(predicate.attribute) + "='" + Utf8(predicate.value) + "']";
                break;
            case Predicate::Kind::hasChild:
                text += "[" + children + "]";
                break;
            case Predicate::Kind::childTextIs:
                text += "[" + children + "='" + Utf8(predicate.value) + "']";
                break;
            }
        }
    }
    // Other targets add nothing, so a path that ends in an element shows just its steps.
    if (query.target == QueryTarget::attribute)
        text += " @" + Utf8(query.attribute);
    if (query.target == QueryTarget::text)
        text += " text()";
    return text;
}

struct Case {
    const char *path;
    const char *read; // Described(query), or for a refusal a part of its message
    bool refused = false;
};

// Returns the description of an accepted path or the message of a refused one; refused tells
// which. Every refusal must also carry the usage exit code. Exceptions other than Failure pass
// through and fail the test.
std::string Outcome(const char *path, bool &refused) {
    refused = false;
    try {
        return Described(ParseQuery(Utf8ToUtf16(path)));
    } catch (const Failure &failure) {
        refused = true;
        EXPECT_EQ(failure.code, ExitCode::usage) << path;
        return Utf8(failure.message);
    }
}

TEST(QueryPath, ReadsEachFormAsItsSteps) {
    // The accepted rows fix the choice of form as well: "book[3]" stays in the module form, while
    // a '/', '*' or '@' leads to XPath. An index of 0 is refused in both forms, with a message of
    // its own in each.
    const Case cases[] = {
        // The module form, as it always was read; a single name is the same in both.
        {"", "module"},
        {"catalog", "module catalog#1"},
        {"catalog\\book[2]\\title", "module catalog#1 book#2 title#1"},
        {"catalog\\", "module catalog#1"},
        {"book[3]", "module book#3"},
        {"bad name", "module bad name#1"},
        // XPath: absolute and relative paths, "//", "*", predicates.
        {"/", "abs "},
        {"/catalog/book", "abs /catalog/book"},
        {"catalog/book", "rel /catalog/book"},
        {"//family", "abs //family"},
        {"/a//b/*", "abs /a//b/*"},
        {"*", "rel /*"},
        {"/a/b[2]", "abs /a/b[2]"},
        {"//book[@id]", "abs //book[@id]"},
        {"//book[@id='b2']", "abs //book[@id='b2']"},
        {"//book[@id=\"it's\"]", "abs //book[@id='it's']"},
        {"model[configItem/name='pc105']", "rel /model[configItem/name='pc105']"},
        {"//book[author]", "abs //book[author]"},
        {"//book[@lang='de'][2]", "abs //book[@lang='de'][2]"},
        {"/a[ @x = 'y' ] / b", "abs /a[@x='y']/b"},
        {"//a[@p='C:\\x']", "abs //a[@p='C:\\x']"},
        {"//ns:item", "abs //ns:item"},
        {"//straße[@ort='Zürich']", "abs //straße[@ort='Zürich']"},
        {"/a/b/@id", "abs /a/b @id"},
        {"//b/@id", "abs //b @id"},
        {"//@id", "abs //* @id"},
        {"/a/text()", "abs /a text()"},
        {"@id", "rel  @id"},
        // Refused, each with what is outside the subset named.
        {"//book[last()]", "the function 'last()' is outside the XPath subset", true},
        {"/a/..", "'..' is outside", true},
        {".", "'.' is outside", true},
        {"/a/./b", "'.' is outside", true},
        {"child::a", "the axis 'child::'", true},
        {"//a | //b", "'|' is outside", true},
        {"//a[@x!='1']", "'!=' is outside", true},
        {"//a[@x='1' and @y]", "'and' where ']' belongs", true},
        {"//a[position()>1]", "the function 'position()'", true},
        {"//a[@x='1]", "without its closing quote", true},
        {"//a[1.5]", "'1.5', which is not a name", true},
        {"/a/", "a path that ends in '/'", true},
        {"/a/@id/b", "a step after @id", true},
        {"/a/text()/b", "a step after text()", true},
        {"//a[@x=1]", "'1' where a quoted value belongs", true},
        {"//a[", "the end of the path in a predicate", true},
        {"/a[0]", "the index [0] must be a number of 1 or more", true},
        {"/a[1234567890]", "must be a number of 1 or more", true},
        {"book[0]", "the index in 'book[0]' must be a number of 1 or more", true},
        {"//a[text()='x']", "the function 'text()'", true},
        // Both forms in one path: refused with the path written in each.
        {"catalog\\book/title", "write 'catalog\\book\\title' or '/catalog/book/title'", true},
        {"catalog\\book[@id='b2']",
         "mixes the module form, whose steps are separated by backslashes, with XPath: "
         "write '/catalog/book[@id='b2']'",
         true},
        {"/catalog\\book", "write 'catalog\\book' or '/catalog/book'", true},
    };
    for (const Case &item : cases) {
        bool refused = false;
        const std::string outcome = Outcome(item.path, refused);
        // Checked before the text, and printed with the outcome, so that an unexpected refusal
        // shows its message. EXPECT lets the remaining rows run.
        EXPECT_EQ(refused, item.refused) << item.path << ": " << outcome;
        // A refusal needs to contain only the given part, which leaves the rest of the wording
        // free; a description has to match in full.
        if (item.refused)
            EXPECT_NE(outcome.find(item.read), std::string::npos) << item.path << ": " << outcome;
        else
            EXPECT_EQ(outcome, item.read) << item.path;
    }
}

TEST(QueryPath, RefusalsNameTheSubset) {
    bool refused = false;
    const std::string message = Outcome("//a/ancestor::b", refused);
    // Stops here if the path was accepted, since message would then hold a description.
    ASSERT_TRUE(refused);
    // Compares with the constant itself, so a new wording of the subset needs no change here.
    EXPECT_NE(message.find(Utf8(std::u16string(XPathSubset))), std::string::npos) << message;
}

// A new element is a name with attribute predicates, which become name and value pairs in the
// order written, with either kind of quote.
TEST(QueryPath, ReadsTheNameOfANewElement) {
    const NewElement plain = ParseNewElement(u"book");
    EXPECT_EQ(Utf8(plain.name), "book");
    EXPECT_TRUE(plain.attributes.empty());
    const NewElement made = ParseNewElement(u"book[@id='b4'][@lang=\"en\"]");
    EXPECT_EQ(Utf8(made.name), "book");
    // ASSERT, because the lines below index both entries.
    ASSERT_EQ(made.attributes.size(), 2u);
    EXPECT_EQ(Utf8(made.attributes[0].first), "id");
    EXPECT_EQ(Utf8(made.attributes[0].second), "b4");
    EXPECT_EQ(Utf8(made.attributes[1].first), "lang");
    EXPECT_EQ(Utf8(made.attributes[1].second), "en");
    // Refused are an empty or invalid name, a position, an attribute without a value, a path in
    // either form and a predicate left open.
    for (const char16_t *refused : {u"", u"bad name", u"book[2]", u"book[@id]", u"a/b", u"a\\b", u"book[@id='x'"}) {
        EXPECT_THROW(ParseNewElement(refused), Failure) << Utf8(refused);
    }
}

} // namespace
