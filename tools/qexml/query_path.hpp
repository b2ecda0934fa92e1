// PATH as the tool's commands read it, in one of two forms:
//
// - the module form: element names separated by backslashes, each with an
//   optional 1-based index, library\book[2]\title (see element_path.hpp);
// - a subset of XPath 1.0 location paths: /library/book[@id='b2']/title,
//   //book/@id, book[author='X'], with "//", "*", the predicates [n], [@a],
//   [@a='v'], [c] and [c='v'] (c a child path such as c/d), and a last step
//   @attr or text().
//
// A PATH made only of names, [n] indices and backslashes is the module form
// (a single name means the same in both); any other is read as XPath. A
// backslash outside a quoted value is no XPath, and none of "/@*'\"()=[]"
// is a character of an XML name, so a path that holds both is refused with
// a hint instead of being read either way.
#pragma once

#include "element_path.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qexml3::tool {

struct Predicate {
    enum class Kind {
        position,     // [n]
        hasAttribute, // [@a]
        attributeIs,  // [@a='v']
        hasChild,     // [c/d]
        childTextIs,  // [c/d='v']
    };
    Kind kind = Kind::position;
    std::size_t position = 0;             // position: from 1
    std::u16string attribute;             // hasAttribute, attributeIs
    std::vector<std::u16string> children; // hasChild, childTextIs: the child path, name by name
    std::u16string value;                 // attributeIs, childTextIs
};

struct QueryStep {
    bool descendants = false; // after "//": children of the context nodes and of all their descendants
    std::u16string name;      // empty for "*": any element
    std::vector<Predicate> predicates;
};

// What a path selects after its element steps.
enum class QueryTarget {
    elements,
    attribute, // a last step @name: the elements that have that attribute
    text,      // a last step text(): the elements that have a text
};

struct Query {
    bool moduleForm = false;
    std::vector<PathStep> moduleSteps; // the module form, as element_path reads it
    bool absolute = false;             // XPath that begins with "/"
    std::vector<QueryStep> steps;      // both forms: the element steps
    QueryTarget target = QueryTarget::elements;
    std::u16string attribute; // target attribute: its name
};

// Reads PATH. Throws Failure(usage) for a path outside both forms, with a
// message that names what is read, or the hint for a mixed path.
Query ParseQuery(const std::u16string &path);

// A new element as add, insert and set --create name it: a name, then any
// number of [@a='v'], the attributes that it is made with.
struct NewElement {
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
};

// Reads NAME of add and insert. Throws Failure(usage) for anything else.
NewElement ParseNewElement(const std::u16string &text);

// What the subset holds, for messages and the help.
extern const std::u16string_view XPathSubset;

} // namespace qexml3::tool
