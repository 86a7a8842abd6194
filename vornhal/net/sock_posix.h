#pragma once
// The socket layer's one platform unit: thin wrappers over the BSD socket
// calls of IPv4. Every wrapper reads errno right after the call that failed
// (the Win32-style GetLastError is never set by sockets), so the caller
// classifies that very call's error. Addresses and ports are host order;
// byte-order conversion happens here and nowhere else.
//
// The library lives in a host process that takes signals (timers, profilers,
// children, its own handlers). A call that a signal interrupts is made again,
// and an interrupted wait goes on for the rest of its time; only connect
// hands EINTR back (it is still in progress) and close is never repeated.

#include <cstdint>

namespace vx_sock {

// Outcome of one call: value as the call gives it (a count, a descriptor or
// 0), or -1 with the error number of that call.
struct Result {
    long value = -1;
    int error = 0;
    bool ok() const { return value >= 0; }
};

// A new TCP stream or UDP datagram socket of family AF_INET.
// On macOS it never raises SIGPIPE (SO_NOSIGPIPE); elsewhere sends use
// MSG_NOSIGNAL.
Result open_socket(bool tcp);
Result set_nonblocking(int fd);
// Socket options; each is read back once after it is set (the value is not used).
Result set_reuseaddr(int fd);
Result set_broadcast(int fd);
Result set_nodelay(int fd, bool on);

Result bind_to(int fd, uint32_t addr, uint32_t port);
Result local_name(int fd, uint32_t& addr, uint32_t& port);
Result peer_name(int fd, uint32_t& addr, uint32_t& port);
Result listen_on(int fd, int backlog);
// The new descriptor (also never raising SIGPIPE on macOS).
Result accept_from(int fd);
Result connect_to(int fd, uint32_t addr, uint32_t port);

Result recv_some(int fd, void* buffer, int n, bool peek = false);
Result recv_from(int fd, void* buffer, int n, uint32_t& addr, uint32_t& port);
// Sends never raise SIGPIPE; a reset connection fails with its error.
Result send_some(int fd, const void* data, int n);
Result send_to(int fd, const void* data, int n, uint32_t addr, uint32_t port);

// The first IPv4 address the system resolver (hosts file, DNS) gives for
// name, host order. False, with addr 0, when it gives none.
bool resolve_ipv4(const char* name, uint32_t& addr);

enum Direction { kShutReceive, kShutSend };
Result shutdown_dir(int fd, Direction d);
// Shutdown of both directions, then close (wakes a task waiting on fd).
void close_socket(int fd);

// Readiness of one descriptor as select reports it.
enum Ready : unsigned {
    kReadable = 1,  // POLLIN, POLLHUP or POLLERR (when asked for reading)
    kWritable = 2,  // POLLOUT or POLLERR (when asked for writing)
    kException = 4, // POLLPRI (urgent data) only
    kInvalid = 8,   // POLLNVAL: the descriptor was closed meanwhile
};
struct PollEntry {
    int fd = -1;
    bool read = false;
    bool write = false;
    unsigned ready = 0; // Ready bits, filled by wait_ready
};
// poll over the entries for at most timeout_ms (clamped to 0..INT_MAX); a
// signal neither ends nor lengthens the wait.
// Result: number of entries with any Ready bit, or -1 with the error.
// poll has no FD_SETSIZE limit, so any descriptor number is safe.
Result wait_ready(PollEntry* entries, int count, long long timeout_ms);

// Error classes of the socket layer (EINTR counts as would block).
bool would_block(int error);
// For a connect: still in progress (or already running, or interrupted by a
// signal, after which it goes on in the background).
bool in_progress(int error);
bool already_connected(int error);
// The only creation failure that is retried.
bool family_unsupported(int error);

} // namespace vx_sock
