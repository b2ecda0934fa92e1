// replace_file with one of its steps failing as the system would report it,
// for the tests of failing disks. Each platform makes its own failing steps
// (replace_faults_posix.cpp, replace_faults_windows.cpp).
#pragma once

#include <string>

namespace qexml3::test {

enum class ReplaceFault {
    none,       // every step as the system does it
    create,     // the temporary file can not be created
    write,      // the first write fails
    shortWrite, // the first write takes half the bytes
    flush,      // the data can not be made durable (only an old file's replacement waits for that)
    close,      // closing the temporary file reports an error
    replace,    // the temporary file can not take the target's name
};

bool ReplaceWithFault(ReplaceFault fault, const std::u16string &path, const std::string &bytes);

} // namespace qexml3::test
