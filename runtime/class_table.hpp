// The module's table of classes reachable through DllGetClassObject.
#pragma once

#include "runtime/status.hpp"

#include <qexml3/qexml3.h>

#include <cstddef>

namespace qexml3::runtime {

using GetClassObjectFn = int32_t (*)(const GUID &riid, void **ppv);

struct ClassEntry {
    GUID clsid;
    GetClassObjectFn getClassObject;
    char16_t className[100];
};

// Row 0 is the runtime's null-object class; the rows from 1 on are the
// module's product classes. The table is constant: it is never written.
extern const ClassEntry ClassTable[];
extern const std::size_t ClassTableRows;

// What GetClassNameOf answers for a class that no product row names: one
// string shared by every factory of the module.
inline constexpr char16_t EmptyClassName[1] = {};

} // namespace qexml3::runtime
