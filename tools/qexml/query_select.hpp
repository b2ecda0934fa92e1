// A query evaluated over a tree through the module's navigation slots
// (first child, next and previous sibling, parent, name, text, attribute).
#pragma once

#include "element_path.hpp"
#include "query_path.hpp"

#include <qexml3/qexml3.h>

#include <string>
#include <vector>

namespace qexml3::tool {

// The elements that the query's element steps select, in document order,
// each once: from the document node, for relative paths too. The module
// form selects at most one element, as element_path walks it.
std::vector<qedk::NodeHandle> Select(qedk::IXMLTree3 &tree, const Query &query);

// Those of `nodes` that have the query's target: its last step's attribute,
// or a text; all for a query of elements.
std::vector<qedk::NodeHandle> Having(qedk::IXMLTree3 &tree, const Query &query, std::vector<qedk::NodeHandle> nodes);

// The first element that the query selects, or, when there is none, the
// elements of its path that are missing, made as set --create makes them:
// a step [@a='v'] is made with that attribute, a step [n] only when it is
// the next of its name, and no second root element. Returns null, with the
// reason in `why`, when there is no element and none can be made.
qedk::NodeHandle SelectOrCreate(qedk::IXMLTree3 &tree, const Query &query, std::u16string &why);

// The elements of `other`, another reading of the same document, that
// stand where `nodes` stand in `tree` (the document node for the document
// node): both trees are walked at once, in document order. All are null
// when the two trees differ in the name or the place of any element.
std::vector<qedk::NodeHandle> Counterparts(qedk::IXMLTree3 &tree, const std::vector<qedk::NodeHandle> &nodes,
                                           qedk::IXMLTree3 &other);

// The nodes of a list in document order that lie inside no other node of
// the list: deleting them deletes all.
std::vector<qedk::NodeHandle> Outermost(qedk::IXMLTree3 &tree, const std::vector<qedk::NodeHandle> &nodes);

// Text as the document holds it with its character references and the five
// predefined entity references replaced, as XPath compares values.
std::u16string Resolved(std::u16string_view text);

} // namespace qexml3::tool
