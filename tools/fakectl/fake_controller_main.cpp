// lt_fake_controller_cli: runs the fake laser controller until it is killed.
//
//   lt_fake_controller_cli --name NAME --address A.B.C.D [--flags N]
//                          [--announce-every MS] [--setup-port P]
//   lt_fake_controller_cli --help
//
// It answers collect requests on UDP port 8201 with an announcement of NAME at
// A.B.C.D, broadcast from A.B.C.D (--announce-every also announces every MS
// milliseconds), and serves set-ups on TCP port P (8204) of A.B.C.D with
// default replies; the session ports it opens listen on A.B.C.D too, so fakes
// on different 127.0.0.x run side by side.
//
// Output on stdout, one line each, flushed at once:
//   ready name=NAME address=A.B.C.D setup-port=P      once both servers listen
//   request code=C op=OPERATION [T=t] field=value ...  for every parsed request
//                                                      (texts in double quotes,
//                                                      pairs as a/b, string arrays
//                                                      as ["a","b"])
// --help prints the usage on stdout with status 0. SIGINT or SIGTERM stops it
// with status 0. Errors print one line "lt_fake_controller_cli: <message>" on
// stderr and exit with status 1 (status 2 for a malformed command line).
// Run it only inside a private network namespace (tools/netns-run).
#include "FakeController.h"
#include "FakeDiscovery.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <string>

namespace {

const char* const kUsage =
    "usage: lt_fake_controller_cli --name NAME --address A.B.C.D [--flags N]\n"
    "       [--announce-every MS] [--setup-port P]\n"
    "\n"
    "A fake laser controller: answers discovery on UDP port 8201 with NAME at\n"
    "A.B.C.D and serves set-ups on TCP port P (default 8204) of A.B.C.D, printing\n"
    "\"ready ...\" once it listens and one \"request ...\" line per request received.\n"
    "Every request gets a default reply (zeros, empty texts); nothing a request sets\n"
    "is kept.\n"
    "\n"
    "  --name NAME           the name it announces\n"
    "  --address A.B.C.D     the address it announces, sends from and listens on\n"
    "  --flags N             the flags word of its announcements (default 0)\n"
    "  --announce-every MS   also announce every MS milliseconds (1 to 3600000)\n"
    "  --setup-port P        the set-up port (default 8204)\n"
    "  --help                this text\n"
    "\n"
    "Run it inside a private network namespace: tools/netns-run.\n";

int usage(const std::string& problem) {
    std::fprintf(stderr, "lt_fake_controller_cli: %s (run with --help for usage)\n",
                 problem.c_str());
    return 2;
}

bool parseNumber(const std::string& text, long min, long max, long& out) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string name;
    uint32_t address = 0;
    long flags = 0, every = 0, setupPort = lt_peer::SETUP_PORT;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg != "--name" && arg != "--address" && arg != "--flags" &&
            arg != "--announce-every" && arg != "--setup-port")
            return usage("unknown option '" + arg + "'");
        if (i + 1 >= argc) return usage("missing value after " + arg);
        std::string value = argv[++i];
        if (arg == "--name") {
            name = value;
        } else if (arg == "--address") {
            address = lt_peer::ipv4(value);
            if (address == 0) return usage("bad address '" + value + "'");
        } else if (arg == "--flags") {
            if (!parseNumber(value, 0, 0xFFFFFFFFL, flags))
                return usage("bad flags '" + value + "'");
        } else if (arg == "--announce-every") {
            if (!parseNumber(value, 1, 3600000, every))
                return usage("bad interval '" + value + "': 1 to 3600000 ms");
        } else {
            if (!parseNumber(value, 1, 65535, setupPort))
                return usage("bad port '" + value + "': 1 to 65535");
        }
    }
    if (name.empty() || address == 0) return usage("--name and --address are required");

    // The server threads inherit this mask, so only sigwait below sees the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::mutex printLock;
    lt_peer::FakeControllerOptions controllerOptions;
    controllerOptions.listenAddress = address;
    controllerOptions.setupPort = static_cast<uint16_t>(setupPort);
    lt_peer::FakeController controller(controllerOptions);
    controller.onRequest([&printLock](const lt_peer::Request& r) {
        std::lock_guard<std::mutex> g(printLock);
        std::printf("%s\n", lt_peer::describe(r).c_str());
        std::fflush(stdout);
    });
    lt_peer::FakeDiscovery::Options discoveryOptions;
    discoveryOptions.name = name;
    discoveryOptions.address = address;
    discoveryOptions.sourceAddress = address;
    discoveryOptions.flags = static_cast<uint32_t>(flags);
    discoveryOptions.announceEveryMs = static_cast<int>(every);
    lt_peer::FakeDiscovery discovery(discoveryOptions);

    if (!controller.start()) {
        std::fprintf(stderr, "lt_fake_controller_cli: %s\n", controller.error().c_str());
        return 1;
    }
    if (!discovery.start()) {
        std::fprintf(stderr, "lt_fake_controller_cli: %s\n", discovery.error().c_str());
        return 1;
    }
    {
        std::lock_guard<std::mutex> g(printLock);
        std::printf("ready name=%s address=%s setup-port=%ld\n", name.c_str(),
                    lt_peer::dotted(address).c_str(), setupPort);
        std::fflush(stdout);
    }
    int sig = 0;
    sigwait(&stopSignals, &sig);
    discovery.stop();
    controller.stop();
    return 0;
}
