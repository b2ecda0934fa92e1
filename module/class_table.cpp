#include "runtime/class_table.hpp"

#include "runtime/class_factory.hpp"
#include "runtime/null_object.hpp"
#include "tree/rapid_tree.hpp"

namespace qedk::qecom {

const ClassEntry ClassTable[] = {
    {CLSID_CNullObjcetUnkown, &CreateClassObject<CNullObjcetUnkown>, {}},
    {CLSID_CRapidTree, &CreateClassObject<CRapidTree>, {}},
};

const std::size_t ClassTableRows = sizeof(ClassTable) / sizeof(ClassTable[0]);

} // namespace qedk::qecom
