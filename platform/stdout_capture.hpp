// Catches, from construction to stop(), what the process writes to standard
// output at the level of the file descriptor, so that the module's own C
// runtime output is caught too. Meant for the short message a failed load
// prints: the bytes wait in a pipe of 64 KiB that nothing reads until stop(),
// and a writer that would fill it gets an error rather than waiting.
// The tool and the tests both use it; the module does not.
#pragma once

#include <string>

namespace qexml3::platform {

class StdoutCapture {
public:
    StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;
    ~StdoutCapture();

    // Ends the capture and returns the bytes written; empty when standard
    // output could not be caught.
    std::string stop();

private:
    int savedFd_ = -1;
    int readFd_ = -1;
};

} // namespace qexml3::platform
