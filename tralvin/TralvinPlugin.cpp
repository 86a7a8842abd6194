// Entry points of the Tralvin plug-in.
#include "Tralvin.h"
#include "ImportPluginEntry.h"

extern "C" {

DLLEXPORT void FillSOPPluginInfo(SOP_PluginInfo* info) {
    FILEIMPORT_NS::fillImportPluginInfo(info, "Tralvin", "Tvn");
}

DLLEXPORT SOP_CPlusPlusBase* CreateSOPInstance(const OP_NodeInfo* info) {
    return FILEIMPORT_NS::createImportInstance<FILEIMPORT_NS::Tralvin>(info);
}

DLLEXPORT void DestroySOPInstance(SOP_CPlusPlusBase* instance) {
    delete instance;
}

} // extern "C"
