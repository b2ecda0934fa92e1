// Trees used on many threads at once: each thread loads, edits, prints,
// saves and reloads trees of its own, copies from one template tree that no
// thread changes, and hands trees to other threads that drop the last
// references. Every thread must get what the same steps give on one thread.
#include "platform/stdout_capture.hpp"
#include "support/files.hpp"
#include "support/host.hpp"
#include "support/threads.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using qexml3::platform::StdoutCapture;

using namespace qexml3::test;
using qedk::IXMLTree3;
using qedk::NodeHandle;

constexpr int Rounds = 6;

// One document for each encoding that saving writes.
const char16_t *const Documents[] = {
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a='1'><x>\u00E9\u4E00</x><y/></r>",
    u"<?xml version=\"1.0\" encoding=\"UNICODE\"?><r><![CDATA[1<2]]><x k=\"v\">&amp;lt;</x></r>",
    u"<r Encoding='windows-1252'><x>caf\u00E9</x><y z='&quot;'/></r>",
};
constexpr int Variants = 3;

// What one run of the steps observes, in order.
using Transcript = std::vector<std::u16string>;

std::u16string Number(int32_t value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

std::u16string Bytes(const std::string &bytes) {
    std::u16string out;
    for (char byte : bytes)
        out += static_cast<char16_t>(static_cast<unsigned char>(byte));
    return out;
}

// Loads, edits, prints, copies from the template, saves to `file`, reloads
// and fails a load on purpose (which prints one parse-error message).
Transcript RunSteps(int variant, IXMLTree3 *templateTree, const std::u16string &file) {
    Transcript out;
    auto tree = NewTree();
    out.push_back(Number(tree->LoadFromString(Documents[variant])));
    const NodeHandle root = tree->GetFirstChildElement(nullptr, nullptr);
    for (int k = 0; k < 20; ++k) {
        const NodeHandle item = tree->AppendChildElement(root, u"item");
        tree->SetAttributeInt(item, u"n", k * (variant + 1));
        tree->SetNodeText(item, (u"t" + Number(k)).c_str());
        if (k % 5 == 0)
            tree->SetNodeComment(item, u" every fifth ");
    }
    tree->FindNodeByPath(root, u"deep\\er\\est", 1);
    tree->SetAttributeValue(tree->FindNodeByPath(root, u"x", 0), u"k", nullptr);
    tree->DeleteNode(tree->GetFirstChildElement(root, u"y"));
    out.push_back(Number(tree->GetChildElementCount(root, u"item")));
    tree->AppendNodeCopy(root, templateTree->GetFirstChildElement(nullptr, nullptr));
    out.push_back(XmlText(tree.get()));

    out.push_back(Number(tree->SaveToFile(file.c_str())));
    out.push_back(Bytes(ReadBytes(std::filesystem::path(file))));
    auto again = NewTree();
    out.push_back(Number(again->LoadFromFile(file.c_str())));
    out.push_back(XmlText(again.get()));
    out.push_back(Number(again->LoadFromString(u"<broken")));
    out.push_back(XmlText(again.get()));
    return out;
}

class Concurrency : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(templateTree->LoadFromString(u"<template a='1'><part>shared</part><part/></template>"), 1);
        for (int variant = 0; variant < Variants; ++variant)
            expected.push_back(RunSteps(variant, templateTree.get(), dir.wide("reference.xml")));
    }

    TempDir dir;
    qexml3::Ref<IXMLTree3> templateTree = NewTree();
    std::vector<Transcript> expected;
};

TEST_F(Concurrency, TreesOnManyThreadsGiveWhatOneThreadGives) {
    ASSERT_EQ(expected[0][0], u"1");
    std::vector<std::vector<Transcript>> seen(Threads);
    StdoutCapture capture;
    RunTogether([&](int thread) {
        for (int round = 0; round < Rounds; ++round)
            seen[thread].push_back(
                RunSteps((thread + round) % Variants, templateTree.get(),
                         dir.wide("t" + std::to_string(thread) + "-" + std::to_string(round) + ".xml")));
    });
    const std::string printed = capture.stop();

    for (int thread = 0; thread < Threads; ++thread)
        for (int round = 0; round < Rounds; ++round) {
            const Transcript &got = seen[thread][round];
            const Transcript &want = expected[(thread + round) % Variants];
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t step = 0; step < want.size(); ++step)
                EXPECT_EQ(Utf8(got[step]), Utf8(want[step]))
                    << "thread " << thread << ", round " << round << ", step " << step;
        }

    // Each failed load printed its message whole, none lost or torn.
    std::string all;
    for (int i = 0; i < Threads * Rounds; ++i)
        all += "expected >";
    EXPECT_EQ(printed, all);
    EXPECT_EQ(Utf8(XmlText(templateTree.get())),
              "<template a=\"1\">\r\n\t<part>shared</part>\r\n\t<part/>\r\n</template>\r\n\r\n");
}

// Trees made on some threads, used and released on others: each tree goes to
// several threads at once, one of which reads it while all of them drop their
// references, so that the last Release, which destroys the tree, happens on
// any of them.
TEST_F(Concurrency, ReferencesTravelBetweenThreads) {
    constexpr int Holders = 3;
    constexpr int TreesPerMaker = 40;
    struct Handoff {
        IXMLTree3 *tree;
        bool reader;
    };
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Handoff> queue;
    int makersLeft = Threads / 2;
    std::vector<int> mismatches(Threads, 0);
    const std::u16string wanted = u"<r n=\"7\">\r\n\t<x>text</x>\r\n</r>\r\n\r\n";

    RunTogether([&](int thread) {
        if (thread % 2 == 0) {
            for (int i = 0; i < TreesPerMaker; ++i) {
                auto tree = NewTree();
                tree->LoadFromString(u"<r><x>text</x></r>");
                tree->SetAttributeInt(tree->GetFirstChildElement(nullptr, u"r"), u"n", 7);
                std::lock_guard<std::mutex> lock(mutex);
                for (int h = 1; h < Holders; ++h)
                    tree->AddRef();
                IXMLTree3 *raw = tree.detach();
                for (int h = 0; h < Holders; ++h)
                    queue.push_back({raw, h == 0});
                ready.notify_all();
            }
            std::lock_guard<std::mutex> lock(mutex);
            --makersLeft;
            ready.notify_all();
            return;
        }
        for (;;) {
            Handoff handoff{};
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [&] { return !queue.empty() || makersLeft == 0; });
                if (queue.empty())
                    return;
                handoff = queue.front();
                queue.pop_front();
            }
            if (handoff.reader) {
                // The reader is the one thread that calls the tree; the
                // others touch nothing but its reference count.
                if (XmlText(handoff.tree) != wanted)
                    ++mismatches[thread];
            }
            for (int k = 0; k < 100; ++k) {
                handoff.tree->AddRef();
                handoff.tree->Release();
            }
            handoff.tree->Release();
        }
    });
    for (int thread = 0; thread < Threads; ++thread)
        EXPECT_EQ(mismatches[thread], 0) << "thread " << thread;
}

} // namespace
