// Entry points of the Corvex plug-in.
#include "Corvex.h"
#include "ImportPluginEntry.h"

extern "C" {

DLLEXPORT void FillSOPPluginInfo(SOP_PluginInfo* info) {
    FILEIMPORT_NS::fillImportPluginInfo(info, "Corvex", "Cvx");
}

DLLEXPORT SOP_CPlusPlusBase* CreateSOPInstance(const OP_NodeInfo* info) {
    return FILEIMPORT_NS::createImportInstance<FILEIMPORT_NS::Corvex>(info);
}

DLLEXPORT void DestroySOPInstance(SOP_CPlusPlusBase* instance) {
    delete instance;
}

} // extern "C"
