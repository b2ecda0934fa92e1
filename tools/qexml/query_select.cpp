/*
 * Evaluates parsed queries over an element tree and answers lists of node handles. Select starts
 * from the document node and replaces its list once per step: StepFrom filters the children of one
 * node, and StepBelow applies the same filter at every depth for a step after "//". Having then
 * drops the nodes that lack the query's target, which Select itself does not look at.
 * SelectOrCreate runs Select on ever shorter beginnings of the path and appends the elements that
 * are missing. The walks through whole subtrees keep their own stacks, and no state outlives a
 * call except what is written into the tree.
 */
#include "query_select.hpp"

#include "document.hpp"

#include "transcode/unicode.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace qexml3::tool {

namespace {

using qedk::IXMLTree3;
using qedk::NodeHandle;

// Turns the empty name of a "*" step into the null that the navigation slots take for any element.
// The pointer belongs to `name`, so the step must outlive its use.
const char16_t *NameTest(const std::u16string &name) { return name.empty() ? nullptr : name.c_str(); }

// An element without a text gives the empty string here, so [c=''] passes for a child c that has
// none. An absent attribute differs: Passes refuses it for [@a=''].
std::u16string TextOf(IXMLTree3 &tree, NodeHandle node) {
    const char16_t *text = tree.GetNodeText(node);
    return text != nullptr ? Resolved(text) : std::u16string();
}

// Whether some element at the child path below `node` passes: the path is
// followed through every child of each name, as XPath does.
bool AnyAlong(IXMLTree3 &tree, NodeHandle node, const std::vector<std::u16string> &names, std::size_t from,
              const std::u16string *text) {
    // At the end of the path a null `text` asks only that the element exists. The recursion goes
    // as deep as the predicate has names, not as deep as the document.
    if (from == names.size())
        return text == nullptr || TextOf(tree, node) == *text;
    const char16_t *name = names[from].c_str();
    // A branch that fails does not end the search. For [c/d='v'] with two c children, where the
    // first has d 'x' and the second d 'v', the loop returns from the first and succeeds in the
    // second.
    for (NodeHandle child = tree.GetFirstChildElement(node, name); child != nullptr;
         child = tree.GetNextSiblingElement(child, name))
        if (AnyAlong(tree, child, names, from + 1, text))
            return true;
    return false;
}

// Decides the predicates that depend on one node alone. A position depends on what the earlier
// predicates left, so StepFrom handles that kind itself and does not pass it on.
bool Passes(IXMLTree3 &tree, NodeHandle node, const Predicate &predicate) {
    switch (predicate.kind) {
    case Predicate::Kind::position:
        return false; // filtered by place, in Filter
    case Predicate::Kind::hasAttribute:
        return tree.GetAttributeValue(node, predicate.attribute.c_str()) != nullptr;
    case Predicate::Kind::attributeIs: {
        const char16_t *value = tree.GetAttributeValue(node, predicate.attribute.c_str());
        // The value is resolved before it is compared, so an attribute written as a&amp;b equals
        // the predicate value a&b.
        return value != nullptr && Resolved(value) == predicate.value;
    }
    case Predicate::Kind::hasChild:
        return AnyAlong(tree, node, predicate.children, 0, nullptr);
    case Predicate::Kind::childTextIs:
        return AnyAlong(tree, node, predicate.children, 0, &predicate.value);
    }
    return false;
}

// The children of `parent` that a step selects, in order: its name test,
// then each predicate over what the ones before it left.
std::vector<NodeHandle> StepFrom(IXMLTree3 &tree, NodeHandle parent, const QueryStep &step) {
    std::vector<NodeHandle> chosen;
    const char16_t *name = NameTest(step.name);
    for (NodeHandle child = tree.GetFirstChildElement(parent, name); child != nullptr;
         child = tree.GetNextSiblingElement(child, name))
        chosen.push_back(child);
    // The order of the predicates matters. If the second of three books is the only one with id
    // b2, book[@id='b2'][1] selects it, while book[1][@id='b2'] selects nothing.
    for (const Predicate &predicate : step.predicates) {
        if (predicate.kind == Predicate::Kind::position) {
            // Positions count from 1, so [2] keeps the element at index 1 alone. A position past
            // the end of the list selects nothing.
            if (predicate.position <= chosen.size())
                chosen = {chosen[predicate.position - 1]};
            else
                chosen.clear();
        } else {
            chosen.erase(std::remove_if(chosen.begin(), chosen.end(),
                                        [&](NodeHandle node) { return !Passes(tree, node, predicate); }),
                         chosen.end());
        }
    }
    return chosen;
}

// One place of a walk through a subtree in document order: a node and the
// children that the step selects from it, to be met on the way down.
struct Visit {
    NodeHandle next; // the next child element to enter
    std::vector<NodeHandle> chosen;
    // Index of the first chosen child that the walk has not reached yet. One index is enough
    // because `chosen` keeps the order of the siblings.
    std::size_t met = 0;
};

// The step from every node of the subtrees below `tops` (which lie inside
// one another nowhere), in document order: a walk with a stack of its own,
// since documents may nest deeper than a thread's stack allows.
std::vector<NodeHandle> StepBelow(IXMLTree3 &tree, const std::vector<NodeHandle> &tops, const QueryStep &step) {
    std::vector<NodeHandle> found;
    std::vector<Visit> path;
    for (NodeHandle top : tops) {
        // A top is entered but not tested itself, since the step selects only children. Its entry
        // is popped after its last child, which leaves the stack empty for the next top.
        path.push_back({tree.GetFirstChildElement(top, nullptr), StepFrom(tree, top, step)});
        while (!path.empty()) {
            Visit &visit = path.back();
            const NodeHandle child = visit.next;
            if (child == nullptr) {
                path.pop_back();
                continue;
            }
            // The entry must be moved on before the push below, which may reallocate `path` and
            // leave `visit` dangling.
            visit.next = tree.GetNextSiblingElement(child, nullptr);
            if (visit.met < visit.chosen.size() && visit.chosen[visit.met] == child) {
                found.push_back(child);
                ++visit.met;
            }
            // The step is evaluated afresh for each parent, so a position counts among the
            // children of one parent: //book[1] gives the first book of every element that has
            // books.
            path.push_back({tree.GetFirstChildElement(child, nullptr), StepFrom(tree, child, step)});
        }
    }
    return found;
}

// The position of every node of the document in document order.
std::unordered_map<NodeHandle, std::size_t> DocumentOrder(IXMLTree3 &tree) {
    std::unordered_map<NodeHandle, std::size_t> order;
    std::vector<NodeHandle> pending{tree.GetDocumentNode()};
    while (!pending.empty()) {
        const NodeHandle node = pending.back();
        pending.pop_back();
        order.emplace(node, order.size());
        std::vector<NodeHandle> children;
        for (NodeHandle child = tree.GetFirstChildElement(node, nullptr); child != nullptr;
             child = tree.GetNextSiblingElement(child, nullptr))
            children.push_back(child);
        // Pushed in reverse so that the first child is popped next, before its siblings. That
        // makes the numbering follow document order.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return order;
}

// Asks only whether the target is there. The slots answer null for an absent attribute or text,
// and the value itself plays no part.
bool HasTarget(IXMLTree3 &tree, NodeHandle node, const Query &query) {
    switch (query.target) {
    case QueryTarget::elements:
        return true;
    case QueryTarget::attribute:
        return tree.GetAttributeValue(node, query.attribute.c_str()) != nullptr;
    case QueryTarget::text:
        return tree.GetNodeText(node) != nullptr;
    }
    return false;
}

} // namespace

std::vector<NodeHandle> Select(IXMLTree3 &tree, const Query &query) {
    std::vector<NodeHandle> nodes;
    if (query.moduleForm) {
        if (NodeHandle node = WalkPath(tree, query.moduleSteps, false))
            nodes.push_back(node);
    } else {
        nodes.push_back(tree.GetDocumentNode());
        // Whether a node of the list may lie inside another: then the
        // children of the list come out of document order.
        bool nested = false;
        for (const QueryStep &step : query.steps) {
            if (step.descendants) {
                // StepBelow would report an element twice if one top lay inside another. For
                // //a//b with an a inside an a, the outer one already reaches every b of the inner
                // one, so the inner one can go.
                nodes = StepBelow(tree, nested ? Outermost(tree, nodes) : nodes, step);
                // Stays set for the rest of the path, even if the nodes found happen not to be
                // nested. That costs at most a needless sort in later steps.
                nested = true;
                continue;
            }
            std::vector<NodeHandle> next;
            // An element has one parent, so a list without duplicates gives children without
            // duplicates.
            for (NodeHandle node : nodes) {
                const std::vector<NodeHandle> chosen = StepFrom(tree, node, step);
                next.insert(next.end(), chosen.begin(), chosen.end());
            }
            // Take //a/b on an outer a that holds an inner a with a b1, and after it a b2. The
            // outer a comes first in the list and gives b2, then the inner one gives b1, though b1
            // stands first in the document. The numbering walks the whole document, so it is
            // spared for lists of one or none.
            if (nested && next.size() > 1) {
                const std::unordered_map<NodeHandle, std::size_t> order = DocumentOrder(tree);
                std::sort(next.begin(), next.end(),
                          [&](NodeHandle a, NodeHandle b) { return order.at(a) < order.at(b); });
            }
            nodes = std::move(next);
        }
    }
    return nodes;
}

// Filters the list in place and keeps its order, since remove_if moves the kept nodes forward
// without reordering them.
std::vector<NodeHandle> Having(IXMLTree3 &tree, const Query &query, std::vector<NodeHandle> nodes) {
    nodes.erase(
        std::remove_if(nodes.begin(), nodes.end(), [&](NodeHandle node) { return !HasTarget(tree, node, query); }),
        nodes.end());
    return nodes;
}

NodeHandle SelectOrCreate(IXMLTree3 &tree, const Query &query, std::u16string &why) {
    if (query.moduleForm) {
        NodeHandle node = WalkPath(tree, query.moduleSteps, true);
        if (node == nullptr)
            why = u"--create makes an element only where the path says where";
        return node;
    }
    // The longest beginning of the path that selects an element: the rest
    // is made below the first one.
    Query prefix = query;
    prefix.target = QueryTarget::elements;
    std::vector<NodeHandle> found;
    // This ends at the latest with no steps left, because Select then answers the document node.
    // pop_back therefore never meets an empty list.
    while (found.empty()) {
        found = Select(tree, prefix);
        if (found.empty())
            prefix.steps.pop_back(); // the empty path selects the document node
    }
    // Example: /library/book[3]/title with two books and no third. Dropping title and then book[3]
    // leaves /library, so the loop starts at step 1, appends a book and makes title below it. If
    // the whole path selects something, the loop does not run and the first match is returned.
    NodeHandle node = found.front();
    for (std::size_t s = prefix.steps.size(); s < query.steps.size(); ++s) {
        const QueryStep &step = query.steps[s];
        if (step.descendants || step.name.empty()) {
            why = u"--create makes no element for a step after '//' or a step '*', which name no one place";
            return nullptr;
        }
        // Zero means that the step gives no position, and the element is then appended whatever
        // siblings of its name exist.
        std::size_t position = 0;
        for (const Predicate &predicate : step.predicates) {
            // A position is taken only when it is the step's sole predicate. Beside another one it
            // falls through to the refusal below.
            if (predicate.kind == Predicate::Kind::position && step.predicates.size() == 1) {
                position = predicate.position;
            } else if (predicate.kind != Predicate::Kind::attributeIs) {
                why = u"--create makes an element with the attributes of [@a='v'], or the next one of its name with "
                      u"[n], and takes no other predicate";
                return nullptr;
            }
        }
        // Counted before the append: with two books only [3] is accepted. Below an element made in
        // an earlier round the count is 0, so only [1] is.
        const auto count = static_cast<std::size_t>(tree.GetChildElementCount(node, step.name.c_str()));
        if (position != 0 && position != count + 1) {
            why = u"--create makes [n] only as the next element of its name";
            return nullptr;
        }
        // A document has one root element: a second one would not be XML.
        if (node == tree.GetDocumentNode() && tree.GetFirstChildElement(node, nullptr) != nullptr) {
            why = u"the document has its root element, and --create makes no second one";
            return nullptr;
        }
        node = tree.AppendChildElement(node, step.name.c_str());
        if (node == nullptr) {
            why = u"the module made no element";
            return nullptr;
        }
        // The loop above has already accepted every predicate, so a refused one leaves no element
        // behind for this step.
        for (const Predicate &predicate : step.predicates)
            if (predicate.kind == Predicate::Kind::attributeIs &&
                tree.SetAttributeValue(node, predicate.attribute.c_str(), predicate.value.c_str()) != 1) {
                why = u"the module set no attribute " + Quoted(predicate.attribute);
                return nullptr;
            }
    }
    return node;
}

std::vector<NodeHandle> Counterparts(IXMLTree3 &tree, const std::vector<NodeHandle> &nodes, IXMLTree3 &other) {
    // Starts with null for every wanted node, so one that the walk does not meet in `tree` keeps a
    // null counterpart.
    std::unordered_map<NodeHandle, NodeHandle> found;
    for (NodeHandle node : nodes)
        found.emplace(node, nullptr);
    const std::vector<NodeHandle> none(nodes.size(), nullptr);
    // Both trees walked at once, in document order, element by element.
    std::vector<std::pair<NodeHandle, NodeHandle>> pending{{tree.GetDocumentNode(), other.GetDocumentNode()}};
    // The pairs may come off the stack in any order, since the results are stored by node and put
    // into the order of `nodes` at the end. The walk goes on after the last wanted node is found,
    // because a difference anywhere must void the whole answer.
    while (!pending.empty()) {
        const auto [mine, theirs] = pending.back();
        pending.pop_back();
        const auto wanted = found.find(mine);
        if (wanted != found.end())
            wanted->second = theirs;
        NodeHandle a = tree.GetFirstChildElement(mine, nullptr);
        NodeHandle b = other.GetFirstChildElement(theirs, nullptr);
        for (; a != nullptr && b != nullptr;
             a = tree.GetNextSiblingElement(a, nullptr), b = other.GetNextSiblingElement(b, nullptr)) {
            // The views compare the characters of the names, as the two trees hold separate
            // strings. Texts and attributes are not compared.
            if (std::u16string_view(tree.GetNodeName(a)) != std::u16string_view(other.GetNodeName(b)))
                return none;
            pending.emplace_back(a, b);
        }
        // One side has children left over, so the places no longer correspond even though the
        // names matched so far.
        if (a != nullptr || b != nullptr)
            return none;
    }
    std::vector<NodeHandle> counterparts;
    for (NodeHandle node : nodes)
        counterparts.push_back(found.at(node));
    return counterparts;
}

// Relies on document order: an ancestor comes before the nodes inside it, so its walk has marked
// them by the time the loop reaches them.
std::vector<NodeHandle> Outermost(IXMLTree3 &tree, const std::vector<NodeHandle> &nodes) {
    // A walk through the subtree of each node that no walk has met yet,
    // which meets the listed nodes inside it: each part of the document is
    // walked at most once, however deep.
    std::unordered_set<NodeHandle> inside;
    const std::unordered_set<NodeHandle> listed(nodes.begin(), nodes.end());
    std::vector<NodeHandle> outermost, pending;
    for (NodeHandle node : nodes) {
        // The subtree of such a node was covered by the walk that met it, so it needs none of its
        // own.
        if (inside.count(node) != 0)
            continue;
        outermost.push_back(node);
        pending.assign(1, node);
        while (!pending.empty()) {
            const NodeHandle at = pending.back();
            pending.pop_back();
            for (NodeHandle child = tree.GetFirstChildElement(at, nullptr); child != nullptr;
                 child = tree.GetNextSiblingElement(child, nullptr)) {
                if (listed.count(child) != 0)
                    inside.insert(child);
                pending.push_back(child);
            }
        }
    }
    return outermost;
}

std::u16string Resolved(std::u16string_view text) {
    std::u16string resolved;
    resolved.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character other than '&' takes the same way as an '&' with no ';' after it: both are
        // copied as they stand.
        const std::size_t end = text[i] == u'&' ? text.find(u';', i) : std::u16string_view::npos;
        if (end == std::u16string_view::npos) {
            resolved += text[i];
            continue;
        }
        const std::u16string_view name = text.substr(i + 1, end - i - 1);
        // Zero stands for "no reference recognised" until a name or number below sets a character.
        char32_t c = 0;
        if (name == u"lt")
            c = u'<';
        else if (name == u"gt")
            c = u'>';
        else if (name == u"amp")
            c = u'&';
        else if (name == u"quot")
            c = u'"';
        else if (name == u"apos")
            c = u'\'';
        else if (name.size() > 1 && name[0] == u'#') {
            // Only a small x marks a hexadecimal reference. In &#X41; the X is read as a decimal
            // digit, fails, and the text stays as written.
            const bool hex = name[1] == u'x';
            const std::u16string_view digits = name.substr(hex ? 2 : 1);
            bool number = !digits.empty() && digits.size() <= 6;
            for (char16_t d : digits) {
                const int value = d >= u'0' && d <= u'9'          ? d - u'0'
                                  : hex && d >= u'a' && d <= u'f' ? d - u'a' + 10
                                  : hex && d >= u'A' && d <= u'F' ? d - u'A' + 10
                                                                  : -1;
                number = number && value >= 0;
                c = c * (hex ? 16 : 10) + static_cast<char32_t>(value < 0 ? 0 : value);
            }
            // Zero, values past the last code point and lone surrogates are no characters, so
            // &#xD800; falls back to zero and is kept as written.
            if (!number || c == 0 || c > 0x10FFFF || transcode::IsSurrogate(c))
                c = 0;
        }
        if (c == 0) {
            // Only the '&' is copied and the scan goes on right after it, so a reference further
            // on is still found: &x&lt; becomes &x<.
            resolved += text[i]; // an entity of a DTD, or no reference: as written
            continue;
        }
        // A code point above U+FFFF takes two UTF-16 units: &#x1F600; becomes D83D DE00.
        if (c > 0xFFFF) {
            resolved += transcode::HighSurrogateOf(c);
            resolved += transcode::LowSurrogateOf(c);
        } else {
            resolved += static_cast<char16_t>(c);
        }
        // Continues after the ';' so that the result is not read again: &amp;lt; gives &lt; and
        // not <.
        i = end;
    }
    return resolved;
}

} // namespace qexml3::tool
