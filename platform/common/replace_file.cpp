// Whole replacements, on every target, through FileReplacement.
#include "platform/platform.hpp"

namespace qexml3::platform {

bool replace_file(const char16_t *path, const void *data, std::size_t bytes) noexcept {
    FileReplacement replacement;
    return replacement.open(path) && replacement.write(data, bytes) && replacement.commit();
}

bool replace_file(const FileSteps &steps, const char16_t *path, const void *data, std::size_t bytes) noexcept {
    FileReplacement replacement(&steps);
    return replacement.open(path) && replacement.write(data, bytes) && replacement.commit();
}

} // namespace qexml3::platform
