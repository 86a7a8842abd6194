/*
 * Walks the interfaces that getifaddrs reports and names the first one that is up but not allowed:
 * "lo" always passes, any other name only if it is listed in the comma-separated LT_ALLOWED_IFACES
 * variable.
 */
#include "NetGuard.h"

#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <sstream>

namespace lt_test {

static bool allowed(const char* name) {
    if (std::strcmp(name, "lo") == 0) return true;
    const char* extra = std::getenv("LT_ALLOWED_IFACES");
    if (!extra) return false;
    std::istringstream in(extra);
    std::string item;
    // Items are compared exactly, so a space after a comma makes that name fail to match.
    while (std::getline(in, item, ','))
        if (item == name) return true;
    return false;
}

std::string checkPrivateNetwork() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "getifaddrs failed";
    std::string bad;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs gives one entry per address, so an interface can appear several times;
        // entries that are down are skipped.
        if (!a->ifa_name || !(a->ifa_flags & IFF_UP)) continue;
        if (!allowed(a->ifa_name)) {
            bad = a->ifa_name;
            break;
        }
    }
    // The list is freed on every path out of the loop, including the early break.
    freeifaddrs(list);
    return bad.empty() ? std::string() : "interface " + bad + " is up";
}

} // namespace lt_test
