/*
 * Keeps the registry's list of controllers under its Sem lock, with find as the one search every
 * method uses. find drops expired entries as it walks, so each lookup, update or removal also
 * prunes the list, and GetCopyOfRegisteredNames calls it with no key just for that pruning.
 * Update, Deregister and RemoveFlags do nothing once ms_shutdown is set, and Update checks the
 * flag again after taking the lock. Print copies the list under the lock and writes the copy
 * without holding it.
 */
#include "DspNetNameRegistry.h"

#include "CodePage.h"
#include "LSocket.h"
#include "Printff.h"
#include "SysTime.h"

std::atomic<bool> DspNetNameRegistry::ms_shutdown{false};

namespace {

int64_t now_ticks() {
    return static_cast<int64_t>(GetSysTime().ticks());
}

// Compares through the cvt_to_upper table, building the table first when it is not yet made; a
// null name compares as the empty string. The walk stops at the first byte whose upper-case forms
// differ, or at the stored name's terminating zero.
bool same_name(const XAString<unsigned char>& stored, const unsigned char* name) {
    if (!init_strings_done.load(std::memory_order_acquire)) init_strings();
    const unsigned char* a = stored.text();
    const unsigned char* b = name ? name : reinterpret_cast<const unsigned char*>("");
    for (;; ++a, ++b) {
        if (cvt_to_upper[*a] != cvt_to_upper[*b]) return false;
        if (*a == 0) return true;
    }
}

} // namespace

DspNetNameEntry::DspNetNameEntry(const unsigned char* name_, unsigned int address_,
                                 unsigned int flags_)
    : name(name_), address(address_), flags(flags_), update_tick(now_ticks()) {}

DspNetNameRegistry::DspNetNameRegistry() {
    lock.Init();
    entries.set_reserve(kReserve);
}

DspNetNameRegistry::~DspNetNameRegistry() {
    {
        SemLock hold(lock);
        entries.size_to(0);
        // Set while the lock is held, so an Update that was waiting for the lock sees the flag on
        // its second check and adds nothing.
        ms_shutdown = true;
    }
    lock.Destruct();
}

DspNetNameRegistry::Itor DspNetNameRegistry::find(const unsigned char* name, short by_name,
                                                  unsigned int address, short by_address) {
    const int64_t now = now_ticks();
    int i = 0;
    while (i < entries.count()) {
        DspNetNameEntry& e = entries[i];
        if (now - e.update_tick >= kExpiryTicks) {
            // The entries before this one were live and did not match, so
            // the walk goes on from the same place.
            entries.DeleteMulti(Itor(entries, i), 1);
            continue;
        }
        // With both keys off nothing matches, which leaves a pure expiry sweep of the whole list;
        // Update asks for name and address together, the other callers for one key only.
        if ((by_name || by_address) && (!by_address || e.address == address) &&
            (!by_name || same_name(e.name, name)))
            return Itor(entries, i);
        ++i;
    }
    return Itor();
}

void DspNetNameRegistry::Update(const unsigned char* name, unsigned int address,
                                unsigned int flags) {
    if (ms_shutdown) return;
    SemLock hold(lock);
    // Checked again because Shutdown may have run while this call was waiting for the lock.
    if (ms_shutdown) return;
    Itor it = find(name, -1, address, -1);
    if (it) {
        it->update_tick = now_ticks();
        it->flags = flags;
        return;
    }
    entries.AddLast(DspNetNameEntry(name, address, flags));
}

void DspNetNameRegistry::Deregister(unsigned int address) {
    if (ms_shutdown) return;
    SemLock hold(lock);
    Itor it = find(nullptr, 0, address, -1);
    if (it) entries.DeleteMulti(it, 1);
}

void DspNetNameRegistry::RemoveFlags(unsigned int address, unsigned int flags) {
    if (ms_shutdown) return;
    SemLock hold(lock);
    Itor it = find(nullptr, 0, address, -1);
    if (it) it->flags &= ~flags;
}

short DspNetNameRegistry::GetEntryByIpAddr(unsigned int address, DspNetNameEntry& out) {
    SemLock hold(lock);
    Itor it = find(nullptr, 0, address, -1);
    if (!it) return 0;
    out = *it;
    return -1;
}

short DspNetNameRegistry::GetEntryByName(const unsigned char* name, DspNetNameEntry& out) {
    SemLock hold(lock);
    Itor it = find(name, -1, 0, 0);
    if (!it) return 0;
    out = *it;
    return -1;
}

void DspNetNameRegistry::SetFirst(unsigned int address) {
    SemLock hold(lock);
    Itor it = find(nullptr, 0, address, -1);
    // An absent address or an entry already at the front leaves the order as it is.
    if (!it || it.Index() == 0) return;
    // Copied first, since deleting the entry destroys the element the iterator refers to.
    DspNetNameEntry moved = *it;
    entries.DeleteMulti(it, 1);
    entries.AddFirst(&moved);
}

DspNetNameRegistry::Entries DspNetNameRegistry::GetCopyOfRegisteredNames() {
    SemLock hold(lock);
    find(nullptr, 0, 0, 0);
    return entries;
}

void DspNetNameRegistry::Shutdown() {
    SemLock hold(lock);
    ms_shutdown = true;
    entries.size_to(0);
}

void DspNetNameRegistry::Print() {
    // Printing may block on the console; the list is copied under the lock
    // so the receive task can go on changing it meanwhile.
    Entries copy;
    {
        SemLock hold(lock);
        copy = entries;
    }
    const int64_t now = now_ticks();
    printff_open_window();
    printff("\r\n$$c1Registered Network DSPs:\r\n");
    for (int i = 0; i < copy.count(); ++i) {
        const DspNetNameEntry& e = copy[i];
        // Ages are tick differences; the seconds column divides by 100, as 30000 ticks are 300 s,
        // and entries with flag bit 0 set get the "$$c1" prefix.
        const int64_t age = now - e.update_tick;
        XAString<unsigned char> address = InAddrAscii(e.address);
        printff("%s  %l  %l  cap: $%h  upd: %d secs (%d-%d lost)\r\n",
                (e.flags & 1) ? "$$c1" : "$$c0", e.name, 16, address, 15, e.flags, age / 100,
                age / 3000, age / 2000);
    }
}
