#pragma once
#include <string>

namespace lt_test {
// Returns an empty string when the only interface that is up is loopback
// (or a veth interface the test itself made, listed in LT_ALLOWED_IFACES),
// otherwise a description of the offending interface.
std::string checkPrivateNetwork();
} // namespace lt_test
