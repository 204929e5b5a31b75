#pragma once

// Checks of the fields of a port-mapping rule (name, local port, target
// host, target port), as the rule editor marks them and the port-mapping
// model requires them. The target host is an IPv4 or IPv6 literal; host
// names are refused.
//
// Pure functions: no state, no lock, no log; any thread.

#include <cstdint>
#include <string_view>

namespace client_core::video {

// Not empty, at most 32 UTF-16 units, and not only white space.
bool isValidRuleName(std::string_view utf8);
bool isValidPort(uint32_t port);
bool isValidHostAddress(std::string_view text);
bool isValidRule(std::string_view name, uint32_t localPort, std::string_view targetHost, uint32_t targetPort);

}  // namespace client_core::video
