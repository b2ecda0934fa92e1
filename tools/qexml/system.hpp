// What the tool needs from the system it runs on: its arguments as UTF-16,
// the two output streams, and a way to catch what the module prints. Each
// target has one implementation (system_posix.cpp, system_windows.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qexml::tool {

// Sets up the standard streams for the tool's output (on Windows: binary
// mode, so that line breaks pass unchanged). Called once, first.
void PrepareStreams();

// The arguments after the program name, as UTF-16. POSIX arguments are
// taken as UTF-8; on Windows they come from the wide command line.
std::vector<std::u16string> Arguments(int argc, char **argv);

// The file name under which the module is loaded at run time: the name that
// the system's library search finds next to the tool or in its install.
const char *ModuleFileName();

// Makes a new folder that only this user may use, in the system's
// temporary folder, and returns its path; empty when that fails.
std::u16string MakePrivateFolder();

enum class Stream { out, err };

// Writes text to standard output or standard error: UTF-8 bytes, or wide
// characters when the stream is a Windows console.
void Write(Stream stream, std::u16string_view text);

// Catches, from construction to stop(), what is written to standard output
// at the level of the file descriptor, so that the module's own C runtime
// output is caught too. The module writes at most a short message.
class StdoutCapture {
public:
    StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;
    ~StdoutCapture();

    // Ends the capture and returns the bytes written.
    std::string stop();

private:
    int savedFd_ = -1;
    int readFd_ = -1;
};

} // namespace qexml::tool
