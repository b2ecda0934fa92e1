// The module's exports, its class factories and its null objects, driven as
// a host drives them: through DllGetClassObject and the raw slot numbers of
// their tables.
#include "support/objects.hpp"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using qedk::GUID;
using namespace qexml3::test;

// Factory slots (IClassFactory, IQEClassFactory, then the factory's own).
enum FactorySlot {
    // The numbers are positions in the object's function table and must follow the declaration
    // order of the interfaces. CallSlot gets only a number, so the compiler cannot notice a wrong
    // slot or a wrong argument list.
    F_QueryInterface = 0,
    F_AddRef = 1,
    F_Release = 2,
    F_CreateInstance = 3,
    F_LockServer = 4,
    F_CreateInstanceEx = 5,
    F_GetClassIdAt = 6,
    F_GetClassCount = 7,
    F_GetClassNameOf = 8,
    F_InitInstance = 9,
    F_InitInstanceOuter = 10,
};

// Null-object slots.
enum NullSlot { N_QueryInterface = 0, N_AddRef = 1, N_Release = 2, N_InitInstance = 3, N_InitInstanceOuter = 4 };

// A tree slot used to tell a product tree from a null object.
constexpr int TreeGetDocumentNode = 3;

// Passed as an identifier that no class or interface has, and expected back from slot 6 for an
// index out of range.
const GUID ZeroGuid = {};
// Differs from the tree's class identifier in the last byte only, so that a
// comparison of fewer than 16 bytes would take it for the tree's.
const GUID NearTreeClass = {0x35FD921E, 0xB758, 0x46D8, {0xB0, 0xAA, 0xFC, 0xD0, 0x33, 0xB0, 0xE6, 0x6E}};
const GUID UnknownGuid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

int32_t GetClassObject(const GUID &clsid, const GUID &iid, void **ppv) {
    return TestModule().DllGetClassObject(&clsid, &iid, ppv);
}

// A new factory of `clsid`, holding one reference.
void *NewFactory(const GUID &clsid) {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
    // failure the caller gets whatever the export stored, so a test should check for null before
    // it calls a slot.
    void *factory = nullptr;
    EXPECT_EQ(GetClassObject(clsid, qedk::qecom::IID_IQEClassFactory, &factory), QEXML3_S_OK);
    return factory;
}

// Slot 6 through the raw table, in the form the target's binary interface
// uses: by value in registers, or on 32-bit Windows through a result pointer
// that follows the object pointer and is returned.
GUID RawClassIdAt(void *factory, int32_t index) {
#if QEXML3_GUID_RESULT_BY_POINTER
    GUID result;
    // The fill makes a call that writes nothing visible. Without it, leftover zero bytes on the
    // stack could pass for the all-zero identifier that an index out of range must give.
    std::memset(&result, 0xA5, sizeof result);
    EXPECT_EQ(CallSlot<GUID *>(factory, F_GetClassIdAt, &result, index), &result);
    return result;
#else
    return CallSlot<GUID>(factory, F_GetClassIdAt, index);
#endif
}

// The name only labels failures. productIsTree is what IsTree must return for an object made by
// the factory of this class.
struct ClassCase {
    const char *name;
    GUID clsid;
    bool productIsTree;
};
// The order matters: the test with an outer object takes the tree as row 0 and the null object as
// row 1.
const ClassCase Classes[] = {
    {"tree", qedk::CLSID_CRapidTree, true},
    {"null object", qedk::qecom::CLSID_CNullObjcetUnkown, false},
};

// True when `object` answers like a tree: its table has the tree's slots.
bool IsTree(void *object) {
    // The query has to come first. Slot 3 of a null object is InitInstance, which takes other
    // arguments, so GetDocumentNode may be called only once the object has answered to the tree
    // interface.
    void *tree = nullptr;
    const int32_t hr = CallSlot<int32_t>(object, 0, &qedk::IID_IXMLTree3, &tree);
    if (hr != QEXML3_S_OK)
        return false;
    const bool hasDocument = CallSlot<qedk::NodeHandle>(tree, TreeGetDocumentNode) != nullptr;
    // Gives back the reference that the successful query added, so callers can still expect the
    // count they had before.
    CallSlot<uint32_t>(tree, 2);
    return hasDocument;
}

// ---- Exports ----------------------------------------------------------------

TEST(Exports, AllFiveAreFound) { EXPECT_TRUE(TestModule().ok()); }

TEST(Exports, UnloadQueryAndRegistrationAlwaysSucceed) {
    void *tree = TestModule().GetDLLObject();
    void *factory = NewFactory(qedk::CLSID_CRapidTree);
    // A tree and a factory are both alive at this point. The same question is put again below,
    // after both are gone.
    EXPECT_EQ(TestModule().DllCanUnloadNow(), QEXML3_S_OK) << "also while objects are alive";
    EXPECT_EQ(TestModule().DllRegisterServer(), QEXML3_S_OK);
    EXPECT_EQ(TestModule().DllUnregisterServer(), QEXML3_S_OK);
    ReleaseLast(factory);
    ReleaseLast(tree);
    EXPECT_EQ(TestModule().DllCanUnloadNow(), QEXML3_S_OK);
}

TEST(Exports, GetDLLObjectMakesDistinctTreesWithOneReferenceEach) {
    void *first = TestModule().GetDLLObject();
    void *second = TestModule().GetDLLObject();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(IsTree(first));
    // Different document nodes show that the two trees share no content, which different object
    // addresses alone would not.
    EXPECT_NE(CallSlot<qedk::NodeHandle>(first, TreeGetDocumentNode),
              CallSlot<qedk::NodeHandle>(second, TreeGetDocumentNode));
    ReleaseLast(first);
    // The other object lives on with its own single reference.
    EXPECT_NE(CallSlot<qedk::NodeHandle>(second, TreeGetDocumentNode), nullptr);
    EXPECT_EQ(Count(second), 1u);
    ReleaseLast(second);
}

TEST(Exports, DllGetClassObjectAnswersWithTheFactoryOnly) {
    struct Case {
        GUID clsid;
        GUID iid;
        int32_t hr;
    };
    // The two failures are kept apart. A known class with an interface its factory lacks gives
    // E_NOINTERFACE, while an unknown class gives E_INVALIDARG even for IID_IUnknown, which the
    // factories of both known classes answer. Interface identifiers passed as the class count as
    // unknown too.
    const Case cases[] = {
        {qedk::CLSID_CRapidTree, qedk::IID_IUnknown, QEXML3_S_OK},
        {qedk::CLSID_CRapidTree, qedk::IID_IClassFactory, QEXML3_S_OK},
        {qedk::CLSID_CRapidTree, qedk::qecom::IID_IQEClassFactory, QEXML3_S_OK},
        // The factory, not the tree, answers the query.
        {qedk::CLSID_CRapidTree, qedk::IID_IXMLTree2, QEXML3_E_NOINTERFACE},
        {qedk::CLSID_CRapidTree, qedk::IID_IXMLTree3, QEXML3_E_NOINTERFACE},
        {qedk::CLSID_CRapidTree, UnknownGuid, QEXML3_E_NOINTERFACE},
        {qedk::qecom::CLSID_CNullObjcetUnkown, qedk::IID_IUnknown, QEXML3_S_OK},
        {qedk::qecom::CLSID_CNullObjcetUnkown, qedk::IID_IClassFactory, QEXML3_S_OK},
        {qedk::qecom::CLSID_CNullObjcetUnkown, qedk::qecom::IID_IQEClassFactory, QEXML3_S_OK},
        {qedk::qecom::CLSID_CNullObjcetUnkown, qedk::IID_IXMLTree3, QEXML3_E_NOINTERFACE},
        // Classes in neither row of the class table.
        {NearTreeClass, qedk::IID_IClassFactory, QEXML3_E_INVALIDARG},
        {UnknownGuid, qedk::IID_IClassFactory, QEXML3_E_INVALIDARG},
        {ZeroGuid, qedk::IID_IUnknown, QEXML3_E_INVALIDARG},
        {qedk::IID_IClassFactory, qedk::IID_IClassFactory, QEXML3_E_INVALIDARG},
        {qedk::qecom::IID_IQEClassFactory, qedk::qecom::IID_IQEClassFactory, QEXML3_E_INVALIDARG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("class " + Hex(c.clsid) + ", interface " + Hex(c.iid));
        // The pointer is filled beforehand, so the null expected after a failure must have been
        // written by the call itself.
        void *factory = Garbage;
        EXPECT_EQ(GetClassObject(c.clsid, c.iid, &factory), c.hr);
        if (c.hr != QEXML3_S_OK) {
            EXPECT_EQ(factory, nullptr);
            continue;
        }
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(CallSlot<int32_t>(factory, F_GetClassCount), 1) << "not a class factory";
        // Making the factory and answering the query must together leave one reference, the
        // caller's. A second one would keep the factory alive after the caller lets go.
        EXPECT_EQ(Count(factory), 1u);
        ReleaseLast(factory);
    }
}

TEST(Exports, EachCallMakesANewFactory) {
    void *first = NewFactory(qedk::CLSID_CRapidTree);
    // The first factory is still alive here. Had it been released before, the second could reuse
    // its memory and the addresses might be equal by chance.
    void *second = NewFactory(qedk::CLSID_CRapidTree);
    EXPECT_NE(first, second);
    ReleaseLast(first);
    ReleaseLast(second);
}

// ---- Factories ----------------------------------------------------------------

TEST(Factory, QueryInterfaceAnswersTheThreeFactoryInterfaces) {
    for (const ClassCase &cls : Classes) {
        SCOPED_TRACE(cls.name);
        void *factory = NewFactory(cls.clsid);
        ASSERT_NE(factory, nullptr);
        // Mirrors the factory's count: 1 from NewFactory, then one more for each answered query,
        // so 4 after the three interfaces.
        uint32_t references = 1;
        for (const GUID &iid : {qedk::IID_IUnknown, qedk::IID_IClassFactory, qedk::qecom::IID_IQEClassFactory}) {
            void *same = Garbage;
            EXPECT_EQ(CallSlot<int32_t>(factory, F_QueryInterface, &iid, &same), QEXML3_S_OK) << Hex(iid);
            EXPECT_EQ(same, factory) << Hex(iid);
            EXPECT_EQ(Count(factory), ++references) << Hex(iid);
        }
        // A refused query must clear the result and take no reference, so the count stays at 4. A
        // class identifier is not an interface and is refused like the rest.
        for (const GUID &iid : {qedk::IID_IXMLTree2, qedk::IID_IXMLTree3, qedk::CLSID_CRapidTree, ZeroGuid}) {
            void *other = Garbage;
            EXPECT_EQ(CallSlot<int32_t>(factory, F_QueryInterface, &iid, &other), QEXML3_E_NOINTERFACE) << Hex(iid);
            EXPECT_EQ(other, nullptr) << Hex(iid);
            EXPECT_EQ(Count(factory), references) << Hex(iid);
        }
        // Undoes the three queries: the releases return 3, 2 and 1, and ReleaseLast then drops the
        // reference from NewFactory.
        while (references > 1)
            EXPECT_EQ(CallSlot<uint32_t>(factory, F_Release), --references);
        ReleaseLast(factory);
    }
}

TEST(Factory, AddRefAndReleaseReturnTheNewCount) {
    void *factory = NewFactory(qedk::CLSID_CRapidTree);
    ASSERT_NE(factory, nullptr);
    for (uint32_t expected = 2; expected <= 5; ++expected)
        EXPECT_EQ(CallSlot<uint32_t>(factory, F_AddRef), expected);
    // Runs 4, 3, 2, 1 and stops when the unsigned counter reaches 0. The reference still held is
    // left for ReleaseLast.
    for (uint32_t expected = 4; expected >= 1; --expected)
        EXPECT_EQ(CallSlot<uint32_t>(factory, F_Release), expected);
    ReleaseLast(factory);
}

TEST(Factory, CreateInstanceMakesAProductWithOneReference) {
    for (const ClassCase &cls : Classes) {
        SCOPED_TRACE(cls.name);
        void *factory = NewFactory(cls.clsid);
        ASSERT_NE(factory, nullptr);
        void *product = Garbage;
        ASSERT_EQ(CallSlot<int32_t>(factory, F_CreateInstance, NoOuter, &qedk::IID_IUnknown, &product), QEXML3_S_OK);
        ASSERT_NE(product, nullptr);
        EXPECT_NE(product, factory);
        // Both kinds of product start their table with the IUnknown slots, so slots 1 and 2 can be
        // called before it is known which kind this is. The pair returns 2 and then 1, which shows
        // a starting count of 1.
        EXPECT_EQ(CallSlot<uint32_t>(product, 1), 2u);
        EXPECT_EQ(CallSlot<uint32_t>(product, 2), 1u);
        EXPECT_EQ(IsTree(product), cls.productIsTree);
        ReleaseLast(product);
        // The factory holds nothing for its product.
        EXPECT_EQ(Count(factory), 1u);
        ReleaseLast(factory);
    }
}

TEST(Factory, CreateInstanceAnswersWhatTheProductAnswers) {
    struct Case {
        GUID clsid;
        GUID iid;
        int32_t hr;
    };
    // Here the product is asked, not the factory, so the answers are the reverse of those from
    // DllGetClassObject: IXMLTree3 succeeds for the tree class and IClassFactory fails.
    const Case cases[] = {
        {qedk::CLSID_CRapidTree, qedk::IID_IXMLTree2, QEXML3_S_OK},
        {qedk::CLSID_CRapidTree, qedk::IID_IXMLTree3, QEXML3_S_OK},
        {qedk::CLSID_CRapidTree, qedk::IID_IClassFactory, QEXML3_E_NOINTERFACE},
        {qedk::CLSID_CRapidTree, UnknownGuid, QEXML3_E_NOINTERFACE},
        {qedk::qecom::CLSID_CNullObjcetUnkown, qedk::IID_IXMLTree3, QEXML3_E_NOINTERFACE},
        {qedk::qecom::CLSID_CNullObjcetUnkown, qedk::IID_IClassFactory, QEXML3_E_NOINTERFACE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("class " + Hex(c.clsid) + ", interface " + Hex(c.iid));
        void *factory = NewFactory(c.clsid);
        ASSERT_NE(factory, nullptr);
        // Both slots must give the same answers. CreateInstanceEx takes one more argument in
        // front, so each slot needs its own call below.
        for (int slot : {F_CreateInstance, F_CreateInstanceEx}) {
            SCOPED_TRACE(slot == F_CreateInstance ? "CreateInstance" : "CreateInstanceEx");
            void *product = Garbage;
            // An object that is not answered is destroyed at once; the leak
            // check of the sanitizer build sees one left alive.
            const int32_t hr = slot == F_CreateInstance
                                   ? CallSlot<int32_t>(factory, slot, NoOuter, &c.iid, &product)
                                   : CallSlot<int32_t>(factory, slot, NoInitArg, NoOuter, &c.iid, &product);
            EXPECT_EQ(hr, c.hr);
            if (c.hr != QEXML3_S_OK) {
                EXPECT_EQ(product, nullptr);
                continue;
            }
            ASSERT_NE(product, nullptr);
            // Only the two tree rows get this far. A row that expects success for the null object
            // would need productIsTree here instead.
            EXPECT_TRUE(IsTree(product));
            ReleaseLast(product);
        }
        ReleaseLast(factory);
    }
}

// With an outer object: an aggregate asks for IUnknown or nothing, and no
// class of the module aggregates. CreateInstance runs no creation hook, so it
// makes a plain object; CreateInstanceEx lets the product's hook decide.
TEST(Factory, OuterObjectWithCreateInstanceAndCreateInstanceEx) {
    struct Case {
        const ClassCase *cls;
        int slot;
        GUID iid;
        int32_t hr;
    };
    const ClassCase &tree = Classes[0];
    const ClassCase &null = Classes[1];
    // With an outer object the requested interface is checked before the product is asked. The
    // null object with IClassFactory therefore gives E_INVALIDARG here, where the same request
    // without an outer object gives E_NOINTERFACE. The tree is refused for IXMLTree3 in the same
    // way, although it has that interface.
    const Case cases[] = {
        {&tree, F_CreateInstance, qedk::IID_IUnknown, QEXML3_S_OK},
        {&null, F_CreateInstance, qedk::IID_IUnknown, QEXML3_S_OK},
        {&tree, F_CreateInstance, qedk::IID_IXMLTree3, QEXML3_E_INVALIDARG},
        {&null, F_CreateInstance, qedk::IID_IClassFactory, QEXML3_E_INVALIDARG},
        {&tree, F_CreateInstanceEx, qedk::IID_IUnknown, QEXML3_S_OK},          // the tree's hook accepts
        {&null, F_CreateInstanceEx, qedk::IID_IUnknown, QEXML3_E_INVALIDARG},  // the null object's refuses
        {&tree, F_CreateInstanceEx, qedk::IID_IXMLTree2, QEXML3_E_INVALIDARG}, // refused before anything is made
        {&null, F_CreateInstanceEx, UnknownGuid, QEXML3_E_INVALIDARG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cls->name) +
                     (c.slot == F_CreateInstance ? ", CreateInstance" : ", CreateInstanceEx") + ", interface " +
                     Hex(c.iid));
        void *factory = NewFactory(c.cls->clsid);
        ASSERT_NE(factory, nullptr);
        // Made anew for each case, so its call count starts at zero, and it stays alive until the
        // product has been released.
        CountingOuter outer;
        int initArg = 0;
        void *product = Garbage;
        // CallSlot takes the argument types from what it is given, so the address of initArg is
        // cast to the void pointer that the slot expects.
        const int32_t hr =
            c.slot == F_CreateInstance
                ? CallSlot<int32_t>(factory, c.slot, outer.get(), &c.iid, &product)
                : CallSlot<int32_t>(factory, c.slot, static_cast<void *>(&initArg), outer.get(), &c.iid, &product);
        EXPECT_EQ(hr, c.hr);
        if (c.hr == QEXML3_S_OK) {
            ASSERT_NE(product, nullptr);
            EXPECT_EQ(IsTree(product), c.cls->productIsTree);
            // The product keeps a count of its own and does not pass it on to the outer object, so
            // its single reference can be released as usual.
            EXPECT_EQ(Count(product), 1u);
            ReleaseLast(product);
        } else {
            EXPECT_EQ(product, nullptr);
        }
        // Even a successful creation must not query the outer object or take a reference on it.
        EXPECT_EQ(outer.calls, 0) << "the outer object was called";
        EXPECT_EQ(initArg, 0);
        ReleaseLast(factory);
    }
}

TEST(Factory, CreateInstanceExIgnoresInitArg) {
    for (const ClassCase &cls : Classes) {
        SCOPED_TRACE(cls.name);
        void *factory = NewFactory(cls.clsid);
        ASSERT_NE(factory, nullptr);
        int initArg = 0;
        void *product = Garbage;
        // Without an outer object both classes accept an init argument. The refusal of the null
        // object in the test above therefore comes from the outer object alone.
        ASSERT_EQ(CallSlot<int32_t>(factory, F_CreateInstanceEx, static_cast<void *>(&initArg), NoOuter,
                                    &qedk::IID_IUnknown, &product),
                  QEXML3_S_OK);
        EXPECT_EQ(IsTree(product), cls.productIsTree);
        EXPECT_EQ(Count(product), 1u);
        ReleaseLast(product);
        EXPECT_EQ(initArg, 0);
        ReleaseLast(factory);
    }
}

TEST(Factory, LockServerKeepsNoLock) {
    void *factory = NewFactory(qedk::CLSID_CRapidTree);
    ASSERT_NE(factory, nullptr);
    // The calls are unbalanced on purpose: three locks with 1, two unlocks, then -1 as another
    // nonzero value. If locks were counted, some would be left over when DllCanUnloadNow is asked
    // below.
    for (int32_t lock : {1, 0, 1, 1, 0, -1}) {
        EXPECT_EQ(CallSlot<int32_t>(factory, F_LockServer, lock), QEXML3_S_OK) << lock;
        EXPECT_EQ(Count(factory), 1u) << lock;
    }
    EXPECT_EQ(TestModule().DllCanUnloadNow(), QEXML3_S_OK);
    ReleaseLast(factory);
}

TEST(Factory, ClassEnumerationListsTheProductClassOnly) {
    for (const ClassCase &cls : Classes) {
        SCOPED_TRACE(cls.name);
        void *factory = NewFactory(cls.clsid);
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(CallSlot<int32_t>(factory, F_GetClassCount), 1);
        // This holds for the null object's factory too: its list names the tree class and not the
        // class it makes itself.
        EXPECT_TRUE(SameGuid(RawClassIdAt(factory, 0), qedk::CLSID_CRapidTree));
        // Outside 0 .. count-1 the answer is the all-zero identifier.
        for (int32_t index : {1, 2, -1, INT32_MAX, INT32_MIN})
            EXPECT_TRUE(SameGuid(RawClassIdAt(factory, index), ZeroGuid)) << "index " << index;

        // The C++ view of the same slot.
        auto *typed = static_cast<qedk::qecom::IQEClassFactory *>(factory);
#if QEXML3_GUID_RESULT_BY_POINTER
        GUID viaInterface;
        EXPECT_EQ(typed->GetClassIdAt(&viaInterface, 0), &viaInterface);
#else
        const GUID viaInterface = typed->GetClassIdAt(0);
#endif
        EXPECT_TRUE(SameGuid(viaInterface, qedk::CLSID_CRapidTree));
        ReleaseLast(factory);
    }
}

TEST(Factory, GetClassNameOfIsNeverNull) {
    void *treeFactory = NewFactory(qedk::CLSID_CRapidTree);
    void *nullFactory = NewFactory(qedk::qecom::CLSID_CNullObjcetUnkown);
    ASSERT_NE(treeFactory, nullptr);
    ASSERT_NE(nullFactory, nullptr);
    // The names are compared by address, since both read as empty and their text cannot tell them
    // apart. The answer for an unknown class serves as the reference for the shared string.
    const char16_t *shared = CallSlot<const char16_t *>(treeFactory, F_GetClassNameOf, &UnknownGuid);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared[0], u'\0');
    // Both factories must return the same pointers, so the name depends on the class asked for and
    // not on the factory that is asked.
    for (void *factory : {treeFactory, nullFactory}) {
        const char16_t *treeName = CallSlot<const char16_t *>(factory, F_GetClassNameOf, &qedk::CLSID_CRapidTree);
        ASSERT_NE(treeName, nullptr);
        EXPECT_EQ(treeName[0], u'\0');
        // The product row has its own name; row 0 is not searched, so the
        // null-object class gets the shared empty string, like any other.
        EXPECT_NE(treeName, shared);
        for (const GUID &clsid : {qedk::qecom::CLSID_CNullObjcetUnkown, UnknownGuid, NearTreeClass, ZeroGuid})
            EXPECT_EQ(CallSlot<const char16_t *>(factory, F_GetClassNameOf, &clsid), shared) << Hex(clsid);
    }
    ReleaseLast(treeFactory);
    ReleaseLast(nullFactory);
}

// These hooks belong to the factory and are separate from those of its product. The tree's factory
// refuses an outer object here, yet its CreateInstanceEx accepts one, because there the tree's own
// hook is asked.
TEST(Factory, CreationHooksRefuseAnOuterObject) {
    for (const ClassCase &cls : Classes) {
        SCOPED_TRACE(cls.name);
        void *factory = NewFactory(cls.clsid);
        ASSERT_NE(factory, nullptr);
        CountingOuter outer;
        int initArg = 0;
        auto *outerPtr = outer.get();
        EXPECT_EQ(CallSlot<int32_t>(factory, F_InitInstance, NoInitArg, NoOuter), QEXML3_S_OK);
        EXPECT_EQ(CallSlot<int32_t>(factory, F_InitInstance, static_cast<void *>(&initArg), NoOuter), QEXML3_S_OK);
        EXPECT_EQ(CallSlot<int32_t>(factory, F_InitInstance, NoInitArg, outerPtr), QEXML3_E_INVALIDARG);
        EXPECT_EQ(CallSlot<int32_t>(factory, F_InitInstance, static_cast<void *>(&initArg), outerPtr),
                  QEXML3_E_INVALIDARG);
        // This slot takes the outer object alone, without an init argument before it.
        EXPECT_EQ(CallSlot<int32_t>(factory, F_InitInstanceOuter, NoOuter), QEXML3_S_OK);
        EXPECT_EQ(CallSlot<int32_t>(factory, F_InitInstanceOuter, outerPtr), QEXML3_E_INVALIDARG);
        EXPECT_EQ(outer.calls, 0);
        EXPECT_EQ(initArg, 0);
        EXPECT_EQ(Count(factory), 1u);
        ReleaseLast(factory);
    }
}

// ---- Null objects ---------------------------------------------------------------

void *NewNullObject() {
    void *factory = NewFactory(qedk::qecom::CLSID_CNullObjcetUnkown);
    if (factory == nullptr)
        return nullptr;
    void *object = nullptr;
    EXPECT_EQ(CallSlot<int32_t>(factory, F_CreateInstance, NoOuter, &qedk::IID_IUnknown, &object), QEXML3_S_OK);
    // The factory can go at once, because the product does not depend on it. The caller receives
    // the object with one reference and has to release it.
    ReleaseLast(factory);
    return object;
}

TEST(NullObject, AnswersIUnknownOnly) {
    void *object = NewNullObject();
    ASSERT_NE(object, nullptr);
    void *same = Garbage;
    EXPECT_EQ(CallSlot<int32_t>(object, N_QueryInterface, &qedk::IID_IUnknown, &same), QEXML3_S_OK);
    EXPECT_EQ(same, object);
    EXPECT_EQ(Count(object), 2u);
    // Gives back the reference from the query, so the refusals below start from a count of 1.
    EXPECT_EQ(CallSlot<uint32_t>(object, N_Release), 1u);
    for (const GUID &iid : {qedk::IID_IClassFactory, qedk::qecom::IID_IQEClassFactory, qedk::IID_IXMLTree2,
                            qedk::IID_IXMLTree3, qedk::qecom::CLSID_CNullObjcetUnkown, ZeroGuid}) {
        void *other = Garbage;
        EXPECT_EQ(CallSlot<int32_t>(object, N_QueryInterface, &iid, &other), QEXML3_E_NOINTERFACE) << Hex(iid);
        EXPECT_EQ(other, nullptr) << Hex(iid);
    }
    // One check after the loop is enough: a reference taken by any of the six refused queries
    // would still show here.
    EXPECT_EQ(Count(object), 1u);
    ReleaseLast(object);
}

TEST(NullObject, CountsAndCreationHooks) {
    void *object = NewNullObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(CallSlot<uint32_t>(object, N_AddRef), 2u);
    EXPECT_EQ(CallSlot<uint32_t>(object, N_AddRef), 3u);
    EXPECT_EQ(CallSlot<uint32_t>(object, N_Release), 2u);
    EXPECT_EQ(CallSlot<uint32_t>(object, N_Release), 1u);

    CountingOuter outer;
    int initArg = 0;
    auto *outerPtr = outer.get();
    // Hides the NoOuter used by the other tests. The declared type matters, because a bare nullptr
    // would give CallSlot a different argument type.
    qedk::IUnknown *NoOuter = nullptr;
    EXPECT_EQ(CallSlot<int32_t>(object, N_InitInstance, static_cast<void *>(&initArg), NoOuter), QEXML3_S_OK);
    // This refusal is what CreateInstanceEx passes on when a null object is requested with an
    // outer object. The hooks sit at slots 3 and 4 here, not at 9 and 10 as in a factory.
    EXPECT_EQ(CallSlot<int32_t>(object, N_InitInstance, NoInitArg, outerPtr), QEXML3_E_INVALIDARG);
    EXPECT_EQ(CallSlot<int32_t>(object, N_InitInstanceOuter, NoOuter), QEXML3_S_OK);
    EXPECT_EQ(CallSlot<int32_t>(object, N_InitInstanceOuter, outerPtr), QEXML3_E_INVALIDARG);
    EXPECT_EQ(outer.calls, 0);
    EXPECT_EQ(initArg, 0);
    // The hooks ran four times, twice with success, and must not have changed the count.
    EXPECT_EQ(Count(object), 1u);
    ReleaseLast(object);
}

} // namespace
