#pragma once
// Shared pieces of the remote command tests: a session against the fake
// controller on loopback, the vectors of command_vectors.hex and small
// converters.
#include "LDspDllConnection.h"

#include "FakeCommandTable.h"
#include "FakeController.h"
#include "HexVectors.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace command_test {

namespace code = lt_peer::code;

constexpr long kT = 1000;
constexpr int kWaitMs = 5000;

inline const HexVectors& vectors() {
    static const HexVectors v("command_vectors.hex");
    return v;
}

inline std::vector<uint8_t> vec(const std::string& name) {
    std::vector<unsigned char> b = vectors().bytes(name);
    return std::vector<uint8_t>(b.begin(), b.end());
}

inline std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline XAString<unsigned char> xs(const char* s) {
    return XAString<unsigned char>(u8(s));
}

inline std::string describe(const CError& e) {
    return std::to_string(e.level) + "/" + std::to_string(e.code) + " '" + str(e.message) + "'";
}

// A fake controller and one session to it.
class CommandSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(block.newa(LDspDllConnection::kBufferSize));
        ASSERT_TRUE(fake.start()) << fake.error();
        connect();
    }

    void connect() {
        session = LDspDllConnectionToServer::New(InAddrOf(u8("127.0.0.1")), block);
        ASSERT_TRUE(session);
        ASSERT_LT(session->archive.err.level, CError::kError) << describe(session->archive.err);
    }

    // Everything the client sent on the session connection so far.
    std::vector<uint8_t> sessionBytes() const {
        auto all = fake.sessions();
        return all.empty() ? std::vector<uint8_t>() : all.back().sessionBytes;
    }

    lt_peer::FakeController fake;
    AMemB<unsigned char> block;
    AMem<LDspDllConnectionToServer> session;
};

} // namespace command_test
