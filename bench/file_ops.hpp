// Writing a file the way a safe save does, as a physical reference: the
// bytes go to a new file, are made durable, and the new file replaces the
// old one in one step.
#pragma once

#include <cstddef>
#include <string>

namespace qexml3::bench {

bool WriteAndReplace(const std::string &path, const void *data, std::size_t size);

} // namespace qexml3::bench
