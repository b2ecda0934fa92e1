// Operations built on other operations reach them through the object's own
// table: a class that overrides those slots sees every inner call.
#include "tree/rapid_tree.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

using qedk::IXMLTree3;
using qedk::NodeHandle;
using qexml3::tree::CRapidTree;

// Every override logs its name and then forwards to the base class with the same arguments, so the
// tree behaves as usual while the log grows. Slots that are not overridden leave no entry of their
// own: GetChildElementCount(null) shows up only through the GetDocumentNode call it makes.
class Probe : public CRapidTree {
public:
    std::vector<std::string> calls;

    // Each overridden slot logs itself on entry, so the log is in call
    // order and holds the outer call too when it is one of these.
    NodeHandle QEXML3_CALL GetDocumentNode() override {
        calls.emplace_back("GetDocumentNode");
        // The qualified name skips virtual dispatch. A plain GetDocumentNode() here would come
        // back to this override and recurse without end; the same holds for the other overrides.
        return CRapidTree::GetDocumentNode();
    }
    NodeHandle QEXML3_CALL GetParentNode(NodeHandle node) override {
        calls.emplace_back("GetParentNode");
        return CRapidTree::GetParentNode(node);
    }
    NodeHandle QEXML3_CALL GetFirstChildElement(NodeHandle node, const char16_t *name) override {
        calls.emplace_back("GetFirstChildElement");
        return CRapidTree::GetFirstChildElement(node, name);
    }
    NodeHandle QEXML3_CALL GetNextSiblingElement(NodeHandle node, const char16_t *name) override {
        calls.emplace_back("GetNextSiblingElement");
        return CRapidTree::GetNextSiblingElement(node, name);
    }
    NodeHandle QEXML3_CALL AppendChildElement(NodeHandle node, const char16_t *name) override {
        calls.emplace_back("AppendChildElement");
        return CRapidTree::AppendChildElement(node, name);
    }
    int32_t QEXML3_CALL DeleteNode(NodeHandle node) override {
        calls.emplace_back("DeleteNode");
        return CRapidTree::DeleteNode(node);
    }
    const char16_t *QEXML3_CALL GetAttributeValue(NodeHandle node, const char16_t *name) override {
        calls.emplace_back("GetAttributeValue");
        return CRapidTree::GetAttributeValue(node, name);
    }
    int32_t QEXML3_CALL SetAttributeValue(NodeHandle node, const char16_t *name, const char16_t *value) override {
        calls.emplace_back("SetAttributeValue");
        return CRapidTree::SetAttributeValue(node, name, value);
    }
};

// One row of the table: `operation` is the source of the test's name, `call` receives the probe
// with the nodes r and b of the fixture document, and `inner` is the complete log expected, in
// order.
struct Case {
    const char *operation;
    std::function<void(Probe &, NodeHandle r, NodeHandle b)> call;
    std::vector<std::string> inner;
};

// The table is a local static, so it is built on the first call and the returned reference stays
// valid for the rest of the run. In the path case, x and y are both absent, so each part costs one
// failed GetFirstChildElement and one AppendChildElement; with the GetDocumentNode that resolves
// the null start node, this makes five entries.
const std::vector<Case> &Cases() {
    static const std::vector<Case> cases = {
        {"GetParentNode(null)",
         [](Probe &t, NodeHandle, NodeHandle) { t.GetParentNode(nullptr); },
         {"GetParentNode", "GetDocumentNode"}},
        {"FindNodeByPath(null, x\\y, create)",
         [](Probe &t, NodeHandle, NodeHandle) { t.FindNodeByPath(nullptr, u"x\\y", 1); },
         {"GetDocumentNode", "GetFirstChildElement", "AppendChildElement", "GetFirstChildElement",
          "AppendChildElement"}},
        {"GetFirstChildElement past a comment",
         [](Probe &t, NodeHandle r, NodeHandle) { t.GetFirstChildElement(r, nullptr); },
         {"GetFirstChildElement", "GetNextSiblingElement"}},
        {"GetChildElementCount(null)",
         [](Probe &t, NodeHandle, NodeHandle) { t.GetChildElementCount(nullptr, nullptr); },
         {"GetDocumentNode"}},
        {"GetPrevSiblingElement(null)",
         [](Probe &t, NodeHandle, NodeHandle) { t.GetPrevSiblingElement(nullptr, nullptr); },
         {"GetDocumentNode"}},
        {"InsertElementBefore",
         [](Probe &t, NodeHandle, NodeHandle b) { t.InsertElementBefore(b, u"x"); },
         {"GetParentNode"}},
        {"InsertElementBefore(null)",
         [](Probe &t, NodeHandle, NodeHandle) { t.InsertElementBefore(nullptr, u"x"); },
         {"GetDocumentNode", "GetParentNode"}},
        {"DeleteNode(null)",
         [](Probe &t, NodeHandle, NodeHandle) { t.DeleteNode(nullptr); },
         {"DeleteNode", "GetDocumentNode"}},
        {"GetNodeName(null)", [](Probe &t, NodeHandle, NodeHandle) { t.GetNodeName(nullptr); }, {"GetDocumentNode"}},
        {"GetAttributeCount(null)",
         [](Probe &t, NodeHandle, NodeHandle) { t.GetAttributeCount(nullptr); },
         {"GetDocumentNode"}},
        {"GetAttributeInt",
         [](Probe &t, NodeHandle r, NodeHandle) { t.GetAttributeInt(r, u"k"); },
         {"GetAttributeValue"}},
        {"SetAttributeInt",
         [](Probe &t, NodeHandle r, NodeHandle) { t.SetAttributeInt(r, u"k", 5); },
         {"SetAttributeValue"}},
        {"SetNodeName(null)",
         [](Probe &t, NodeHandle, NodeHandle) { t.SetNodeName(nullptr, u"x"); },
         {"GetDocumentNode"}},
        {"SetNodeComment removing",
         [](Probe &t, NodeHandle, NodeHandle b) { t.SetNodeComment(b, nullptr); },
         {"DeleteNode"}},
        {"SetNodeComment(null)",
         [](Probe &t, NodeHandle, NodeHandle) { t.SetNodeComment(nullptr, u"x"); },
         {"GetDocumentNode"}},
        {"AppendNodeCopy(null, b)",
         [](Probe &t, NodeHandle, NodeHandle b) { t.AppendNodeCopy(nullptr, b); },
         {"GetDocumentNode"}},
    };
    return cases;
}

class InnerCalls : public ::testing::TestWithParam<Case> {};

// Builds the same small document for each case, runs one operation on it and compares the whole
// log, so a missing, extra or reordered inner call fails the test.
TEST_P(InnerCalls, GoThroughTheObjectsOwnTable) {
    Probe *probe = new Probe;
    IXMLTree3 *tree = probe;
    // This reference is paired with the Release at the end. The object is given up through its
    // count and not with delete, and `probe` must not be touched after that Release.
    tree->AddRef();
    // r(<!-- on a --> a <!-- on b --> b), k="1" on r
    NodeHandle r = tree->AppendChildElement(nullptr, u"r");
    // The comment becomes a node in front of a, which makes it the first child of r. The case that
    // looks for the first element relies on this: it has to step past the comment with
    // GetNextSiblingElement.
    tree->SetNodeComment(tree->AppendChildElement(r, u"a"), u"on a");
    NodeHandle b = tree->AppendChildElement(r, u"b");
    tree->SetNodeComment(b, u"on b");
    tree->SetAttributeValue(r, u"k", u"1");
    // The setup above has itself gone through logged slots such as AppendChildElement and
    // SetAttributeValue, so the log is emptied to leave only what the operation under test adds.
    probe->calls.clear();

    GetParam().call(*probe, r, b);
    EXPECT_EQ(probe->calls, GetParam().inner);
    tree->Release();
}

INSTANTIATE_TEST_SUITE_P(Operations, InnerCalls, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &param) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them to be unique, so other characters become
                             // underscores: "GetParentNode(null)" turns into
                             // "GetParentNode_null_". The cast keeps std::isalnum defined for a
                             // char with a negative value.
                             std::string name;
                             for (const char ch : std::string(param.param.operation))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
