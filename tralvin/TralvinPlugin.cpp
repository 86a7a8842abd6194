// Entry points of the Tralvin plug-in.
#include "Tralvin.h"

extern "C" {

DLLEXPORT void FillSOPPluginInfo(SOP_PluginInfo* info) {
    info->apiVersion = SOPCPlusPlusAPIVersion;
    info->customOPInfo.opType->setString("Tralvin");
    info->customOPInfo.opLabel->setString("Tralvin");
    info->customOPInfo.opIcon->setString("Tvn");
    info->customOPInfo.authorName->setString("Phosvantix");
    info->customOPInfo.authorEmail->setString("support@phosvantix.example");
    info->customOPInfo.minInputs = 0;
    info->customOPInfo.maxInputs = 0;
}

DLLEXPORT SOP_CPlusPlusBase* CreateSOPInstance(const OP_NodeInfo* info) {
    try {
        return new FILEIMPORT_NS::Tralvin(info);
    } catch (...) {
        return nullptr; // no exception may cross into the host
    }
}

DLLEXPORT void DestroySOPInstance(SOP_CPlusPlusBase* instance) {
    delete instance;
}

} // extern "C"
