// The one place that includes RapidXML: every user of the node model
// includes this header so that all of them agree on the pool sizes.
#pragma once

#define RAPIDXML_STATIC_POOL_SIZE 8192
#define RAPIDXML_DYNAMIC_POOL_SIZE 8192

#include <rapidxml.hpp>

namespace qexml3::markup {

using Ch = char16_t;
using Node = rapidxml::xml_node<Ch>;
using Attribute = rapidxml::xml_attribute<Ch>;
using Document = rapidxml::xml_document<Ch>;
using rapidxml::node_type;

} // namespace qexml3::markup
