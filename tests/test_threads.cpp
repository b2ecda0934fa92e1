// Reference counts taken and dropped on many threads at once, on one object
// of each class, and objects made on many threads at once.
#include "support/objects.hpp"
#include "support/threads.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace qexml3::test;

constexpr uint32_t Rounds = 20000;

void *NewFactory(const qedk::GUID &clsid) {
    void *factory = nullptr;
    EXPECT_EQ(TestModule().DllGetClassObject(&clsid, &qedk::IID_IClassFactory, &factory), QEXML3_S_OK);
    return factory;
}

void *NewNullObject() {
    void *factory = NewFactory(qedk::qecom::CLSID_CNullObjcetUnkown);
    void *object = nullptr;
    if (factory != nullptr) {
        EXPECT_EQ(CallSlot<int32_t>(factory, 3, NoOuter, &qedk::IID_IUnknown, &object), QEXML3_S_OK);
        ReleaseLast(factory);
    }
    return object;
}

struct Subject {
    const char *name;
    void *(*make)();
};
const Subject Subjects[] = {
    {"tree", [] { return TestModule().GetDLLObject(); }},
    {"factory", [] { return NewFactory(qedk::CLSID_CRapidTree); }},
    {"null object", NewNullObject},
};

// All results of all threads, sorted.
std::vector<uint32_t> Merged(const std::vector<std::vector<uint32_t>> &perThread) {
    std::vector<uint32_t> all;
    for (const auto &results : perThread)
        all.insert(all.end(), results.begin(), results.end());
    std::sort(all.begin(), all.end());
    return all;
}

std::vector<uint32_t> Sequence(uint32_t first, uint32_t count) {
    std::vector<uint32_t> values(count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

// With every increment atomic, each count from 2 up is returned by exactly
// one AddRef, and each count down to 1 by exactly one Release.
TEST(Threads, EveryCountIsReturnedExactlyOnce) {
    for (const Subject &subject : Subjects) {
        SCOPED_TRACE(subject.name);
        void *object = subject.make();
        ASSERT_NE(object, nullptr);
        std::vector<std::vector<uint32_t>> added(Threads), released(Threads);
        RunTogether([&](int t) {
            added[t].reserve(Rounds);
            for (uint32_t i = 0; i < Rounds; ++i)
                added[t].push_back(CallSlot<uint32_t>(object, 1));
        });
        EXPECT_TRUE(Merged(added) == Sequence(2, Threads * Rounds)) << "lost or repeated increments";
        EXPECT_EQ(Count(object), Threads * Rounds + 1);
        RunTogether([&](int t) {
            released[t].reserve(Rounds);
            for (uint32_t i = 0; i < Rounds; ++i)
                released[t].push_back(CallSlot<uint32_t>(object, 2));
        });
        EXPECT_TRUE(Merged(released) == Sequence(1, Threads * Rounds)) << "lost or repeated decrements";
        ReleaseLast(object);
    }
}

// Each thread owns one reference and churns extra ones; the thread that
// drops the last reference destroys the object, and only that one.
TEST(Threads, TheLastReleaseOnAnyThreadDestroysOnce) {
    for (const Subject &subject : Subjects) {
        SCOPED_TRACE(subject.name);
        void *object = subject.make();
        ASSERT_NE(object, nullptr);
        for (int t = 1; t < Threads; ++t)
            CallSlot<uint32_t>(object, 1);
        std::vector<uint32_t> lowest(Threads, UINT32_MAX), last(Threads, UINT32_MAX);
        RunTogether([&](int t) {
            for (uint32_t i = 0; i < Rounds; ++i) {
                CallSlot<uint32_t>(object, 1);
                lowest[t] = std::min(lowest[t], CallSlot<uint32_t>(object, 2));
            }
            last[t] = CallSlot<uint32_t>(object, 2);
        });
        EXPECT_GE(*std::min_element(lowest.begin(), lowest.end()), 1u) << "a count fell to 0 while held";
        EXPECT_EQ(std::count(last.begin(), last.end(), 0u), 1) << "destroyed other than once";
    }
}

// The class table is read-only and creation shares nothing, so objects may
// be made on every thread at once.
TEST(Threads, ObjectsAreMadeOnManyThreadsAtOnce) {
    std::vector<int> failures(Threads, 0);
    RunTogether([&](int t) {
        for (int i = 0; i < 200; ++i) {
            void *factory = nullptr;
            void *fromFactory = nullptr;
            const bool made = TestModule().DllGetClassObject(&qedk::CLSID_CRapidTree, &qedk::qecom::IID_IQEClassFactory,
                                                             &factory) == QEXML3_S_OK &&
                              CallSlot<int32_t>(factory, 3, NoOuter, &qedk::IID_IXMLTree3, &fromFactory) == QEXML3_S_OK;
            void *direct = TestModule().GetDLLObject();
            if (!made || direct == nullptr || direct == fromFactory || CallSlot<qedk::NodeHandle>(direct, 3) == nullptr)
                ++failures[t];
            // Each object holds the one reference that was handed out.
            for (void *object : {factory, fromFactory, direct})
                if (object != nullptr && CallSlot<uint32_t>(object, 2) != 0)
                    ++failures[t];
        }
    });
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

} // namespace
