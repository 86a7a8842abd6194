// A CHOP library that lacks its creation function, or (FIXTURE_NULL_CREATE)
// whose creation function returns no operator: the host must refuse both.
#include <cstdint>

#include "CHOP_CPlusPlusBase.h"

#define FIXTURE_ENTRY DLLEXPORT __attribute__((visibility("default")))

extern "C" {

FIXTURE_ENTRY void FillCHOPPluginInfo(CHOP_PluginInfo* info) {
    info->apiVersion = CHOPCPlusPlusAPIVersion;
    info->customOPInfo.opType->setString("Nocreate");
}

#ifdef FIXTURE_NULL_CREATE
FIXTURE_ENTRY CHOP_CPlusPlusBase* CreateCHOPInstance(const OP_NodeInfo*) {
    return nullptr;
}
#endif

FIXTURE_ENTRY void DestroyCHOPInstance(CHOP_CPlusPlusBase*) {
    // No instance is ever created.
}
}
