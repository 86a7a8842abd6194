// A CHOP library that lacks its creation function, or (FIXTURE_NULL_CREATE)
// whose creation function returns no operator: the host must refuse both.
#include "CHOP_CPlusPlusBase.h"

extern "C" {

DLLEXPORT void FillCHOPPluginInfo(CHOP_PluginInfo* info) {
    info->apiVersion = CHOPCPlusPlusAPIVersion;
    info->customOPInfo.opType->setString("Nocreate");
}

#ifdef FIXTURE_NULL_CREATE
DLLEXPORT CHOP_CPlusPlusBase* CreateCHOPInstance(const OP_NodeInfo*) {
    return nullptr;
}
#endif

DLLEXPORT void DestroyCHOPInstance(CHOP_CPlusPlusBase* instance) {
    delete instance;
}
}
