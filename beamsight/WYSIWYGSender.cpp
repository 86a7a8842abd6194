#include "WYSIWYGSender.h"

#include "ScrambleAddends.h"
#include "SharedEncodings.h"

namespace {
std::string wysiwygDestination(uint8_t, uint32_t) {
    return "239.255.1.1";
}
} // namespace

constexpr DatagramLayout WYSIWYGSender::LAYOUT = {
    "Phosvantix DSP - wysiwyg",
    /*size*/ 1472,
    /*maxPoints*/ 236,
    /*pointSize*/ 6,
    /*pointOffset*/ 52,
    /*keyOffset*/ 26,
    /*keyMask*/ 0xFFFFFFFFu,
    /*crcOffset*/ 30,
    /*crcStart*/ 34,
    /*scrambleStart*/ 30,
    ScrambleAddends::WYSIWYG,
    /*nameOffset*/ 34,
    /*nameWidth*/ 12,
    /*streamOffset*/ 46,
    /*counterOffset*/ 47,
    /*packetOffset*/ 48,
    /*packetCountOffset*/ 49,
    /*pointCountOffset*/ 50,
    /*rateOffset*/ 51,
    {{25, 1}, {0, 0}},
    &encodeCapturePoint,
    &encodeRun<&encodeCapturePoint, 6>,
    /*port*/ 5568,
    &wysiwygDestination,
};

static_assert(pointsFit(WYSIWYGSender::LAYOUT), "a full datagram's points overrun it");

WYSIWYGSender::WYSIWYGSender(const std::string& name) : VisualizationSender(name, LAYOUT) {}

WYSIWYGSender::~WYSIWYGSender() = default;
