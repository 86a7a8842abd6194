#pragma once
// The entry-point bodies the two file-import plug-ins share: each plug-in's
// exported functions pass in their own labels and operator class.
#include <cstdint>

#include "SOP_CPlusPlusBase.h"

// The plug-ins are built with hidden visibility; the host finds the entry
// points by name, so they alone are made visible.
#define FILEIMPORT_ENTRY DLLEXPORT __attribute__((visibility("default")))

namespace FILEIMPORT_NS {

inline void fillImportPluginInfo(SOP_PluginInfo* info, const char* type, const char* icon) {
    info->apiVersion = SOPCPlusPlusAPIVersion;
    info->customOPInfo.opType->setString(type);
    info->customOPInfo.opLabel->setString(type);
    info->customOPInfo.opIcon->setString(icon);
    info->customOPInfo.authorName->setString("Phosvantix");
    info->customOPInfo.authorEmail->setString("support@phosvantix.example");
    info->customOPInfo.minInputs = 0;
    info->customOPInfo.maxInputs = 0;
}

template <class Operator> SOP_CPlusPlusBase* createImportInstance(const OP_NodeInfo* info) {
    try {
        return new Operator(info);
    } catch (...) {
        return nullptr; // no exception may cross into the host
    }
}

} // namespace FILEIMPORT_NS
