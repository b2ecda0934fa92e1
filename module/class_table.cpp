/*
 * Constant rows pair a class id with the function that DllGetClassObject calls for it; the row
 * count follows the initializer.
 */
#include "runtime/class_table.hpp"

#include "runtime/class_factory.hpp"
#include "runtime/null_object.hpp"
#include "tree/rapid_tree.hpp"

namespace qexml3::runtime {

const ClassEntry ClassTable[] = {
    {CLSID_CNullObjcetUnkown, &CreateClassObject<CNullObjcetUnkown>, {}},
    {CLSID_CRapidTree, &CreateClassObject<tree::CRapidTree>, {}},
};

const std::size_t ClassTableRows = sizeof(ClassTable) / sizeof(ClassTable[0]);

} // namespace qexml3::runtime
