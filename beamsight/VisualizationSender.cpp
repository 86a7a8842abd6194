#include "VisualizationSender.h"

#include "CRC32.h"
#include "UDPSender.h"

#include <algorithm>
#include <cstring>

VisualizationSender::VisualizationSender(const std::string& name) : name(name) {}

VisualizationSender::VisualizationSender(const std::string& name, const DatagramLayout& layout)
    : name(name), datagramLayout(&layout), udp(std::make_unique<UDPSender>()) {}

VisualizationSender::~VisualizationSender() = default;

void VisualizationSender::startNewFrame() {
    frameCounter = static_cast<uint8_t>(frameCounter + 1);
}

int32_t VisualizationSender::writeSenderName(std::vector<uint8_t>& buffer, int32_t offset,
                                             int32_t width) const {
    if (offset >= 0 && width > 1 && static_cast<size_t>(offset) < buffer.size()) {
        size_t room =
            std::min(buffer.size() - static_cast<size_t>(offset), static_cast<size_t>(width - 1));
        size_t n = std::min(room, name.size());
        std::memcpy(buffer.data() + offset, name.data(), n);
    }
    return offset + width;
}

void scrambleDatagram(uint8_t* data, size_t size, size_t start, uint32_t key, uint32_t addend) {
    size_t pos = start;
    for (; pos + 4 <= size; pos += 4, key += addend) {
        data[pos] ^= static_cast<uint8_t>(key);
        data[pos + 1] ^= static_cast<uint8_t>(key >> 8);
        data[pos + 2] ^= static_cast<uint8_t>(key >> 16);
        data[pos + 3] ^= static_cast<uint8_t>(key >> 24);
    }
    for (size_t i = 0; pos + i < size; ++i)
        data[pos + i] ^= static_cast<uint8_t>(key >> (8 * i));
}

std::vector<Datagram> VisualizationSender::pack(const std::vector<VisualizationPoint>& points,
                                                uint8_t rateKpps, uint8_t stream,
                                                DatagramKeys& keys) const {
    return packDatagrams(points.data(), points.size(), rateKpps, stream, keys);
}

void VisualizationSender::sendFrame(const std::vector<VisualizationPoint>& points, uint8_t rateKpps,
                                    uint8_t stream) {
    if (!udp) return;
    DatagramKeys keys = DatagramKeys::fromSystem();
    for (const Datagram& d : pack(points, rateKpps, stream, keys))
        udp->sendDatagram(d.bytes, d.destination, d.port);
}

std::vector<Datagram> VisualizationSender::packDatagrams(const VisualizationPoint* points,
                                                         size_t count, uint8_t rateKpps,
                                                         uint8_t stream, DatagramKeys& keys) const {
    if (!datagramLayout) return {};
    const DatagramLayout& layout = *datagramLayout;
    const size_t m = layout.maxPoints;
    size_t packets = count == 0 ? 1 : std::min<size_t>((count + m - 1) / m, MAX_PACKETS);
    const size_t headerLength = std::strlen(layout.headerText);

    std::vector<Datagram> out(packets);
    size_t next = 0;
    for (size_t k = 1; k <= packets; ++k) {
        Datagram& d = out[k - 1];
        d.destination = layout.destination(stream, static_cast<uint32_t>(k));
        d.port = layout.port;
        d.bytes.assign(layout.size, 0);
        uint8_t* b = d.bytes.data();

        std::memcpy(b, layout.headerText, headerLength);
        for (const auto& f : layout.fixed)
            if (f.offset != 0) b[f.offset] = f.value;
        writeSenderName(d.bytes, static_cast<int32_t>(layout.nameOffset), layout.nameWidth);

        size_t inPacket = std::min(count - next, m);
        b[layout.streamOffset] = stream;
        b[layout.counterOffset] = frameCounter;
        b[layout.packetOffset] = static_cast<uint8_t>(k);
        b[layout.packetCountOffset] = static_cast<uint8_t>(packets);
        b[layout.pointCountOffset] = static_cast<uint8_t>(inPacket);
        if (layout.rateOffset != DatagramLayout::NO_FIELD) b[layout.rateOffset] = rateKpps;

        uint8_t* p = b + layout.pointOffset;
        for (size_t i = 0; i < inPacket; ++i, p += layout.pointSize)
            layout.encodePoint(points[next + i], p);
        next += inPacket;

        uint32_t crc = CRC32::compute(b + layout.crcStart,
                                      static_cast<int32_t>(layout.size - layout.crcStart));
        putUInt32LE(b + layout.crcOffset, crc);
        uint32_t key = keys.next() & layout.keyMask;
        putUInt32LE(b + layout.keyOffset, key);
        scrambleDatagram(b, layout.size, layout.scrambleStart, key, layout.scrambleAddend);
    }
    return out;
}
