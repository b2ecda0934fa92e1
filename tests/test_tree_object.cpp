// The tree object itself: identity, reference counts, the document node and
// the slots that do nothing, through the raw slot numbers of its table, for
// trees made by every path a host has.
#include "platform/stdout_capture.hpp"
#include "support/objects.hpp"

#include <cstdint>

namespace {

using qexml3::platform::StdoutCapture;

using qedk::GUID;
using qedk::NodeHandle;
using namespace qexml3::test;

// Makes trees directly and through the class factory, then calls them by slot number and watches
// the pointer, the count and the document node. Each maker hands over one reference, and each test
// drops what it holds before it ends. The identity and document node tests repeat their checks for
// all makers, while the others use GetDLLObject alone. A CountingOuter stands in as the outer
// object, and its call counter shows whether a tree ever used it.
enum TreeSlot {
    T_QueryInterface = 0,
    T_AddRef = 1,
    T_Release = 2,
    T_GetDocumentNode = 3,
    T_LoadFromString = 25,
    T_Reserved1 = 29,
    T_Reserved2 = 31,
    T_InitInstance = 33,
};

// A new tree holding one reference, or null.
void *TreeFromFactory(int slot, const GUID &iid, qedk::IUnknown *outer) {
    void *factory = nullptr;
    // Nothing has been made at this point, so null goes back and the caller's ASSERT_NE stops the
    // test.
    if (TestModule().DllGetClassObject(&qedk::CLSID_CRapidTree, &qedk::IID_IClassFactory, &factory) != QEXML3_S_OK)
        return nullptr;
    void *tree = nullptr;
    // Slot 3 takes the outer object first, slot 5 an init argument before it. Any `slot` other
    // than 3 is called with the longer argument list.
    const int32_t hr = slot == 3 ? CallSlot<int32_t>(factory, 3, outer, &iid, &tree)
                                 : CallSlot<int32_t>(factory, 5, NoInitArg, outer, &iid, &tree);
    // Records a failure without leaving the function, so the factory is still released.
    EXPECT_EQ(hr, QEXML3_S_OK);
    // The factory goes before the tree is used, so the tests also show that a tree does not need
    // its factory to stay alive.
    ReleaseLast(factory);
    return tree;
}

// The outer object handed to the factories below; trees ignore it.
CountingOuter &IgnoredOuter() {
    // Static, so it outlives the trees it is handed to. Its call counter runs on across tests.
    static CountingOuter outer;
    return outer;
}

// `make` is a plain function pointer, which lambdas without captures convert to. The tree is
// therefore made when a test calls it, not when the table is set up.
struct Maker {
    const char *name;
    void *(*make)();
};

// Every way a host gets a tree.
const Maker Makers[] = {
    {"GetDLLObject", [] { return TestModule().GetDLLObject(); }},
    {"CreateInstance IUnknown", [] { return TreeFromFactory(3, qedk::IID_IUnknown, NoOuter); }},
    {"CreateInstance IXMLTree2", [] { return TreeFromFactory(3, qedk::IID_IXMLTree2, NoOuter); }},
    {"CreateInstanceEx IXMLTree3", [] { return TreeFromFactory(5, qedk::IID_IXMLTree3, NoOuter); }},
    {"CreateInstance with outer", [] { return TreeFromFactory(3, qedk::IID_IUnknown, IgnoredOuter().get()); }},
    {"CreateInstanceEx with outer", [] { return TreeFromFactory(5, qedk::IID_IUnknown, IgnoredOuter().get()); }},
};

TEST(TreeObject, QueryInterfaceAnswersTheThreeTreeInterfacesWithOnePointer) {
    const GUID nearTree3 = {0x6D16D8C8, 0xC3D6, 0x4CF1, {0x91, 0xB7, 0xB0, 0xB7, 0x10, 0x44, 0x80, 0x8B}};
    const GUID zero = {};
    for (const Maker &maker : Makers) {
        SCOPED_TRACE(maker.name);
        void *tree = maker.make();
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(Count(tree), 1u);
        // Tracks the count the tree should have: 1 from the maker, then 2, 3 and 4 as the three
        // queries succeed.
        uint32_t references = 1;
        for (const GUID &iid : {qedk::IID_IUnknown, qedk::IID_IXMLTree2, qedk::IID_IXMLTree3}) {
            void *same = Garbage;
            EXPECT_EQ(CallSlot<int32_t>(tree, T_QueryInterface, &iid, &same), QEXML3_S_OK) << Hex(iid);
            EXPECT_EQ(same, tree) << Hex(iid);
            EXPECT_EQ(Count(tree), ++references) << Hex(iid);
        }
        for (const GUID &iid :
             {qedk::IID_IClassFactory, qedk::qecom::IID_IQEClassFactory, qedk::CLSID_CRapidTree, nearTree3, zero}) {
            // A refused query must replace this with null and leave the count alone.
            void *other = Garbage;
            EXPECT_EQ(CallSlot<int32_t>(tree, T_QueryInterface, &iid, &other), QEXML3_E_NOINTERFACE) << Hex(iid);
            EXPECT_EQ(other, nullptr) << Hex(iid);
            EXPECT_EQ(Count(tree), references) << Hex(iid);
        }
        // Walks the count down from 4 to 1, comparing each answer with the lowered number, and
        // leaves the last reference to ReleaseLast.
        while (references > 1)
            EXPECT_EQ(CallSlot<uint32_t>(tree, T_Release), --references);
        ReleaseLast(tree);
    }
    // Read once after all makers, so it covers creation, queries and destruction of the trees that
    // were given an outer object.
    EXPECT_EQ(IgnoredOuter().calls, 0) << "a tree called its outer object";
}

TEST(TreeObject, ReleaseReachesZeroOnceAfterEveryReferenceIsDropped) {
    void *tree = TestModule().GetDLLObject();
    ASSERT_NE(tree, nullptr);
    for (uint32_t expected = 2; expected <= 4; ++expected)
        EXPECT_EQ(CallSlot<uint32_t>(tree, T_AddRef), expected);
    // The loop ends when `expected` reaches 0. It is unsigned, so a condition of ">= 0" would
    // never become false.
    for (uint32_t expected = 3; expected >= 1; --expected)
        EXPECT_EQ(CallSlot<uint32_t>(tree, T_Release), expected);
    ReleaseLast(tree);
}

TEST(TreeObject, DocumentNodeIsPartOfTheObjectAndNeverChanges) {
    for (const Maker &maker : Makers) {
        SCOPED_TRACE(maker.name);
        void *tree = maker.make();
        ASSERT_NE(tree, nullptr);
        const NodeHandle document = CallSlot<NodeHandle>(tree, T_GetDocumentNode);
        ASSERT_NE(document, nullptr);
        // The document is held by value right after the object's bases (its
        // table pointer and reference-count part), so its node lies a few
        // pointers past the object's own address.
        const auto offset = reinterpret_cast<std::uintptr_t>(document) - reinterpret_cast<std::uintptr_t>(tree);
        EXPECT_GT(offset, 0u);
        // Eight pointers are 64 bytes on a 64-bit build and 32 on a 32-bit one. A node below the
        // tree's address would wrap the unsigned difference to a huge number and fail here too.
        EXPECT_LE(offset, 8 * sizeof(void *));
        EXPECT_EQ(CallSlot<NodeHandle>(tree, T_GetDocumentNode), document);
        // A load refills the same document node, whatever it makes of the
        // text.
        for (const char16_t *text : {u"<root><child/></root>", u"<unclosed", u""}) {
            StdoutCapture quiet; // a parse error prints its message
            // The result is ignored on purpose: one of the texts is malformed and one is empty,
            // and only the node's address matters.
            CallSlot<int32_t>(tree, T_LoadFromString, text);
            EXPECT_EQ(CallSlot<NodeHandle>(tree, T_GetDocumentNode), document) << Utf8(text);
        }
        ReleaseLast(tree);
    }
    EXPECT_EQ(IgnoredOuter().calls, 0) << "a tree called its outer object";
}

TEST(TreeObject, EachTreeHasItsOwnDocument) {
    void *first = TestModule().GetDLLObject();
    void *second = TestModule().GetDLLObject();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both trees are alive at this point, so different addresses can not be the result of memory
    // being used again.
    EXPECT_NE(CallSlot<NodeHandle>(first, T_GetDocumentNode), CallSlot<NodeHandle>(second, T_GetDocumentNode));
    ReleaseLast(first);
    ReleaseLast(second);
}

TEST(TreeObject, ReservedSlotsChangeNothing) {
    void *tree = TestModule().GetDLLObject();
    ASSERT_NE(tree, nullptr);
    const NodeHandle document = CallSlot<NodeHandle>(tree, T_GetDocumentNode);
    // Zero, small numbers and both sides of the sign bit, so that neither a signed nor an unsigned
    // reading of the argument goes untested.
    for (uint32_t value : {0u, 1u, 2u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(value);
        CallSlot<void>(tree, T_Reserved1, value);
        EXPECT_EQ(CallSlot<int32_t>(tree, T_Reserved2, value), 0);
        EXPECT_EQ(Count(tree), 1u);
        EXPECT_EQ(CallSlot<NodeHandle>(tree, T_GetDocumentNode), document);
    }
    // The same slots through the C++ view of the interfaces.
    auto *typed = static_cast<qedk::IXMLTree3 *>(tree);
    typed->Reserved1(9);
    EXPECT_EQ(typed->Reserved2(9), 0);
    ReleaseLast(tree);
}

TEST(TreeObject, InitInstanceAcceptsAnyArgumentsAndTouchesNone) {
    void *tree = TestModule().GetDLLObject();
    ASSERT_NE(tree, nullptr);
    // Real objects rather than made-up addresses, so that a call on the outer object or a write to
    // the argument leaves a trace to check.
    CountingOuter outer;
    int initArg = 0;
    struct Case {
        void *initArg;
        qedk::IUnknown *outer;
    };
    // All four combinations of null and non-null, since either argument could be handled on its
    // own.
    const Case cases[] = {{NoInitArg, NoOuter}, {&initArg, NoOuter}, {NoInitArg, outer.get()}, {&initArg, outer.get()}};
    for (const Case &c : cases) {
        EXPECT_EQ(CallSlot<int32_t>(tree, T_InitInstance, c.initArg, c.outer), QEXML3_S_OK);
        EXPECT_EQ(Count(tree), 1u);
    }
    EXPECT_EQ(outer.calls, 0);
    EXPECT_EQ(initArg, 0);
    ReleaseLast(tree);
}

} // namespace
