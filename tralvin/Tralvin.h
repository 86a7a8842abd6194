// Tralvin: a surface operator that shows one frame of an ILDA file as
// coloured line geometry.
#pragma once

#include "IldaFrames.h"
#include "ImportOperator.h"

namespace FILEIMPORT_NS {

class Tralvin : public ImportOperator<IldaFrames> {
  public:
    explicit Tralvin(const OP_NodeInfo* info) : ImportOperator(info) {}

    void execute(SOP_Output* output, const OP_Inputs* inputs, void* reserved) override;
    int32_t getNumInfoCHOPChans(void* reserved) override;
    void getInfoCHOPChan(int32_t index, OP_InfoCHOPChan* chan, void* reserved) override;
    void getInfoPopupString(OP_String* popup, void* reserved) override;
    void setupParameters(OP_ParameterManager* manager, void* reserved) override;
};

// Builds points, normals and colours (alpha 0 for blanked points) and line
// strips through the stretches between blanked points of one frame.
void ildaLineGeometry(SOP_Output* output, const IldaFrame& frame, bool rawPoints);

} // namespace FILEIMPORT_NS
