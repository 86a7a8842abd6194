/*
 * Converts one normalised float point to the visualizers' integers, one field at a time, through
 * the header's saturating converters.
 */
#include "VisualizationPoint.h"

VisualizationPoint VisualizationPoint::fromFloat(float x, float y, float r, float g, float b) {
    return VisualizationPoint(positionFromFloat(x), positionFromFloat(y), colorFromFloat(r),
                              colorFromFloat(g), colorFromFloat(b));
}
