/*
 * Turns a frame of points into fixed-size datagrams described by a DatagramLayout, then returns or
 * sends them. packDatagrams does the work for both paths: for each packet it fills the header and
 * encodes up to maxPoints points. It then writes a CRC32 from crcStart and a key from
 * DatagramKeys, and XORs everything from scrambleStart with that key. pack collects datagrams with
 * their addresses, while sendFrame joins them for one sendDatagrams call. Every packet carries
 * frameCounter, which startNewFrame moves on.
 */
#include "VisualizationSender.h"

#include "CRC32.h"
#include "UDPSender.h"

#include <algorithm>
#include <cstring>

// Without a layout or socket, pack returns nothing and sendFrame does nothing.
VisualizationSender::VisualizationSender(const std::string& name) : name(name) {}

VisualizationSender::VisualizationSender(const std::string& name, const DatagramLayout& layout)
    : name(name), datagramLayout(&layout), udp(std::make_unique<UDPSender>()) {}

VisualizationSender::~VisualizationSender() = default;

void VisualizationSender::startNewFrame() {
    // Wraps from 255 to 0.
    frameCounter = static_cast<uint8_t>(frameCounter + 1);
}

// Copies at most width - 1 bytes, so the field's last byte keeps the zero of the cleared buffer; a
// 20-character name in width 15 gives 14 bytes. Returns the offset just past the field, even when
// nothing is written.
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

// XORs each 4-byte step with key + i * addend, low byte first; a tail of 1 to 3 bytes takes the
// low bytes of the next key. A second pass with the same key restores the data. For size 1472 and
// start 36 there are 359 steps and no tail.
void scrambleDatagram(uint8_t* data, size_t size, size_t start, uint32_t key, uint32_t addend) {
    if (start >= size) return;
    const size_t steps = (size - start) / 4;
    uint8_t* p = data + start;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // A whole step is one little-endian word: the key's bytes fall in order.
    for (size_t i = 0; i < steps; ++i) {
        uint32_t word;
        std::memcpy(&word, p + 4 * i, 4);
        word ^= key + static_cast<uint32_t>(i) * addend;
        std::memcpy(p + 4 * i, &word, 4);
    }
#else
    for (size_t i = 0; i < steps; ++i) {
        const uint32_t k = key + static_cast<uint32_t>(i) * addend;
        p[4 * i] ^= static_cast<uint8_t>(k);
        p[4 * i + 1] ^= static_cast<uint8_t>(k >> 8);
        p[4 * i + 2] ^= static_cast<uint8_t>(k >> 16);
        p[4 * i + 3] ^= static_cast<uint8_t>(k >> 24);
    }
#endif
    // The tail's key is the one for step number steps.
    key += static_cast<uint32_t>(steps) * addend;
    for (size_t pos = start + 4 * steps, i = 0; pos + i < size; ++i)
        data[pos + i] ^= static_cast<uint8_t>(key >> (8 * i));
}

std::vector<Datagram> VisualizationSender::pack(const std::vector<VisualizationPoint>& points,
                                                uint8_t rateKpps, uint8_t stream,
                                                DatagramKeys& keys) const {
    std::vector<Datagram> out;
    if (!datagramLayout) return out;
    const DatagramLayout& layout = *datagramLayout;
    std::vector<uint8_t> buffer;
    packEach(points, rateKpps, stream, keys, buffer,
             [&](const std::vector<uint8_t>& bytes, uint32_t packet) {
                 out.push_back(Datagram{layout.destination(stream, packet), layout.port, bytes});
             });
    return out;
}

void VisualizationSender::packEach(const std::vector<VisualizationPoint>& points, uint8_t rateKpps,
                                   uint8_t stream, DatagramKeys& keys, std::vector<uint8_t>& buffer,
                                   const DatagramSink& sink) const {
    packDatagrams(points.data(), points.size(), rateKpps, stream, keys, buffer, sink);
}

void VisualizationSender::sendFrame(const std::vector<VisualizationPoint>& points, uint8_t rateKpps,
                                    uint8_t stream) {
    if (!udp || !datagramLayout) return;
    const DatagramLayout& layout = *datagramLayout;
    // Keys are drawn afresh for each frame.
    DatagramKeys keys = DatagramKeys::fromSystem();
    // The frame's datagrams are packed back to back and handed over together.
    sendBatch.clear();
    sendDestinations.clear();
    packEach(points, rateKpps, stream, keys, sendBuffer,
             [&](const std::vector<uint8_t>& bytes, uint32_t packet) {
                 sendBatch.insert(sendBatch.end(), bytes.begin(), bytes.end());
                 sendDestinations.push_back(layout.destination(stream, packet));
             });
    // Every datagram is layout.size bytes, with one destination per packet.
    udp->sendDatagrams(sendBatch.data(), layout.size, sendDestinations.size(), sendDestinations,
                       layout.port);
}

void VisualizationSender::packDatagrams(const VisualizationPoint* points, size_t count,
                                        uint8_t rateKpps, uint8_t stream, DatagramKeys& keys,
                                        std::vector<uint8_t>& buffer,
                                        const DatagramSink& sink) const {
    if (!datagramLayout) return;
    const DatagramLayout& layout = *datagramLayout;
    const size_t m = layout.maxPoints;
    // No points still gives one empty packet, and 500 points at 234 per packet give 234, 234 and
    // 32. Points beyond MAX_PACKETS packets are left out.
    size_t packets = count == 0 ? 1 : std::min<size_t>((count + m - 1) / m, MAX_PACKETS);
    const size_t headerLength = std::strlen(layout.headerText);

    size_t next = 0;
    for (size_t k = 1; k <= packets; ++k) {
        // Zeroed for each packet, so fields that are not written are zero.
        buffer.assign(layout.size, 0);
        uint8_t* b = buffer.data();

        std::memcpy(b, layout.headerText, headerLength);
        // An entry at offset 0 is unused and does not overwrite the header text.
        for (const auto& f : layout.fixed)
            if (f.offset != 0) b[f.offset] = f.value;
        writeSenderName(buffer, static_cast<int32_t>(layout.nameOffset), layout.nameWidth);

        // next never exceeds count, so this subtraction cannot wrap.
        size_t inPacket = std::min(count - next, m);
        b[layout.streamOffset] = stream;
        b[layout.counterOffset] = frameCounter;
        // Packets are numbered from 1 up to the packet count.
        b[layout.packetOffset] = static_cast<uint8_t>(k);
        b[layout.packetCountOffset] = static_cast<uint8_t>(packets);
        b[layout.pointCountOffset] = static_cast<uint8_t>(inPacket);
        if (layout.rateOffset != DatagramLayout::NO_FIELD) b[layout.rateOffset] = rateKpps;

        layout.encodePoints(points + next, inPacket, b + layout.pointOffset);
        next += inPacket;

        // The order matters: the CRC covers the plain bytes, then the key is stored, and the
        // scramble runs last.
        uint32_t crc = CRC32::compute(b + layout.crcStart,
                                      static_cast<int32_t>(layout.size - layout.crcStart));
        putUInt32LE(b + layout.crcOffset, crc);
        // The masked key is both stored and used for scrambling, so the two always agree.
        uint32_t key = keys.next() & layout.keyMask;
        putUInt32LE(b + layout.keyOffset, key);
        scrambleDatagram(b, layout.size, layout.scrambleStart, key, layout.scrambleAddend);
        // The sink gets the same buffer, overwritten for the next packet, so each sink here copies
        // it.
        sink(buffer, static_cast<uint32_t>(k));
    }
}
