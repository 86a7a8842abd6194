/*
 * Decodes the visualizer datagrams from one shared table, kLayouts. classify picks a layout by its
 * header text. decode checks the size, unscrambles a copy from scrambleFrom on with a running key,
 * then reads the CRC, name, counters and points from that clear copy. firstStrayByte uses the same
 * layout to find non-zero bytes outside every field. expectedAfterEncoding gives the point a test
 * should compare against once a protocol's precision loss is applied.
 */
#include "VisualizerDecoder.h"

#include <cstring>

namespace lt_peer {

namespace {
// The addends the visualizers were built with.
constexpr uint32_t kCaptureAddend = 0x9E3779B9u;
// Depence and Vistrel share this addend. LightConverse has none, so expectedAddend gives 0 for it
// and its key stays the same for every word.
constexpr uint32_t kDepenceAddend = 0x7F4A7C15u;
constexpr uint32_t kPreviewAddend = 0x85EBCA6Bu;
constexpr uint32_t kWysiwygAddend = 0xC2B2AE35u;

// Each protocol in three lines: the protocol and its header text, the offsets
// and sizes under the column names, then the fixed bytes (offset, value). A
// rate at -1: the protocol has no rate field.
// clang-format off
const Layout kLayouts[] = {
  // size     max  point  point  key  crc   crc  scramble  name   name  stream  counter  packet  count  points  rate
  //       points   size     at   at   at  from      from    at  width      at       at      at     at      at    at
    {Protocol::Capture, "Phosvantix DSP - Capture Polar",
     1472,    235,     6,    58,  32,  36,   40,       36,   40,    12,     52,      53,     54,    55,     56,   57,
     {{30, 0}, {31, 1}}},
    {Protocol::Depence, "Phosvantix DSP - V:3D",
     1472,    202,     7,    52,  24,  28,   32,       28,   32,    12,     44,      45,     46,    47,     49,   48,
     {{21, 0}, {22, 1}, {23, 0}, {50, 0}, {51, 0}}},
    {Protocol::Vistrel, "Phosvantix DSP - Real",
     1472,    202,     7,    52,  24,  28,   32,       28,   32,    12,     44,      45,     46,    47,     49,   48,
     {{21, 0}, {22, 1}, {23, 0}, {50, 0}, {51, 0}}},
    {Protocol::Preview, "WQ.preview",
     1470,    204,     7,    42,  12,  16,   20,       16,   20,    16,     36,      37,     38,    39,     40,   41,
     {{10, 0}, {11, 1}}},
    {Protocol::LightConverse, "DSP-LIGHTCONVERSE V1.0",
     1472,    234,     6,    68,  32,  59,   64,       36,   40,    15,     55,      56,     57,    58,     67,   -1,
     {{63, 0x6F}}},
    {Protocol::Wysiwyg, "Phosvantix DSP - wysiwyg",
     1472,    236,     6,    52,  26,  30,   34,       30,   34,    12,     46,      47,     48,    49,     50,   51,
     {{24, 0}, {25, 1}}},
};
// clang-format on

uint32_t readLE32(const uint8_t* p) {
    // Little-endian; p must have four readable bytes.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// p points at pointSize bytes of the clear datagram. Capture and Wysiwyg pack two 12-bit
// coordinates into three bytes, with the low nibbles sharing p[2]. For example, bytes 12 34 AB
// give x = 0x12A0 and y = 0x34B0.
PeerPoint decodePoint(Protocol proto, const uint8_t* p) {
    PeerPoint q;
    switch (proto) {
    case Protocol::Capture:
    case Protocol::Wysiwyg:
        q.x = int16_t(uint16_t(p[0] << 8 | (p[2] & 0xF0)));
        q.y = int16_t(uint16_t(p[1] << 8 | (p[2] & 0x0F) << 4));
        q.r = p[3];
        q.g = p[4];
        q.b = p[5];
        break;
    case Protocol::Depence:
    case Protocol::Vistrel:
    case Protocol::Preview:
        q.x = int16_t(uint16_t(p[1] << 8 | p[0]));
        q.y = int16_t(uint16_t(p[3] << 8 | p[2]));
        q.r = p[4];
        q.g = p[5];
        q.b = p[6];
        break;
    // x is stored bit-inverted and the colour is 5-6-5 in a little-endian word. For example, c =
    // 0xFFFF gives r = 0xF8, g = 0xFC, b = 0xF8.
    case Protocol::LightConverse: {
        uint16_t nx = uint16_t(p[1] << 8 | p[0]);
        q.x = int16_t(uint16_t(~nx)); // low 4 bits come back cleared
        q.y = int16_t(uint16_t(p[3] << 8 | p[2]));
        uint16_t c = uint16_t(p[5] << 8 | p[4]);
        q.r = uint8_t((c >> 11) << 3);
        q.g = uint8_t(((c >> 5) & 0x3F) << 2);
        q.b = uint8_t((c & 0x1F) << 3);
        break;
    }
    case Protocol::Unknown:
        break;
    }
    return q;
}
} // namespace

const char* protocolName(Protocol p) {
    switch (p) {
    case Protocol::Capture:
        return "Capture";
    case Protocol::Depence:
        return "Depence";
    case Protocol::Vistrel:
        return "Vistrel";
    case Protocol::Preview:
        return "Preview";
    case Protocol::LightConverse:
        return "LightConverse";
    case Protocol::Wysiwyg:
        return "wysiwyg";
    case Protocol::Unknown:
        break;
    }
    return "Unknown";
}

// (0u - (c & 1u)) is all ones when the low bit is set and zero otherwise, so the polynomial is
// XORed in without a branch.
uint32_t crc32(const uint8_t* data, size_t length) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

uint32_t expectedAddend(Protocol p) {
    switch (p) {
    case Protocol::Capture:
        return kCaptureAddend;
    case Protocol::Depence:
    case Protocol::Vistrel:
        return kDepenceAddend;
    case Protocol::Preview:
        return kPreviewAddend;
    case Protocol::Wysiwyg:
        return kWysiwygAddend;
    default:
        return 0;
    }
}

// Linear scan in table order; Unknown has no entry, so it yields nullptr.
const Layout* layoutOf(Protocol p) {
    for (const Layout& l : kLayouts)
        if (l.protocol == p) return &l;
    return nullptr;
}

// The first layout in table order whose header matches wins. Requiring length > n keeps data[n]
// inside the buffer.
Protocol classify(const uint8_t* data, size_t length) {
    for (const Layout& l : kLayouts) {
        size_t n = std::strlen(l.header);
        // The text must be followed by its zero byte, so "V:3D" never matches a longer text.
        if (length > n && std::memcmp(data, l.header, n) == 0 && data[n] == 0) return l.protocol;
    }
    return Protocol::Unknown;
}

Decoded decode(const uint8_t* data, size_t length) {
    Decoded d;
    d.protocol = classify(data, length);
    const Layout* l = layoutOf(d.protocol);
    if (!l) {
        d.error = "unknown header";
        return d;
    }
    // An exact size match guarantees that every offset in the layout, including the full point
    // area, lies inside the datagram.
    if (length != l->size) {
        d.error =
            "datagram of " + std::to_string(length) + " bytes, expected " + std::to_string(l->size);
        return d;
    }
    d.clear.assign(data, data + length);
    d.key = readLE32(data + l->keyAt);
    uint32_t key = d.key;
    // Each 4-byte word is XORed with the key in little-endian order; for example, key 0x04030201
    // flips the bytes by 01 02 03 04. The key then grows by the addend, wrapping mod 2^32. In
    // every layout keyAt + 4 <= scrambleFrom, so the key is read from bytes left clear. The inner
    // bound handles a final partial word.
    for (size_t pos = l->scrambleFrom; pos < length; pos += 4) {
        for (size_t i = 0; i < 4 && pos + i < length; ++i)
            d.clear[pos + i] ^= uint8_t(key >> (8 * i));
        key += expectedAddend(d.protocol);
    }
    const uint8_t* c = d.clear.data();
    // In every layout the stored CRC lies before crcFrom, so it is not part of the range it
    // covers.
    d.crcStored = readLE32(c + l->crcAt);
    d.crcComputed = crc32(c + l->crcFrom, length - l->crcFrom);
    size_t nameLen = 0;
    // Bounded by nameWidth, so a name with no zero byte stops at the field's end.
    while (nameLen < l->nameWidth && c[l->nameAt + nameLen] != 0)
        ++nameLen;
    d.name.assign(reinterpret_cast<const char*>(c + l->nameAt), nameLen);
    d.stream = c[l->streamAt];
    d.counter = c[l->counterAt];
    d.packet = c[l->packetAt];
    d.packetCount = c[l->countAt];
    d.pointCount = c[l->pointsAt];
    // rate stays -1 for a layout without a rate field.
    if (l->rateAt >= 0) d.rate = c[l->rateAt];
    // This check returns before any point is read, so the loop below never reads past the
    // datagram. Counters and name stay filled in even when the count is too high.
    if (d.pointCount > l->maxPoints) {
        d.error = "point count " + std::to_string(d.pointCount) + " above the maximum";
        return d;
    }
    for (size_t i = 0; i < d.pointCount; ++i)
        d.points.push_back(decodePoint(d.protocol, c + l->pointOffset + i * l->pointSize));
    return d;
}

long firstStrayByte(const Decoded& d) {
    const Layout* l = layoutOf(d.protocol);
    // A missing layout or a wrong size yields 0, not -1.
    if (!l || d.clear.size() != l->size) return 0;
    std::vector<bool> used(l->size, false);
    auto mark = [&](size_t at, size_t n) {
        for (size_t i = at; i < at + n && i < used.size(); ++i)
            used[i] = true;
    };
    mark(0, std::strlen(l->header));
    // Fixed bytes whose value is 0 stay unmarked, so the scan below demands they be zero. Non-zero
    // fixed bytes are only marked, not compared.
    for (const auto& f : l->fixed)
        if (f.second != 0) mark(f.first, 1);
    mark(l->keyAt, 4);
    mark(l->crcAt, 4);
    mark(l->nameAt, l->nameWidth);
    for (size_t at : {l->streamAt, l->counterAt, l->packetAt, l->countAt, l->pointsAt})
        mark(at, 1);
    if (l->rateAt >= 0) mark(size_t(l->rateAt), 1);
    // Only the slots of the datagram's own point count are marked; later slots must be zero.
    mark(l->pointOffset, d.pointCount * l->pointSize);
    for (size_t i = 0; i < used.size(); ++i)
        if (!used[i] && d.clear[i] != 0) return long(i);
    // Inside the name field, nothing may follow the name's end.
    for (size_t i = l->nameAt + d.name.size(); i < l->nameAt + l->nameWidth; ++i)
        if (d.clear[i] != 0) return long(i);
    return -1;
}

// Every protocol clears the low 4 bits of x and y. Depence and Vistrel keep 6 bits per colour and
// refill the low two from the top two: r = 0x80 becomes 0x82. LightConverse truncates to 5-6-5;
// the other protocols keep colour exactly.
PeerPoint expectedAfterEncoding(Protocol p, int16_t x, int16_t y, uint8_t r, uint8_t g, uint8_t b) {
    PeerPoint q;
    uint16_t ux = uint16_t(x), uy = uint16_t(y);
    q.x = int16_t(ux & 0xFFF0);
    q.y = int16_t(uy & 0xFFF0);
    switch (p) {
    case Protocol::Depence:
    case Protocol::Vistrel:
        q.r = uint8_t((r & 0xFC) | (r >> 6));
        q.g = uint8_t((g & 0xFC) | (g >> 6));
        q.b = uint8_t((b & 0xFC) | (b >> 6));
        break;
    case Protocol::LightConverse:
        q.r = uint8_t(r & 0xF8);
        q.g = uint8_t(g & 0xFC);
        q.b = uint8_t(b & 0xF8);
        break;
    default:
        q.r = r;
        q.g = g;
        q.b = b;
        break;
    }
    return q;
}

} // namespace lt_peer
