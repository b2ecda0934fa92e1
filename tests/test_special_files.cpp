// Paths that name something other than a regular file: a FIFO, a socket, a
// device, a folder, a named pipe. A load answers 0 at once and leaves an
// empty document; a save onto such a path gives up without waiting. Every
// call runs under a watchdog that ends the test binary when the call does
// not return, so that a regression fails instead of hanging.
#include "support/files.hpp"
#include "support/host.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

using namespace qexml3::test;
namespace fs = std::filesystem;

// Far above what a refusal takes even under Valgrind or Wine; only a call
// that waits for a writer, a reader or a line reaches it.
constexpr std::chrono::seconds Limit{20};

// Runs `call` and gives its result. When it has not returned within Limit,
// a call that waits forever can not be stopped from outside: the watchdog
// reports `what` and ends the process with a failure.
int32_t WithinLimit(const std::string &what, const std::function<int32_t()> &call) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, Limit, [&] { return done; })) {
            std::fprintf(stderr, "\n%s did not return within %d s\n", what.c_str(), static_cast<int>(Limit.count()));
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    const int32_t result = call();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    return result;
}

// A load of `path` answers 0 and leaves an empty document, after a load
// that filled it.
void ExpectRefusedLoad(const std::string &what, const std::u16string &path) {
    SCOPED_TRACE(what);
    auto tree = NewTree();
    ASSERT_EQ(tree->LoadFromString(u"<before/>"), 1);
    EXPECT_EQ(WithinLimit("LoadFromFile of " + what, [&] { return tree->LoadFromFile(path.c_str()); }), 0);
    EXPECT_EQ(Utf8(XmlText(tree.get())), "\r\n");
    EXPECT_EQ(tree->GetFirstChildElement(nullptr, nullptr), nullptr);
}

// A save onto `path` answers 0 and leaves the thing that the path names.
void ExpectRefusedSave(const std::string &what, const std::u16string &path) {
    SCOPED_TRACE(what);
    auto tree = NewTree();
    ASSERT_EQ(tree->LoadFromString(u"<saved/>"), 1);
    EXPECT_EQ(WithinLimit("SaveToFile onto " + what, [&] { return tree->SaveToFile(path.c_str()); }), 0);
}

TEST(SpecialFiles, AFolderIsRefusedAtOnce) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    ExpectRefusedLoad("a folder", dir.wide("folder"));
    ExpectRefusedSave("a folder", dir.wide("folder"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
}

#ifndef _WIN32

// A FIFO that no one writes to: a blocking open would wait for a writer.
TEST(SpecialFiles, AFifoWithoutWriterIsRefusedAtOnce) {
    TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ExpectRefusedLoad("a FIFO without writer", dir.wide("fifo"));
    ExpectRefusedSave("a FIFO", dir.wide("fifo"));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A FIFO that a writer holds open without writing: the open would pass,
// the read would wait for data.
TEST(SpecialFiles, AFifoWithAnIdleWriterIsRefusedAtOnce) {
    TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); // never waits, even alone
    ASSERT_GE(writer, 0);
    ExpectRefusedLoad("a FIFO with an idle writer", dir.wide("fifo"));
    ::close(writer);
}

TEST(SpecialFiles, ASocketIsRefusedAtOnce) {
    TempDir dir;
    const fs::path socketPath = dir.path() / "socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.native().size(), sizeof address.sun_path);
    socketPath.native().copy(address.sun_path, socketPath.native().size());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ExpectRefusedLoad("a socket", dir.wide("socket"));
    ExpectRefusedSave("a socket", dir.wide("socket"));
    EXPECT_TRUE(fs::is_socket(socketPath));
    ::close(listener);
}

// Character devices that read as endless zeros or as nothing. Saves are not
// tried: a refusal there is the only thing that keeps /dev as it is.
TEST(SpecialFiles, CharacterDevicesAreRefusedAtOnce) {
    for (const char16_t *device : {u"/dev/null", u"/dev/zero"})
        ExpectRefusedLoad(Utf8(device), device);
}

#else

// The server end of a named pipe that waits for a client and never writes.
class PipeServer {
public:
    explicit PipeServer(const std::wstring &name)
        : handle_(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr)) {}
    PipeServer(const PipeServer &) = delete;
    PipeServer &operator=(const PipeServer &) = delete;
    ~PipeServer() {
        if (ok())
            CloseHandle(handle_);
    }
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

TEST(SpecialFiles, ANamedPipeIsRefusedAtOnce) {
    const std::wstring name = L"\\\\.\\pipe\\qexml3-test-" + std::to_wstring(GetCurrentProcessId());
    PipeServer server(name);
    ASSERT_TRUE(server.ok());
    const std::u16string path(name.begin(), name.end());
    ExpectRefusedLoad("a named pipe", path);
    ExpectRefusedSave("a named pipe", path);
}

TEST(SpecialFiles, TheNulDeviceIsRefusedAtOnce) {
    ExpectRefusedLoad("NUL", u"NUL");
    ExpectRefusedSave("NUL", u"NUL");
}

#endif

} // namespace
