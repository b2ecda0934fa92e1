/*
 * Turns the text of a path into a Query, from either of two notations: the module form, with steps
 * separated by backslashes, or a subset of XPath. ParseQuery() scans for the marks of each,
 * refuses a mixture with a suggested spelling, and hands the path to ParsePath() or to Parser.
 * Parser descends through the grammar without backtracking, looking at the one current token that
 * its Lexer holds and calling next() to move on. What the subset lacks ends in a thrown usage
 * Failure. ParseNewElement() uses the same Parser to read the name and attributes of an element to
 * be made.
 */
#include "query_path.hpp"

#include "document.hpp"
#include "unicode.hpp"

#include <algorithm>
#include <utility>

namespace qexml3::tool {

// Refuse() ends its messages with this text, so it has to change together with what Parser
// accepts.
const std::u16string_view XPathSubset =
    u"location paths from the top (/a/b) or relative to it (a/b) of element names and '*', separated by '/' or "
    u"'//', with the predicates [n], [@a], [@a='v'], [c] and [c='v'] (c a child or a child path c/d), and a last "
    u"step @attr or text()";

namespace {

// Characters of XPath syntax that no XML name holds and that the module
// form never used: a path with one of them, outside a quoted value, is XPath.
constexpr std::u16string_view XPathOnly = u"/@*'\"()=|";

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Characters that end a name in XPath.
bool EndsName(char16_t c) {
    // ':', '.' and '-' are not among these, so x:item stays one name, and ".." or "child::a"
    // reaches the checks at the end of Lexer::next() in one piece.
    return IsSpace(c) || std::u16string_view(u"/[]@*='\"()|,!<>$\\+").find(c) != std::u16string_view::npos;
}

// ASCII digits only, which the arithmetic with u'0' in ReadPredicate() depends on.
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

[[noreturn]] void Refuse(const std::u16string &path, const std::u16string &what) {
    throw Failure{ExitCode::usage, u"PATH " + Quoted(path) + u": " + what +
                                       u" is outside the XPath subset that qexml reads: " +
                                       std::u16string(XPathSubset)};
}

enum class Token {
    end,
    slash,
    doubleSlash,
    open,
    close,
    at,
    star,
    equals,
    openParen,
    closeParen,
    literal,
    number,
    name
};

// The tokens of an XPath, white space between them skipped.
class Lexer {
public:
    // Reads the first token at once, so construction can already throw. The path is held by
    // reference and must outlive the lexer.
    explicit Lexer(const std::u16string &path) : path_(path) { next(); }

    Token kind() const { return kind_; }
    // Filled for literals (without their quotes), numbers and names; empty for punctuation and at
    // the end. The next call of next() overwrites it, so callers copy it first.
    const std::u16string &value() const { return value_; }
    // The token as written, for messages.
    std::u16string written() const { return path_.substr(start_, end_ - start_); }
    // The character directly after the token, white space not skipped: it tells "text(" from an
    // element named text. Zero at the end of the path.
    char16_t following() const { return end_ < path_.size() ? path_[end_] : u'\0'; }

    // Moves on from the end of the current token. Once the end is reached, further calls yield
    // Token::end again.
    void next() {
        std::size_t at = end_;
        while (at < path_.size() && IsSpace(path_[at]))
            ++at;
        start_ = at;
        value_.clear();
        if (at == path_.size()) {
            kind_ = Token::end;
            end_ = at;
            return;
        }
        const char16_t c = path_[at];
        end_ = at + 1;
        // The tokens of one character, and "//".
        constexpr std::pair<char16_t, Token> Punctuation[] = {
            {u'/', Token::slash}, {u'[', Token::open},   {u']', Token::close},     {u'@', Token::at},
            {u'*', Token::star},  {u'=', Token::equals}, {u'(', Token::openParen}, {u')', Token::closeParen}};
        for (const auto &[character, kind] : Punctuation) {
            if (c != character)
                continue;
            kind_ = kind;
            // Only adjacent slashes make "//"; "/ /" gives two single ones, which Parser refuses.
            if (kind == Token::slash && end_ < path_.size() && path_[end_] == u'/') {
                kind_ = Token::doubleSlash;
                ++end_;
            }
            return;
        }
        if (c == u'\'' || c == u'"') {
            // Only the same quote character closes the value, so "it's" can stand in double
            // quotes. There is no escape, and '' is a valid empty value.
            const std::size_t close = path_.find(c, end_);
            if (close == std::u16string::npos) {
                // Stretches the token to the end of the path so that written() shows the whole
                // unclosed value.
                end_ = path_.size();
                Refuse(path_, u"the quoted value " + written() + u" without its closing quote");
            }
            value_ = path_.substr(end_, close - end_);
            end_ = close + 1;
            kind_ = Token::literal;
            return;
        }
        if (EndsName(c)) {
            // "!=", "<", "|" and the like: take what follows up to a name.
            while (end_ < path_.size() && EndsName(path_[end_]) && !IsSpace(path_[end_]) &&
                   std::u16string_view(u"[]/@'\"").find(path_[end_]) == std::u16string_view::npos)
                ++end_;
            Refuse(path_, Quoted(written()));
        }
        while (end_ < path_.size() && !EndsName(path_[end_]))
            ++end_;
        value_ = written();
        // The value holds at least the character c, so all_of() cannot succeed on nothing, and
        // value_[0] and back() below exist.
        if (std::all_of(value_.begin(), value_.end(), IsDigit)) {
            kind_ = Token::number;
            return;
        }
        kind_ = Token::name;
        const std::size_t axis = value_.find(u"::");
        if (axis != std::u16string::npos)
            Refuse(path_, u"the axis " + Quoted(value_.substr(0, axis + 2)));
        if (value_[0] == u'.')
            Refuse(path_, Quoted(value_));
        // Refuses words such as "2nd", "-a" and "x:". Words of digits alone have already left as
        // numbers.
        if (IsDigit(value_[0]) || value_[0] == u'-' || value_.back() == u':')
            Refuse(path_, Quoted(value_) + u", which is not a name,");
    }

private:
    const std::u16string &path_;
    Token kind_ = Token::end;
    std::u16string value_;
    std::size_t start_ = 0, end_ = 0;
};

// Each reading method starts with the current token as the first of its construct and leaves the
// first token after it as the current one.
class Parser {
public:
    explicit Parser(const std::u16string &path) : path_(path), lexer_(path) {}

    // `descendants` carries the separator just read over to the step after it: /a//b[2] gives a
    // step a without it, then a step b with it and the position 2.
    Query Path() {
        Query query;
        bool descendants = false;
        if (lexer_.kind() == Token::slash) {
            query.absolute = true;
            lexer_.next();
            if (lexer_.kind() == Token::end)
                return query; // "/": the document itself
        } else if (lexer_.kind() == Token::doubleSlash) {
            query.absolute = true;
            descendants = true;
            lexer_.next();
        }
        for (;;) {
            // An attribute adds no step of its own: /a/@id has the single step a and the attribute
            // id, and it must end the path.
            if (lexer_.kind() == Token::at) {
                lexer_.next();
                query.attribute = Name(u"an attribute name after '@'");
                query.target = QueryTarget::attribute;
                AnyElement(query, descendants);
                LastStep(u"a step after @" + query.attribute);
                return query;
            }
            // Without a "(" directly behind it, text is an ordinary element name. The two next()
            // calls pass the word and the parenthesis.
            if (lexer_.kind() == Token::name && lexer_.value() == u"text" && lexer_.following() == u'(') {
                lexer_.next();
                lexer_.next();
                Expect(Token::closeParen, u"')' after 'text('");
                AnyElement(query, descendants);
                query.target = QueryTarget::text;
                LastStep(u"a step after text()");
                return query;
            }
            QueryStep step;
            step.descendants = descendants;
            // For '*' the step's name stays unset, as in AnyElement().
            if (lexer_.kind() == Token::star)
                lexer_.next();
            else
                step.name = Name(u"an element name or '*'");
            // Predicates are kept in the order written, so a[@x][2] and a[2][@x] remain distinct.
            while (lexer_.kind() == Token::open)
                step.predicates.push_back(ReadPredicate());
            query.steps.push_back(std::move(step));
            if (lexer_.kind() == Token::end)
                return query;
            if (lexer_.kind() != Token::slash && lexer_.kind() != Token::doubleSlash)
                Refuse(path_, Quoted(lexer_.written()) + u" after a step");
            descendants = lexer_.kind() == Token::doubleSlash;
            lexer_.next();
            if (lexer_.kind() == Token::end)
                Refuse(path_, u"a path that ends in '/'");
        }
    }

    // Reads a name and any number of [@a='v'], in order: item[@id='7'][@lang='en'] gives item with
    // id 7 and lang en. Here the brackets state what to create, so a value is required and
    // positions or child names are refused.
    NewElement Element() {
        NewElement element;
        element.name = Name(u"an element name");
        while (lexer_.kind() == Token::open) {
            lexer_.next();
            if (lexer_.kind() != Token::at)
                Refuse(path_, Quoted(lexer_.written()) + u" in the name of a new element, which takes [@a='v'] only,");
            lexer_.next();
            std::u16string attribute = Name(u"an attribute name after '@'");
            Expect(Token::equals, u"'=' and the value of the new element's attribute");
            if (lexer_.kind() != Token::literal)
                Refuse(path_, Quoted(lexer_.written()) + u" where a quoted value belongs");
            element.attributes.emplace_back(std::move(attribute), lexer_.value());
            lexer_.next();
            Expect(Token::close, u"']'");
        }
        if (lexer_.kind() != Token::end)
            Refuse(path_, Quoted(lexer_.written()) + u" in the name of a new element");
        return element;
    }

private:
    // "//@a" and "//text()" take the attribute or text of every element
    // below: the step "//*" before them.
    static void AnyElement(Query &query, bool descendants) {
        // After a single '/' nothing is added, since the attribute or text belongs to the steps
        // already read.
        if (descendants) {
            QueryStep any;
            any.descendants = true;
            query.steps.push_back(std::move(any));
        }
    }

    std::u16string Name(const std::u16string &expected) {
        if (lexer_.kind() != Token::name)
            Refuse(path_, Found() + u" where " + expected + u" belongs");
        std::u16string name = lexer_.value();
        // Has to come before next(), which would move following() past the "(". This also refuses
        // text() inside a predicate.
        if (lexer_.following() == u'(')
            Refuse(path_, u"the function '" + name + u"()'");
        lexer_.next();
        return name;
    }

    std::u16string Found() const {
        // At the end written() is empty, so the message needs words instead.
        return lexer_.kind() == Token::end ? u"the end of the path" : Quoted(lexer_.written());
    }

    void Expect(Token kind, const std::u16string &expected) {
        if (lexer_.kind() != kind)
            Refuse(path_, Found() + u" where " + expected + u" belongs");
        lexer_.next();
    }

    void LastStep(const std::u16string &what) {
        if (lexer_.kind() != Token::end)
            Refuse(path_, what + u" (" + Found() + u")");
    }

    Predicate ReadPredicate() {
        Predicate predicate;
        lexer_.next(); // "["
        if (lexer_.kind() == Token::number) {
            const std::u16string digits = lexer_.value();
            std::size_t position = 0;
            for (char16_t c : digits)
                position = position * 10 + static_cast<std::size_t>(c - u'0');
            // The length is checked after the loop, which is harmless because unsigned arithmetic
            // wraps and such a result is thrown away. Nine digits reach at most 999999999, which
            // fits 32 bits; leading zeros count towards the nine, and [007] is 7.
            if (digits.size() > 9 || position == 0)
                throw Failure{ExitCode::usage, u"PATH " + Quoted(path_) + u": the index [" + digits +
                                                   u"] must be a number of 1 or more (the first element is [1])"};
            predicate.position = position;
            lexer_.next();
        } else if (lexer_.kind() == Token::at) {
            lexer_.next();
            predicate.kind = Predicate::Kind::hasAttribute;
            predicate.attribute = Name(u"an attribute name after '@'");
            // The kind set above covers [@a]; it changes only when Value() has read "= 'v'".
            if (Value(predicate.value))
                predicate.kind = Predicate::Kind::attributeIs;
        } else if (lexer_.kind() == Token::name) {
            predicate.kind = Predicate::Kind::hasChild;
            predicate.children.push_back(Name(u"a child name"));
            // [c/d='v'] collects the children c and d and the value v. A "//" is another token, so
            // it ends this loop and is refused at the "]" check.
            while (lexer_.kind() == Token::slash) {
                lexer_.next();
                predicate.children.push_back(Name(u"a child name after '/'"));
            }
            if (Value(predicate.value))
                predicate.kind = Predicate::Kind::childTextIs;
        } else {
            Refuse(path_, Found() + u" in a predicate");
        }
        Expect(Token::close, u"']'");
        return predicate;
    }

    // "= 'v'": true, and the value read; nothing: false.
    bool Value(std::u16string &value) {
        // The result, not the string, tells [@a=''] from [@a]: both leave the value empty.
        if (lexer_.kind() != Token::equals)
            return false;
        lexer_.next();
        if (lexer_.kind() != Token::literal)
            Refuse(path_, Found() + u" where a quoted value belongs");
        value = lexer_.value();
        lexer_.next();
        return true;
    }

    const std::u16string &path_;
    Lexer lexer_;
};

// Where the path holds a backslash and where XPath syntax, quoted values left out.
struct Marks {
    bool backslash = false;
    bool xpath = false;
};

// Skipping quoted values lets [@p='C:\x'] count as XPath alone, although it holds a backslash.
Marks MarksOf(const std::u16string &path) {
    Marks marks;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char16_t c = path[i];
        if (c == u'\\')
            marks.backslash = true;
        if (XPathOnly.find(c) != std::u16string_view::npos)
            marks.xpath = true;
        // A single ':' is no mark, since it belongs to prefixed names such as x:item.
        if (c == u':' && i + 1 < path.size() && path[i + 1] == u':')
            marks.xpath = true; // an axis
        if (c == u'\'' || c == u'"') {
            const std::size_t close = path.find(c, i + 1);
            // The loop's ++i then steps past the closing quote. Without one, i is already at the
            // end and the scan stops; Lexer reports the open quote.
            i = close == std::u16string::npos ? path.size() : close;
        }
    }
    // "." and "..", the context and its parent, are no names either.
    if (path == u"." || path == u"..")
        marks.xpath = true;
    return marks;
}

// A name with at most a trailing [digits], which both forms read alike.
bool IsPlainStep(const std::u16string &path) {
    // For item[12], `end` starts at 8 and `open` is 4; the characters at 5 and 6 are digits, so
    // only "item" is left to check. An empty path passes as well.
    std::size_t end = path.size();
    if (end > 0 && path[end - 1] == u']') {
        const std::size_t open = path.rfind(u'[');
        if (open == std::u16string::npos || open + 2 == end)
            return false; // no "[", or "[]"
        for (std::size_t i = open + 1; i + 1 < end; ++i)
            if (!IsDigit(path[i]))
                return false;
        end = open;
    }
    // A bracket left in the name means more than one predicate: a[1][2] fails here and goes to
    // Parser.
    return std::none_of(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(end),
                        [](char16_t c) { return c == u'[' || c == u']'; });
}

std::u16string Replaced(std::u16string text, char16_t from, char16_t to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

} // namespace

Query ParseQuery(const std::u16string &path) {
    const Marks marks = MarksOf(path);
    if (marks.backslash && marks.xpath) {
        std::u16string hint = u"PATH " + Quoted(path) +
                              u" mixes the module form, whose steps are separated by backslashes, with XPath: write ";
        std::u16string names = Replaced(path, u'/', u'\\');
        // The suggested module form starts with a name: /a\b becomes a\b, beside the XPath form
        // /a/b.
        names.erase(0, names.find_first_not_of(u'\\'));
        // Changing separators cannot express the rest of XPath in the module form, so a\b/@id gets
        // only the suggestion /a/b/@id.
        if (names.find_first_of(u"@*'\"()=|") == std::u16string::npos)
            hint += Quoted(names) + u" or ";
        std::u16string xpath = Replaced(path, u'\\', u'/');
        if (xpath.empty() || xpath[0] != u'/')
            xpath = u'/' + xpath; // (insert(0, ...) trips a false -Wrestrict of g++ 12 at -O3)
        throw Failure{ExitCode::usage, hint + Quoted(xpath)};
    }
    Query query;
    // A path without marks goes to ParsePath() only when it is plain: item[3] does, while a[b], a
    // test for a child, goes to Parser.
    if (marks.backslash || (!marks.xpath && IsPlainStep(path))) {
        query.moduleForm = true;
        query.moduleSteps = ParsePath(path);
        for (const PathStep &step : query.moduleSteps) {
            // Each module step also becomes a query step with its index as a position predicate,
            // so `steps` is filled for both notations.
            QueryStep converted;
            converted.name = step.name;
            Predicate position;
            position.position = step.index;
            converted.predicates.push_back(position);
            query.steps.push_back(std::move(converted));
        }
        return query;
    }
    return Parser(path).Path();
}

// The text skips MarksOf(), so a backslash is no separator here: Lexer refuses a\b.
NewElement ParseNewElement(const std::u16string &text) { return Parser(text).Element(); }

} // namespace qexml3::tool
