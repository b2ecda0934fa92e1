// What every host test needs: the loaded module, new trees, calls through
// raw slot numbers, and a few readers of tree state.
#pragma once

#include <qexml3/module.hpp>

#include <gtest/gtest.h>

#include <string>

namespace qexml3::test {

// The module, loaded once per test binary from the folder of the binary.
const Module &TestModule();

// A new tree from GetDLLObject.
Ref<qedk::IXMLTree3> NewTree();

// Calls slot `slot` of `object`'s table with the object as first argument,
// as a C host would.
template <class R, class... Args>
R CallSlot(const void *object, int slot, Args... args) {
    using Fn = R(QEXML3_CALL *)(void *, Args...);
    void *self = const_cast<void *>(object);
    Fn fn = (*reinterpret_cast<Fn *const *>(self))[slot];
    return fn(self, args...);
}

// The whole text that GetXmlText gives for `node`.
std::u16string XmlText(qedk::IXMLTree3 *tree, qedk::NodeHandle node = nullptr);

// A UTF-16 string as UTF-8 (module.hpp's conversion), for readable assertion
// messages.
std::string Utf8(const std::u16string &text);
inline std::string Utf8(const char16_t *text) { return text ? Utf8(std::u16string(text)) : std::string("(null)"); }

// A tree's string result as a std::u16string; "(null)" can not be told from
// the text "(null)", so tests that care about null check the pointer.
inline std::u16string Str(const char16_t *text) { return text ? std::u16string(text) : std::u16string(u"(null)"); }

} // namespace qexml3::test
