// UTF-8 and UTF-16, the two encodings the tool meets: the module speaks
// UTF-16, terminals and files speak UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qexml3::tool {

// Ill-formed UTF-8 becomes U+FFFD, one per maximal ill-formed subpart.
std::u16string Utf8ToUtf16(std::string_view text);

// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// True when the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// A name that the system gives as bytes (file names, arguments on Linux):
// UTF-8, where each byte that does not decode becomes the lone unit
// U+DC00 + byte, so that no name is lost and two names never meet.
std::u16string NameFromBytes(std::string_view bytes);

// The bytes of such a name again: the units U+DC80 to U+DCFF become their
// bytes, any other unpaired surrogate U+FFFD.
std::string NameToBytes(std::u16string_view name);

} // namespace qexml3::tool
