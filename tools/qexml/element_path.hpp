// PATH as the tool reads it: element names separated by backslashes, each
// optionally followed by a 1-based index among the children of that name:
// library\book[2]\title.
#pragma once

#include <qexml3/qexml3.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qexml3::tool {

struct PathStep {
    std::u16string name;
    std::size_t index = 1; // among the children of that name, from 1
};

// Throws Failure(usage) for an index that is not a number of 1 or more.
// One trailing backslash is ignored; the empty path has no steps.
std::vector<PathStep> ParsePath(const std::u16string &path);

// The element that the steps lead to from the document node, or null. With
// `create`, a missing element is appended, when it is the first of its name
// or the one right after the last, and every later step is made below it;
// no second root element is made.
qedk::NodeHandle WalkPath(qedk::IXMLTree3 &tree, const std::vector<PathStep> &steps, bool create);

} // namespace qexml3::tool
