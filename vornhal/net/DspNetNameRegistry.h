#pragma once
// The controllers heard on the network. The discovery receive task enters
// or refreshes a controller for every announcement and removes it on a
// deregistration; the facade takes snapshots to list controllers and to turn
// names into addresses. An entry not announced again for 30000 ticks (300 s)
// is dropped by the next search.
//
// Ticks are the 64-bit tick count of GetSysTime(), and ages are differences,
// so nothing expires early after start and nothing breaks when a 32-bit
// count would wrap.

#include "GArray.h"
#include "Sem.h"
#include "XAString.h"

#include <atomic>
#include <cstdint>

class DspNetNameEntry {
  public:
    DspNetNameEntry() = default;
    // Copies the name; the update tick is now.
    DspNetNameEntry(const unsigned char* name, unsigned int address, unsigned int flags);

    XAString<unsigned char> name; // as announced, in the controller code page
    uint32_t address = 0;         // IPv4, host order
    uint32_t flags = 0;           // capability flags of the announcement
    int64_t update_tick = 0;      // when made or last refreshed
};

class DspNetNameRegistry {
  public:
    using Entries = GArray<DspNetNameEntry, AMemB<DspNetNameEntry>, AMem<DspNetNameEntry>>;
    using Itor = GArrayItor<DspNetNameEntry, AMemB<DspNetNameEntry>, AMem<DspNetNameEntry>>;

    // An entry this many ticks old or older is dropped by the next search.
    static constexpr int64_t kExpiryTicks = 30000;
    static constexpr int64_t kReserve = 16;

    DspNetNameRegistry();
    ~DspNetNameRegistry();
    DspNetNameRegistry(const DspNetNameRegistry&) = delete;
    DspNetNameRegistry& operator=(const DspNetNameRegistry&) = delete;

    // Drops every expired entry, then finds the first entry matching the
    // keys given (name ignoring case through the code page, address); with
    // no key it finds nothing. Callers hold the lock.
    Itor find(const unsigned char* name, short by_name, unsigned int address, short by_address);

    // Refreshes the entry of that name and address, or appends a new one.
    void Update(const unsigned char* name, unsigned int address, unsigned int flags);
    // Removes the first entry with that address.
    void Deregister(unsigned int address);
    void RemoveFlags(unsigned int address, unsigned int flags);
    // Copy of the first entry with that address or name: -1; none: 0 and
    // the out entry untouched.
    short GetEntryByIpAddr(unsigned int address, DspNetNameEntry& out);
    short GetEntryByName(const unsigned char* name, DspNetNameEntry& out);
    // Moves the first entry with that address to the front.
    void SetFirst(unsigned int address);
    // Every live entry, copied (names shared).
    Entries GetCopyOfRegisteredNames();
    // Empties the list for good; later changes do nothing.
    void Shutdown();
    // Writes the list through printff.
    void Print();

    // Set by Shutdown or the destructor of any registry; read without the lock.
    static std::atomic<bool> ms_shutdown;

    Sem lock;
    Entries entries;
};

// The library's registry, built at load time with the discovery handler.
extern DspNetNameRegistry dsp_net_name_registry;
