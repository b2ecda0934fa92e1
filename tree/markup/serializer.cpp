#include "tree/markup/serializer.hpp"

namespace qexml3::markup {

void PrintXml(std::u16string &, const Node *, uint32_t) {}

} // namespace qexml3::markup
