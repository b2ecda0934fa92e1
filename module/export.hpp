// How a definition becomes one of the module's exports. On Windows the
// module-definition file names the exports and their ordinals; on Linux
// every other symbol is hidden.
#pragma once

#if defined(_WIN32)
#define QEXML3_EXPORT extern "C"
#else
#define QEXML3_EXPORT extern "C" __attribute__((visibility("default")))
#endif
