/*
 * Writes and tests the 16-byte big-endian header of discovery datagrams: InitMsg fills the
 * object's buffer, and Parse checks a received datagram and points into it without copying.
 */
#include "NetDspComMsg.h"

#include "NetWireBytes.h"

#include <cstring>

bool NetDspComMsg::InitMsg(eMsgType type, const void* payload, int length) {
    if (length < 0 || length > kMaxPayload) return false;
    put_be32(bytes + kTypeAt, type);
    put_be32(bytes + kVersionAt, kVersion);
    put_be32(bytes + kReservedAt, 0);
    put_be32(bytes + kLengthAt, static_cast<uint32_t>(length));
    if (length > 0) std::memcpy(bytes + kHeaderSize, payload, static_cast<size_t>(length));
    size = kHeaderSize + length;
    return true;
}

bool NetDspComMsg::Parse(const unsigned char* datagram, int n, uint32_t& type,
                         const unsigned char*& payload, int& payload_bytes) {
    if (!datagram || n < kHeaderSize) return false;
    const uint32_t length = get_be32(datagram + kLengthAt);
    const uint32_t after_header = static_cast<uint32_t>(n - kHeaderSize);
    // Compared as it stands: adding the header size first could wrap.
    if (length > after_header) return false;
    if (get_be32(datagram + kReservedAt) > kMaxReserved) return false;
    type = get_be32(datagram + kTypeAt);
    payload = datagram + kHeaderSize;
    // This is every byte after the header, not the declared length: with n = 40 and length 20, it
    // gives 24.
    payload_bytes = n - kHeaderSize;
    return true;
}
