// Entry points of the Corvex plug-in.
#include "Corvex.h"

extern "C" {

DLLEXPORT void FillSOPPluginInfo(SOP_PluginInfo* info) {
    info->apiVersion = SOPCPlusPlusAPIVersion;
    info->customOPInfo.opType->setString("Corvex");
    info->customOPInfo.opLabel->setString("Corvex");
    info->customOPInfo.opIcon->setString("Cvx");
    info->customOPInfo.authorName->setString("Phosvantix");
    info->customOPInfo.authorEmail->setString("support@phosvantix.example");
    info->customOPInfo.minInputs = 0;
    info->customOPInfo.maxInputs = 0;
}

DLLEXPORT SOP_CPlusPlusBase* CreateSOPInstance(const OP_NodeInfo* info) {
    try {
        return new FILEIMPORT_NS::Corvex(info);
    } catch (...) {
        return nullptr; // no exception may cross into the host
    }
}

DLLEXPORT void DestroySOPInstance(SOP_CPlusPlusBase* instance) {
    delete instance;
}

} // extern "C"
