// Socket handles: error texts, IPv4 address functions, empty handles,
// Create, sharing one connection between handles, socket sets and Select.
#include "LSocket.h"
#include "RawPeer.h"
#include "SysTime.h"
#include "Task.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace net_test;

namespace {

// Walks GetErrorTxt across the code table. Codes up to 19 map to fixed texts, and code 19 itself
// reads "Unknown!". Any code from 20 upward, even all 32 bits set, falls to the "<unknown>?!"
// text, so the table's bound is checked on both sides.
TEST(SockErrText, TableAndUnknownCodes) {
    struct Case {
        const char* name;
        uint32_t code;
        const char* text;
    } const cases[] = {
        {"no error", 0, "Socket status: no error."},
        {"invalid socket", 1, "Socket error: Invalid socket!"},
        {"timeout", 5, "Socket error: Timeout!"},
        {"general", 7, "Socket error: General error!"},
        {"not supported", 10, "Socket error: Operation not supported!"},
        {"not connected", 12, "Socket error: Not connected!"},
        {"shutdown", 16, "Socket error: Connection shutdown!"},
        {"receive timeout", 17, "Socket error: Receive timeout!"},
        {"busy", 18, "Socket error: Busy!"},
        {"last in table", 19, "Socket error: Unknown!"},
        {"first beyond", 20, "Socket error: <unknown>?!"},
        {"all bits", 0xFFFFFFFFu, "Socket error: <unknown>?!"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags each failure with the case name, so one loop can report which row
        // broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(str(LSocket::GetErrorTxt(static_cast<SockErr>(c.code))), c.text);
    }
}

TEST(InAddr, DottedQuads) {
    struct Case {
        const char* name;
        const char* text;
        unsigned int addr;
    } const cases[] = {
        {"ordinary", "192.168.1.20", 0xC0A80114u},
        {"empty field counts 0", "1..3.4", 0x01000304u},
        {"empty last field", "1.2.3.", 0x01020300u},
        {"leading zeros", "001.002.003.004", 0x01020304u},
        {"all ones", "255.255.255.255", 0xFFFFFFFFu},
        {"three fields", "1.2.3", 0},
        {"five fields", "1.2.3.4.5", 0},
        {"field above 255", "256.1.1.1", 0},
        {"field 300", "300.1.1.1", 0},
        {"last field above 255", "1.2.3.256", 0},
        {"trailing blank", "1.2.3.4 ", 0},
        {"controller name", "Laser-DSP", 0},
        {"zero address", "0.0.0.0", 0},
        {"empty text", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InAddrOf(u8(c.text)), c.addr);
    }
    // A null text is accepted and returns 0, like a text that does not parse.
    EXPECT_EQ(InAddrOf(nullptr), 0u);
}

// InAddrOf_readno reads a run of digits and leaves the pointer at the first character it did not
// take. It succeeds only if that character is a dot or the end of the text and the value stays
// within 255. For "256" it takes 2, then 25, and stops at offset 2 before the 6 would pass 255, so
// it fails. For "12x" it stops on 'x', so it fails.
TEST(InAddr, ReadNumberStopsWhereTheFieldEnds) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        int value;
        int stop; // offset the pointer is left at
    } const cases[] = {
        {"ends at dot", "12.3", true, 12, 2}, {"ends at end", "255", true, 255, 3},
        {"empty run", ".1", true, 0, 0},      {"other character", "12x", false, 12, 2},
        {"too large", "256", false, 25, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char* p = u8(c.text);
        // Preset to -1 so that a read which sets nothing is visible; the value is compared only
        // for cases that succeed.
        int value = -1;
        EXPECT_EQ(InAddrOf_readno(p, value) != 0, c.ok);
        EXPECT_EQ(p - u8(c.text), c.stop);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// InAddrAscii is the output form of the same packing, printing the most significant byte first; 0
// and all ones test the bounds.
TEST(InAddr, AsciiForm) {
    EXPECT_EQ(str(InAddrAscii(0xC0A80114u)), "192.168.1.20");
    EXPECT_EQ(str(InAddrAscii(0)), "0.0.0.0");
    EXPECT_EQ(str(InAddrAscii(0xFFFFFFFFu)), "255.255.255.255");
}

TEST(InAddr, ValidHostChecks) {
    const unsigned int mask24 = 0xFFFFFF00u;
    struct Case {
        const char* name;
        const char* addr;
        bool host;
        bool hostInSubnet24;
    } const cases[] = {
        {"loopback", "127.0.0.1", false, false},
        {"multicast", "224.0.0.1", false, false},
        {"zero net", "0.1.2.3", false, false},
        {"private host", "192.168.0.1", true, true},
        {"host .5", "192.168.1.5", true, true},
        {"broadcast of /24", "192.168.1.255", true, false},
        {"network of /24", "192.168.1.0", true, false},
        {"last below multicast", "223.255.255.1", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValidHostAddr(InAddrOf(u8(c.addr))), c.host);
        EXPECT_EQ(ValidHostAddrSubnet(InAddrOf(u8(c.addr)), mask24), c.hostInSubnet24);
    }
    // A zero mask is not a usable subnet, so an ordinary host fails under it, and ValidHostSubnet
    // refuses the mask on its own.
    EXPECT_FALSE(ValidHostAddrSubnet(InAddrOf(u8("192.168.1.5")), 0));
    EXPECT_TRUE(ValidHostSubnet(mask24));
    EXPECT_FALSE(ValidHostSubnet(0));
}

// A default-constructed LSocket holds no implementation, so every call fails at once with error 1.
// Calls returning a count give -1 and the short ones give 0. GetDAddrDPort also clears both of its
// outputs.
TEST(LSocketHandle, EmptyHandleFailsEverythingWithErrorOne) {
    LSocket s;
    EXPECT_EQ(s.GetLastError(), SockErr_INVALID_SOCKET);
    EXPECT_EQ(str(s.GetErrorTxt()), "Socket error: Invalid socket!");
    unsigned char buf[4] = {};
    unsigned int addr = 9;
    IpPort port = 9;
    EXPECT_EQ(s.GetDAddrDPort(addr, port), 0);
    EXPECT_EQ(addr, 0u);
    EXPECT_EQ(port, 0u);
    EXPECT_EQ(s.Send(buf, 4, 1, 0), -1);
    EXPECT_EQ(s.Receive(buf, 1, 4, 1, 0), -1);
    EXPECT_EQ(s.ReceiveLen(buf, 4, 1, 0), -1);
    EXPECT_EQ(s.SendTo(buf, 4, 1, 0, kLoopback, 9), -1);
    EXPECT_EQ(s.ReceiveAvail(), -1);
    EXPECT_EQ(s.Bind(kLoopback, 0), 0);
    EXPECT_EQ(s.Listen(1), 0);
    EXPECT_EQ(s.FlushSend(0), 0);
    EXPECT_EQ(s.FlushSendOnIdle10Ms(), 0);
    EXPECT_EQ(s.ShutdownBoth(0), 0);
    EXPECT_FALSE(s.IsConnected());
    EXPECT_EQ(s.Close(1, 0), 0);
    EXPECT_EQ(s.Abort(1), 0);
    // Accept on an empty handle returns another empty handle, and the listener's own error stays
    // at invalid socket.
    LSocket accepted = s.Accept(1);
    EXPECT_EQ(accepted.GetLastError(), SockErr_INVALID_SOCKET);
    EXPECT_EQ(s.GetLastError(), SockErr_INVALID_SOCKET);

    // Connect on an empty handle prints the error's name, so stdout is captured to compare the
    // exact line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.Connect(kLoopback, 8204, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SockErr_INVALID_SOCKET\n");
}

// Create takes only protocols 6 and 17 with type 0. A nonzero type is refused as invalid type and
// any other protocol as invalid protocol.
TEST(LSocketHandle, CreateRefusesTypeAndProtocol) {
    struct Case {
        const char* name;
        int proto;
        int type;
        SockErr error; // 0: created
    } const cases[] = {
        {"udp, type 1", 17, 1, SockErr_INVALID_TYPE},
        {"icmp", 1, 0, SockErr_INVALID_PROTOCOL},
        {"tcp", 6, 0, SockErr_NO_ERROR},
        {"udp", 17, 0, SockErr_NO_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LSocket s;
        short made = s.Create(static_cast<IpProto>(c.proto), c.type);
        EXPECT_EQ(made != 0, c.error == SockErr_NO_ERROR);
        EXPECT_EQ(s.GetLastError(), c.error);
        // After a refused Create the handle stays empty, so later calls report invalid socket
        // rather than Create's error.
        if (!made) {
            unsigned char b = 0;
            EXPECT_EQ(s.Send(&b, 1, 1, 0), -1);
            EXPECT_EQ(s.GetLastError(), SockErr_INVALID_SOCKET); // still empty
        }
    }
}

// Copying an LSocket shares one implementation. Abort(0) on one handle only drops that handle's
// reference, returns -1 and leaves that handle empty. The copy keeps the connection open.
TEST(LSocketHandle, DroppingOneOfTwoHandlesKeepsTheConnection) {
    TcpPair p;
    auto second = std::make_unique<LSocket>(p.sock);
    EXPECT_EQ(p.sock.Abort(0), -1); // the first handle lets go; the second still holds it
    EXPECT_EQ(p.sock.ReceiveAvail(), -1);
    EXPECT_EQ(p.sock.GetLastError(), SockErr_INVALID_SOCKET);
    EXPECT_EQ(second->Send("hello", 5, 20, LiSocketVCpp::kSendFlush), 5);
    EXPECT_EQ(p.peer.readN(5), bytesOf("hello"));

    // The last handle flushes what it buffered, then closes.
    EXPECT_EQ(second->Send("tail", 4, 20, 0), 4);
    // Without a flush flag the four bytes stay in the send buffer, so the peer sees nothing for
    // 100 ms.
    EXPECT_TRUE(p.peer.readQuiet(100).empty());
    // Destroying the last handle flushes the buffer before closing, so the peer gets "tail" and
    // then end of file.
    second.reset();
    EXPECT_EQ(p.peer.readN(4), bytesOf("tail"));
    EXPECT_TRUE(p.peer.waitEof());
}

// Abort(-1) closes the shared implementation for every handle. The other handle still references
// the closed implementation, so its Send reports not connected rather than invalid socket.
TEST(LSocketHandle, ForcedAbortClosesForEveryHandle) {
    TcpPair p;
    LSocket second(p.sock);
    EXPECT_EQ(second.Abort(-1), -1);
    EXPECT_TRUE(p.peer.waitEof());
    // The first handle still holds the implementation, now closed.
    EXPECT_EQ(p.sock.Send("x", 1, 1, LiSocketVCpp::kSendFlush), -1);
    EXPECT_EQ(p.sock.GetLastError(), SockErr_NOT_CONNECTED);
}

// Close of a connection still shared by another handle only releases this handle, like Abort(0).
TEST(LSocketHandle, UnforcedCloseOfASharedConnectionOnlyLetsGo) {
    TcpPair p;
    LSocket second(p.sock);
    EXPECT_EQ(second.Close(20, 0), -1);
    EXPECT_EQ(second.ReceiveAvail(), -1);
    EXPECT_EQ(second.GetLastError(), SockErr_INVALID_SOCKET);
    EXPECT_EQ(p.sock.Send("ok", 2, 20, LiSocketVCpp::kSendFlush), 2);
    EXPECT_EQ(p.peer.readN(2), bytesOf("ok"));
    // The last handle's Close flushes, shuts the send side and drains until
    // the peer closes too.
    EXPECT_EQ(p.sock.Send("bye", 3, 20, 0), 3);
    // The peer reads and closes on its own thread because the last Close drains until the peer's
    // end of file. Without this thread, Close would run to its 20-tick deadline.
    std::thread peerSide([&] {
        EXPECT_EQ(p.peer.readN(3), bytesOf("bye"));
        EXPECT_TRUE(p.peer.waitEof());
        p.peer.close();
    });
    EXPECT_EQ(p.sock.Close(20, 0), -1);
    peerSide.join();
}

// Binding port 0 lets the system choose a port, which GetLAddrLPort reads back. The accepted
// socket's remote port must equal the client's local port.
TEST(LSocketHandle, ListenAcceptAndAddresses) {
    LSocket listener(IpProto_TCP, 0);
    ASSERT_TRUE(listener.Bind(kLoopback, 0));
    ASSERT_TRUE(listener.Listen(4));
    unsigned int addr = 0;
    IpPort port = 0;
    ASSERT_TRUE(listener.GetLAddrLPort(addr, port));
    EXPECT_EQ(addr, kLoopback);
    EXPECT_NE(port, 0u);

    // Nothing pending: Accept times out.
    EXPECT_EQ(listener.Accept(0).GetLastError(), SockErr_INVALID_SOCKET);
    // Accept(0) with nothing pending returns an empty handle and records the timeout on the
    // listener itself.
    EXPECT_EQ(listener.GetLastError(), SockErr_TIMEOUT);

    LSocket client(IpProto_TCP, 0);
    ASSERT_TRUE(client.Connect(kLoopback, port, 20));
    EXPECT_TRUE(client.IsConnected());
    LSocket server = listener.Accept(20);
    ASSERT_NE(server.GetLastError(), SockErr_INVALID_SOCKET);
    unsigned int peerAddr = 0;
    IpPort peerPort = 0;
    unsigned int localAddr = 0;
    IpPort localPort = 0;
    ASSERT_TRUE(server.GetDAddrDPort(peerAddr, peerPort));
    ASSERT_TRUE(client.GetLAddrLPort(localAddr, localPort));
    EXPECT_EQ(peerAddr, kLoopback);
    EXPECT_EQ(peerPort, localPort);

    EXPECT_EQ(client.Send("ping", 4, 20, LiSocketVCpp::kSendFlush), 4);
    char got[4] = {};
    EXPECT_EQ(server.ReceiveLen(got, 4, 20, 0), 4);
    EXPECT_EQ(std::string(got, 4), "ping");
}

// ReceiveLen needs the full count. Three of eight bytes within 5 ticks ends as -1 with receive
// timeout, not as a short result.
TEST(LSocketHandle, ReceiveLenShortOfBytesIsAReceiveTimeout) {
    TcpPair p;
    p.peer.write("abc");
    char got[8];
    EXPECT_EQ(p.sock.ReceiveLen(got, 8, 5, 0), -1);
    EXPECT_EQ(p.sock.GetLastError(), SockErr_RECEIVE_TIMEOUT);
}

// LSocketSet holds at most 32 slots. Add returns -1 on success and 0 for an empty handle or a full
// set. Adding the same socket again returns -1 but takes no new slot.
TEST(LSocketSet, HoldsAtMost32AndEachSocketOnce) {
    LSocketSet set;
    // 33 sockets, one more than the set can hold.
    std::vector<LSocket> sockets(33, LSocket());
    for (LSocket& s : sockets)
        s.Create(IpProto_UDP, 0);
    EXPECT_EQ(set.Add(LSocket()), 0);
    EXPECT_EQ(set.Add(sockets[0]), -1);
    EXPECT_EQ(set.Add(sockets[0]), -1);
    EXPECT_EQ(set.count, 1);
    for (int i = 1; i < 32; ++i)
        EXPECT_EQ(set.Add(sockets[i]), -1);
    EXPECT_EQ(set.count, 32);
    EXPECT_EQ(set.Add(sockets[32]), 0);
    EXPECT_EQ(set.count, 32);

    // Remove returns 0 for a socket not in the set. Removing a member shifts the later slots down,
    // which frees slot 31 and makes room for sockets[32].
    EXPECT_EQ(set.Remove(sockets[32]), 0);
    EXPECT_EQ(set.Remove(sockets[5]), -1);
    EXPECT_EQ(set.count, 31);
    EXPECT_EQ(set.Remove(sockets[5]), 0);
    // The later slots moved down and the last one is empty again.
    EXPECT_EQ(set.slot[31].ReceiveAvail(), -1);
    EXPECT_EQ(set.slot[31].GetLastError(), SockErr_INVALID_SOCKET);
    EXPECT_EQ(set.Add(sockets[32]), -1);
    // Init empties the set and resets its count.
    set.Init();
    EXPECT_EQ(set.count, 0);
}

// Slots hold references. After p.sock lets go, the set still keeps the connection open, so the
// peer sees no end of file for 100 ms. Init drops that last reference and the connection closes.
TEST(LSocketSet, TheSetKeepsItsSocketsAliveAndInitLetsGo) {
    TcpPair p;
    LSocketSet set;
    ASSERT_EQ(set.Add(p.sock), -1);
    p.sock.Abort(0); // the set's slot is now the last handle
    EXPECT_FALSE(p.peer.waitEof(100));
    set.Init();
    EXPECT_TRUE(p.peer.waitEof());
}

// With no sockets given, Select only waits out its timeout, here at least 40 ms for 5 ticks, and
// returns 0.
TEST(LSocketSelect, WithoutSocketsWaitsTheTime) {
    int64_t start = nowMs();
    EXPECT_EQ(LSocket::Select(nullptr, nullptr, nullptr, 5, 0), 0);
    EXPECT_GE(nowMs() - start, 40);
}

// Select returns 0 when time runs out and -1 as soon as a socket in the read set becomes readable,
// long before the 500-tick deadline.
TEST(LSocketSelect, ReadableSocketEndsTheWait) {
    LSocket udp(IpProto_UDP, 0);
    ASSERT_TRUE(udp.Bind(kLoopback, 0));
    unsigned int addr = 0;
    IpPort port = 0;
    ASSERT_TRUE(udp.GetLAddrLPort(addr, port));
    LSocketSet readSet;
    readSet.Add(udp);

    int64_t start = nowMs();
    EXPECT_EQ(LSocket::Select(&readSet, nullptr, nullptr, 5, 0), 0);
    EXPECT_GE(nowMs() - start, 40);

    RawUdp sender;
    ASSERT_TRUE(sender.sendTo(static_cast<uint16_t>(port), "dgram"));
    start = nowMs();
    EXPECT_EQ(LSocket::Select(&readSet, nullptr, nullptr, 500, 0), -1);
    EXPECT_LT(nowMs() - start, 1000);
}

// A bit from the signal mask also ends Select with -1. The bit is allocated from the current task
// and freed afterwards; kNoSignal means no bit was free.
TEST(LSocketSelect, ASignalBitEndsTheWait) {
    LSocket udp(IpProto_UDP, 0);
    ASSERT_TRUE(udp.Bind(kLoopback, 0));
    LSocketSet readSet;
    readSet.Add(udp);
    Task* self = Task::FindTask();
    uint32_t bit = self->AllocSignal();
    ASSERT_NE(bit, kNoSignal);
    uint32_t mask = 1u << bit;
    // The signal comes 50 ms later, so Select is already waiting when it arrives.
    std::thread other([&] {
        SleepMs(50);
        self->Signal(mask);
    });
    int64_t start = nowMs();
    EXPECT_EQ(LSocket::Select(&readSet, nullptr, nullptr, 500, mask), -1);
    EXPECT_LT(nowMs() - start, 1000);
    other.join();
    self->FreeSignal(static_cast<int>(bit));
}

// A TCP socket that neither listens nor is connected cannot be waited for. Select returns -1 at
// once and marks that socket's error as not connected.
TEST(LSocketSelect, ASocketThatCannotBeWaitedForEndsAtOnce) {
    LSocket tcp(IpProto_TCP, 0); // neither listening nor connected
    LSocketSet readSet;
    readSet.Add(tcp);
    int64_t start = nowMs();
    EXPECT_EQ(LSocket::Select(&readSet, nullptr, nullptr, 500, 0), -1);
    EXPECT_LT(nowMs() - start, 2000); // far below the 5 s a wait would take
    EXPECT_EQ(tcp.GetLastError(), SockErr_NOT_CONNECTED);
}

// For these calls, AllSocketsFreeMemory reports 0 and the others return -1; ReceiveAvailPkts
// records not supported.
TEST(LSocketHandle, UnsupportedOperations) {
    EXPECT_EQ(LSocket::AllSocketsFreeMemory(1000), 0);
    LSocket udp(IpProto_UDP, 0);
    EXPECT_EQ(udp.ReceiveAvailPkts(), -1);
    EXPECT_EQ(udp.GetLastError(), SockErr_NOT_SUPPORTED);
    EXPECT_EQ(udp.PendingConnections(), -1);
    EXPECT_EQ(udp.FlushACKOnIdle(), -1);
}

} // namespace
