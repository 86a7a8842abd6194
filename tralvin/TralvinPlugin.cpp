// Entry points of the Tralvin plug-in.
#include "ImportPluginEntry.h"
#include "Tralvin.h"

extern "C" {

FILEIMPORT_ENTRY void FillSOPPluginInfo(SOP_PluginInfo* info) {
    // The host uses these three C-linkage entry points; each instance made by CreateSOPInstance is
    // freed in DestroySOPInstance.
    FILEIMPORT_NS::fillImportPluginInfo(info, "Tralvin", "Tvn");
}

FILEIMPORT_ENTRY SOP_CPlusPlusBase* CreateSOPInstance(const OP_NodeInfo* info) {
    return FILEIMPORT_NS::createImportInstance<FILEIMPORT_NS::Tralvin>(info);
}

FILEIMPORT_ENTRY void DestroySOPInstance(SOP_CPlusPlusBase* instance) {
    delete instance;
}

} // extern "C"
