// Entry points of the Corvex plug-in.
#include "Corvex.h"
#include "ImportPluginEntry.h"

extern "C" {

// Sets the API version, the type and label "Corvex", the icon "Cvx" and zero inputs through the
// shared helper.
FILEIMPORT_ENTRY void FillSOPPluginInfo(SOP_PluginInfo* info) {
    FILEIMPORT_NS::fillImportPluginInfo(info, "Corvex", "Cvx");
}

FILEIMPORT_ENTRY SOP_CPlusPlusBase* CreateSOPInstance(const OP_NodeInfo* info) {
    // Gives null when construction throws.
    return FILEIMPORT_NS::createImportInstance<FILEIMPORT_NS::Corvex>(info);
}

FILEIMPORT_ENTRY void DestroySOPInstance(SOP_CPlusPlusBase* instance) {
    delete instance;
}

} // extern "C"
