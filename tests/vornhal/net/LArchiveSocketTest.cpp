// The archive over a socket: the shared archive vectors cross a loopback
// TCP connection byte for byte in both directions, and transport failures
// land in the error record with their texts.
#include "LArchiveSocket.h"
#include "CError.h"
#include "HexVectors.h"
#include "RawPeer.h"
#include "SysTime.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace net_test;

namespace {

// Loaded once, on the first call, and shared by every test below; each entry's bytes are what one
// write case must produce.
const HexVectors& vectors() {
    static const HexVectors v("archive_vectors.hex");
    return v;
}

// Buffers attached as the session does: one buffer as read and write buffer.
struct Archive {
    // Declared before the archive so it is destroyed after it: the archive's destructor still
    // sends from this buffer, as the destructor test relies on.
    std::vector<unsigned char> buffer;
    LArchiveSocket ar;
    explicit Archive(int size) : buffer(static_cast<size_t>(size)) {
        ar.SetReadBuffer(buffer.data(), size);
        ar.SetWriteBuffer(buffer.data(), size);
    }
};

// One value's round trip: the write must produce exactly the bytes of the named vector, and the
// read must get the value back from those bytes.
struct ValueCase {
    const char* vector;
    std::function<void(LArchiveBase&)> write;
    std::function<void(LArchiveBase&)> readAndCheck;
};

// Two 16-bit characters and a zero terminator, for the wide string case.
const unsigned short kWideAb[] = {0x61, 0x62, 0};

// The order here is the order of the bytes on the wire: both allVectorBytes and the read test walk
// this list front to back.
const std::vector<ValueCase>& valueCases() {
    static const std::vector<ValueCase> cases = {
        {"count_300", [](LArchiveBase& a) { a.WriteCount(300); },
         [](LArchiveBase& a) { EXPECT_EQ(a.ReadCount(), 300); }},
        {"count_65536", [](LArchiveBase& a) { a.WriteCount(65536); },
         [](LArchiveBase& a) { EXPECT_EQ(a.ReadCount(), 65536); }},
        {"uchar_a5", [](LArchiveBase& a) { a.WriteUChar(0xA5); },
         [](LArchiveBase& a) { EXPECT_EQ(a.ReadUChar(), 0xA5); }},
        {"ushort_1234", [](LArchiveBase& a) { a.WriteUShort(0x1234); },
         [](LArchiveBase& a) { EXPECT_EQ(a.ReadUShort(), 0x1234); }},
        {"ulong_12345678", [](LArchiveBase& a) { a.WriteULong(0x12345678u); },
         [](LArchiveBase& a) { EXPECT_EQ(a.ReadULong(), 0x12345678u); }},
        {"uint64_0123456789abcdef", [](LArchiveBase& a) { a.WriteUInt64(0x0123456789ABCDEFull); },
         [](LArchiveBase& a) { EXPECT_EQ(a.ReadUInt64(), 0x0123456789ABCDEFull); }},
        {"float_minus2_5", [](LArchiveBase& a) { a.WriteFloat(-2.5f); },
         [](LArchiveBase& a) { EXPECT_EQ(a.ReadFloat(), -2.5f); }},
        {"double_1", [](LArchiveBase& a) { a.WriteDouble(1.0); },
         [](LArchiveBase& a) { EXPECT_EQ(a.ReadDouble(), 1.0); }},
        {"bool_true", [](LArchiveBase& a) { a.WriteBool(true); },
         [](LArchiveBase& a) { EXPECT_TRUE(a.ReadBool()); }},
        {"block_abc", [](LArchiveBase& a) { a.WriteString(u8("abc")); },
         [](LArchiveBase& a) {
             XAString<unsigned char> s;
             a.ReadString(s, 100);
             EXPECT_EQ(str(s), "abc");
         }},
        {"wide_ab", [](LArchiveBase& a) { a.WriteString(kWideAb); },
         [](LArchiveBase& a) {
             XAString<unsigned short> s;
             a.ReadString(s, 100);
             ASSERT_EQ(s.length(), 2);
             EXPECT_EQ(s[0], 0x61);
             EXPECT_EQ(s[1], 0x62);
         }},
        {"version_3_2", [](LArchiveBase& a) { a.WriteVersion(3, 2); },
         [](LArchiveBase& a) {
             int version = 0, compatibility = 0;
             EXPECT_TRUE(a.ReadVersionG(3, 0, version, compatibility));
             EXPECT_EQ(version, 3);
             EXPECT_EQ(compatibility, 2);
         }},
        {"error_2_5_abc", [](LArchiveBase& a) { CError::CreateErr(u8("abc"), 5).Write(a, 0); },
         [](LArchiveBase& a) {
             CError e;
             e.Read(a);
             EXPECT_EQ(e.level, CError::kError);
             EXPECT_EQ(e.code, 5);
             EXPECT_EQ(str(e.message), "abc");
         }},
    };
    return cases;
}

// The expected stream when every case is written once in list order, with no gaps or framing
// between values.
Bytes allVectorBytes() {
    Bytes all;
    for (const ValueCase& c : valueCases()) {
        Bytes b = vectors().bytes(c.vector);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

TEST(LArchiveSocket, VectorsGoOutByteForByte) {
    // The small buffers fill before the writes are done, so bytes must go out during the writes
    // and values may be split across sends. The 1460 case checks a single larger buffer.
    for (int size : {8, 13, 1460}) {
        SCOPED_TRACE(size);
        TcpPair p;
        Archive a(size);
        // In these calls -1 means success and 0 failure, as the FlushSend checks also show.
        ASSERT_EQ(a.ar.SetSocket(p.sock), -1);
        for (const ValueCase& c : valueCases())
            c.write(a.ar);
        EXPECT_EQ(a.ar.FlushSend(), -1);
        Bytes expected = allVectorBytes();
        EXPECT_EQ(p.peer.readN(expected.size()), expected);
        EXPECT_EQ(a.ar.err.level, CError::kNone);
        // The position counts every byte written, including those already sent when the buffer
        // filled.
        EXPECT_EQ(a.ar.ArchivePos(), static_cast<int>(expected.size()));
    }
}

TEST(LArchiveSocket, VectorsComeInValueForValue) {
    // Chunks of 1 and 5 bytes split values across TCP segments, so reads must wait for the rest of
    // a value. The large chunk sends the stream in big pieces.
    for (size_t chunk : {size_t(1), size_t(5), size_t(4096)}) {
        SCOPED_TRACE(chunk);
        TcpPair p;
        Archive a(1460);
        // In the units where 500 is the 5 s named below, so a value that never completes fails
        // after about 200 ms.
        a.ar.timeout = 20;
        a.ar.SetSocket(p.sock);
        Bytes all = allVectorBytes();
        // Runs alongside the reads. It is joined before the loop iteration ends, so the references
        // it captures stay valid.
        std::thread sender([&] {
            for (size_t at = 0; at < all.size(); at += chunk) {
                p.peer.write(
                    Bytes(all.begin() + at, all.begin() + std::min(all.size(), at + chunk)));
                // A pause between writes keeps the pieces from merging into one segment.
                if (chunk < 8) SleepMs(1); // separate segments
            }
        });
        for (const ValueCase& c : valueCases()) {
            SCOPED_TRACE(c.vector);
            c.readAndCheck(a.ar);
        }
        sender.join();
        EXPECT_EQ(a.ar.err.level, CError::kNone) << str(a.ar.err.message);
    }
}

TEST(LArchiveSocket, ReadTimeoutsAndPeerClose) {
    TcpPair p;
    LArchiveSocket ar;
    ar.timeout = 10;
    ar.SetSocket(p.sock);
    unsigned char buf[16];

    // Minimum 0 returns at once and records nothing.
    ar.timeout = 500;
    int64_t start = nowMs();
    // The arguments are the buffer, the minimum count and the maximum count. The result is the
    // number of bytes read.
    EXPECT_EQ(ar.UnbufferedReadRaw(buf, 0, 16), 0);
    EXPECT_LT(nowMs() - start, 2000); // far below the 5 s a wait would take
    EXPECT_EQ(ar.err.level, CError::kNone);
    ar.timeout = 10;

    // 3 of 10 bytes, then silence.
    p.peer.write("abc");
    // Only 3 of the 10 wanted bytes come, so the call returns what it has after the timeout and
    // records the timeout text with code 0.
    EXPECT_EQ(ar.UnbufferedReadRaw(buf, 10, 10), 3);
    EXPECT_EQ(str(ar.err.message), "UnbufferedReadRaw: Timeout!");
    EXPECT_EQ(ar.err.code, 0);

    // A minimum above the maximum: max bytes, then a receive for none.
    ar.err = CError();
    p.peer.write("wxyz!");
    // Lets all five bytes arrive before the read starts.
    SleepMs(20);
    // It stops at the maximum of 4 bytes, still short of the minimum, and the later receive for
    // none times out. The '!' stays queued for the next read.
    EXPECT_EQ(ar.UnbufferedReadRaw(buf, 10, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "wxyz");
    EXPECT_EQ(str(ar.err.message), "UnbufferedReadRaw: Timeout!");

    // The peer closes while bytes are wanted.
    ar.err = CError();
    EXPECT_EQ(ar.UnbufferedReadRaw(buf, 1, 1), 1); // the '!'
    p.peer.close();
    EXPECT_EQ(ar.UnbufferedReadRaw(buf, 4, 4), 0);
    EXPECT_EQ(str(ar.err.message), "Socket error: Connection shutdown!");
    // The first error wins.
    EXPECT_EQ(ar.UnbufferedReadRaw(buf, 4, 4), 0);
    EXPECT_EQ(str(ar.err.message), "Socket error: Connection shutdown!");
}

TEST(LArchiveSocket, WithoutSocketEveryTransferFails) {
    Archive a(16);
    a.ar.WriteULong(1);
    // With no socket, the flush fails with 0 and names the invalid socket. A fresh archive with no
    // buffers fails in the same way on reads and on Close.
    EXPECT_EQ(a.ar.FlushSend(), 0);
    EXPECT_EQ(str(a.ar.err.message), "Socket error: Invalid socket!");
    LArchiveSocket reader;
    unsigned char b[4];
    EXPECT_EQ(reader.UnbufferedReadRaw(b, 1, 4), 0);
    EXPECT_EQ(str(reader.err.message), "Socket error: Invalid socket!");
    EXPECT_FALSE(reader.Close(false));
}

TEST(LArchiveSocket, DestructorSendsPendingBytesThenAbortsTheLastHandle) {
    TcpPair p;
    {
        // The closing brace runs the destructor, which must send the buffered bytes before it
        // aborts the connection.
        Archive a(64);
        a.ar.SetSocket(p.sock);
        p.sock.Abort(0); // the archive's handle is now the last one
        a.ar.Write(Bytes(20, 0x42).data(), 20);
        // Twenty data bytes plus one byte in front, which the expected bytes below show to be the
        // count 20.
        EXPECT_EQ(a.ar.WriteDataInBuffer(), 21);
    }
    Bytes expected = {20};
    expected.insert(expected.end(), 20, 0x42);
    EXPECT_EQ(p.peer.readN(21), expected);
    EXPECT_TRUE(p.peer.waitEof());
}

TEST(LArchiveSocket, SetSocketWithTheHeldSocketOnlyWritesOut) {
    TcpPair p;
    Archive a(64);
    a.ar.SetSocket(p.sock);
    a.ar.WriteUShort(0x1234);
    // Setting the socket it already holds only moves the buffered bytes into the socket's own
    // buffer. They go out when the socket itself is flushed.
    EXPECT_EQ(a.ar.SetSocket(p.sock), -1);
    EXPECT_EQ(a.ar.WriteDataInBuffer(), 0);
    EXPECT_EQ(p.sock.FlushSend(0), -1); // the bytes sit in the socket's buffer
    EXPECT_EQ(p.peer.readN(2), vectors().bytes("ushort_1234"));
}

TEST(LArchiveSocket, UnforcedCloseOfASharedConnectionSendsNothing) {
    TcpPair p;
    LArchiveSocket ar;
    ar.SetSocket(p.sock);
    // The Send returns 4, but the bytes wait in the socket's buffer. The quiet read below shows
    // that the unforced Close does not push them out.
    EXPECT_EQ(p.sock.Send("held", 4, 20, 0), 4);
    EXPECT_TRUE(ar.Close(false));
    EXPECT_TRUE(p.peer.readQuiet(150).empty());
    EXPECT_EQ(p.sock.FlushSend(0), -1);
    EXPECT_EQ(p.peer.readN(4), bytesOf("held"));
}

TEST(LArchiveSocket, ForcedCloseWithWriteBufferFlushesAndAborts) {
    TcpPair p;
    Archive a(64);
    a.ar.SetSocket(p.sock);
    a.ar.WriteUChar(0xA5);
    // The forced close sends the pending byte and then aborts, so the peer gets the byte followed
    // by end of stream.
    EXPECT_TRUE(a.ar.Close(true));
    EXPECT_EQ(p.peer.readN(1), vectors().bytes("uchar_a5"));
    EXPECT_TRUE(p.peer.waitEof());
}

TEST(LArchiveSocket, OnIdleMarkWaitsForTheNextFlush) {
    TcpPair p;
    Archive a(64);
    a.ar.SetSocket(p.sock);
    a.ar.WriteULong(0x12345678u);
    // Reports success but sends nothing; the marked bytes go out with the next FlushSend, ahead of
    // anything written after them.
    EXPECT_EQ(a.ar.FlushSendOnIdle10Ms(), -1);
    EXPECT_TRUE(p.peer.readQuiet(150).empty());
    a.ar.WriteUChar(0xA5);
    EXPECT_EQ(a.ar.FlushSend(), -1);
    Bytes expected = vectors().bytes("ulong_12345678");
    Bytes tail = vectors().bytes("uchar_a5");
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(p.peer.readN(5), expected);
}

TEST(LArchiveSocket, WaitForDataFillsTheReadBuffer) {
    TcpPair p;
    Archive a(64);
    a.ar.SetSocket(p.sock);
    // Waiting with no data returns 0 and records no error.
    EXPECT_EQ(a.ar.WaitForData(2), 0);
    EXPECT_EQ(a.ar.err.level, CError::kNone);
    p.peer.write(vectors().bytes("ushort_1234"));
    // Returns -1 once bytes arrive, and leaves them in the read buffer.
    EXPECT_EQ(a.ar.WaitForData(20), -1);
    EXPECT_EQ(a.ar.ReadDataAvail(), 2);
    EXPECT_EQ(a.ar.WaitForData(20), -1); // unread bytes: at once
    EXPECT_EQ(a.ar.ReadUShort(), 0x1234);
    // Reads advance the archive position as writes do.
    EXPECT_EQ(a.ar.ArchivePos(), 2);
}

TEST(LArchiveSocket, ReleaseSocketHandsTheConnectionOver) {
    TcpPair p;
    Archive a(64);
    a.ar.SetSocket(p.sock);
    p.sock.Abort(0);
    a.ar.WriteUChar(0xA5);
    // The pending byte moves with the returned handle, and its flush delivers it. The connection
    // stays open because this handle remains after the test's own handle was aborted.
    LSocket handedOver = a.ar.ReleaseSocket();
    EXPECT_EQ(handedOver.FlushSend(0), -1);
    EXPECT_EQ(p.peer.readN(1), vectors().bytes("uchar_a5"));
    EXPECT_FALSE(p.peer.waitEof(100)); // still open through the returned handle
}

} // namespace
