// The module's five exports.
#include "module/export.hpp"
#include "runtime/class_table.hpp"
#include "runtime/slot_boundary.hpp"
#include "runtime/status.hpp"
#include "tree/rapid_tree.hpp"

using namespace qedk;
using namespace qexml3::runtime;
using qexml3::tree::CRapidTree;

QEXML3_EXPORT int32_t QEXML3_CALL DllCanUnloadNow() { return S_OK; }

QEXML3_EXPORT int32_t QEXML3_CALL DllGetClassObject(const GUID &rclsid, const GUID &riid, void **ppv) {
    return GuardedStatus(ppv, [&] {
        // The first row with an equal id decides: its function gets riid and ppv unchanged, and
        // its status is the lambda's result.
        for (std::size_t row = 0; row < ClassTableRows; ++row)
            if (SameGuid(rclsid, ClassTable[row].clsid))
                return ClassTable[row].getClassObject(riid, ppv);
        *ppv = nullptr;
        return E_INVALIDARG;
    });
}

// Writes no registration and still reports success.
QEXML3_EXPORT int32_t QEXML3_CALL DllRegisterServer() { return S_OK; }

QEXML3_EXPORT int32_t QEXML3_CALL DllUnregisterServer() { return S_OK; }

// The caller receives the one reference that AddRef takes here. The cast to IXMLTree3 precedes the
// one to void because a base may lie at another address than the object.
QEXML3_EXPORT void *QEXML3_CALL GetDLLObject() {
    return Guarded<void *>(nullptr, [] {
        auto *tree = new CRapidTree();
        tree->AddRef();
        return static_cast<void *>(static_cast<IXMLTree3 *>(tree));
    });
}
