// Captures what the process writes to standard output between start and
// stop, at the level of the file descriptor, so output of the module's own C
// runtime calls is caught too.
#pragma once

#include <string>

namespace qexml3::test {

class StdoutCapture {
public:
    StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;
    ~StdoutCapture();

    // Ends the capture and returns what was written.
    std::string stop();

private:
    int savedFd_ = -1;
    std::string file_;
};

} // namespace qexml3::test
