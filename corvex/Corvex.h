// Corvex: a surface operator that shows a PIC picture file as coloured line
// geometry with per-point corner timing attributes.
#pragma once

#include "IldaFrames.h"
#include "ImportOperator.h"

namespace FILEIMPORT_NS {

class Corvex : public ImportOperator<IldaFrames> {
  public:
    static constexpr int kDefaultScanrate = 27000;
    static constexpr int kMinScanrate = 1000;
    static constexpr int kMaxScanrate = 256000;

    explicit Corvex(const OP_NodeInfo* info) : ImportOperator(info) {}

    void execute(SOP_Output* output, const OP_Inputs* inputs, void* reserved) override;
    void setupParameters(OP_ParameterManager* manager, void* reserved) override;
};

// Builds points, normals, colours, the three corner attributes and line strips
// through the lit stretches of one frame.
void ildaLineGeometry(SOP_Output* output, const IldaFrame& frame, int scanrate, bool useRepeats,
                      bool rawPoints);

} // namespace FILEIMPORT_NS
