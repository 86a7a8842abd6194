// One discovery datagram through the datagram function, with its source
// address. Input: 4 bytes of source address (big-endian), then the
// datagram, cut to the receive buffer's size as a receive would.
// Invariants: nothing is read past the received length (the sanitizer
// sees the exact buffer; the registry must hold the name as the received
// bytes give it, bytes that never arrived reading as zero); only the
// controller itself removes its entry; the time code keeps a known rate.
#include "DspNetNameRegistry.h"
#include "FuzzSupport.h"
#include "NetDspComHandler.h"
#include "NetWireBytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

void clearRegistry() {
    SemLock hold(dsp_net_name_registry.lock);
    dsp_net_name_registry.entries.size_to(0);
}

int registryCount() {
    SemLock hold(dsp_net_name_registry.lock);
    return dsp_net_name_registry.entries.count();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return -1;
    const uint32_t source = get_be32(data);
    const size_t n = std::min<size_t>(size - 4, NetDspComMsg::kMaxSize);
    // Exactly the bytes received, so the sanitizer sees any read beyond them.
    std::vector<unsigned char> datagram(data + 4, data + 4 + n);

    clearRegistry();
    fuzz::AllocationWatch::start();
    NetDspComHandler::HandleDatagram(datagram.data(), static_cast<int>(n), source);
    fuzz::AllocationWatch::expectAtMost(4096, 0, n, "discovery");

    // What the registry must now hold, worked out from the received bytes.
    uint32_t type = 0;
    const unsigned char* payload = nullptr;
    int payloadBytes = 0;
    const bool taken =
        NetDspComMsg::Parse(datagram.data(), static_cast<int>(n), type, payload, payloadBytes);
    if (taken) FUZZ_CHECK(payload == datagram.data() + NetDspComMsg::kHeaderSize);
    if (!taken || type != NetDspComMsg::eMsgNameService) {
        FUZZ_CHECK(registryCount() == 0);
    } else {
        unsigned char p[NetDspComNameService::kPayloadSize] = {};
        std::memcpy(p, payload, std::min<size_t>(payloadBytes, sizeof p));
        const uint32_t kind = get_be32(p + NetDspComNameService::kKindAt);
        const uint32_t address = get_be32(p + NetDspComNameService::kAddressAt);
        const bool enters =
            kind != NetDspComNameService::eDeregistration && kind <= 3 && address != 0;
        FUZZ_CHECK(registryCount() == (enters ? 1 : 0));
        if (enters) {
            DspNetNameEntry e;
            FUZZ_CHECK(dsp_net_name_registry.GetEntryByIpAddr(address, e));
            const unsigned char* name = p + NetDspComNameService::kNameAt;
            const size_t len =
                strnlen(reinterpret_cast<const char*>(name), NetDspComNameService::kNameSize);
            FUZZ_CHECK(static_cast<size_t>(e.name.length()) == len);
            FUZZ_CHECK(len == 0 || std::memcmp(e.name.text(), name, len) == 0);
            FUZZ_CHECK(e.flags == get_be32(p + NetDspComNameService::kFlagsAt));

            // A deregistration from anyone but the controller leaves the entry.
            unsigned char bye[NetDspComMsg::kHeaderSize + NetDspComNameService::kPayloadSize];
            NetDspComNameService msg;
            msg.InitMsg(NetDspComNameService::eDeregistration, address, nullptr);
            NetDspComMsg m;
            FUZZ_CHECK(m.InitMsg(NetDspComMsg::eMsgNameService, msg.payload, sizeof msg.payload));
            std::memcpy(bye, m.Data(), sizeof bye);
            NetDspComHandler::HandleDatagram(bye, sizeof bye, address + 1);
            FUZZ_CHECK(registryCount() == 1);
            NetDspComHandler::HandleDatagram(bye, sizeof bye, address);
            FUZZ_CHECK(registryCount() == 0);
        }
    }
    const int64_t tc = NetDspComTimecode::ms_timecode;
    FUZZ_CHECK(tc == NetDspComTimecode::kNoTimecode || (tc >= 0 && tc < 36000000));
    const int64_t fps = NetDspComTimecode::ms_fps;
    FUZZ_CHECK(fps == 24 || fps == 25 || fps == 30 || fps == 50 || fps == 60 || fps == 100);
    return 0;
}
