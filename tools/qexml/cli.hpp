// The qexml command line: commands, their help, and the exit status.
#pragma once

#include <string>
#include <vector>

namespace qexml3::tool {

// Runs the command line (the arguments after the program name) and returns
// the exit status; output and errors go to the standard streams.
int Run(const std::vector<std::u16string> &arguments);

} // namespace qexml3::tool
