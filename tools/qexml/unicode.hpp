// UTF-8 and UTF-16, the two encodings the tool meets: the module speaks
// UTF-16, terminals and files speak UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qexml::tool {

// Ill-formed UTF-8 becomes U+FFFD, one per maximal ill-formed subpart.
std::u16string Utf8ToUtf16(std::string_view text);

// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace qexml::tool
