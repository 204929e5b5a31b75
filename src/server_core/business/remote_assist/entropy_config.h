#pragma once

// The backend's entropy configuration that seals the remote-assistance
// settings file: the current version ({"current_version": ...}) and, per
// version, the candidates ({"entropies": [{"<id>": "<entropy>"}, ...]}).
// Failures are logged under "Server.Utils".
//
// Threading: pure, except randomIndex (one process-wide generator, guarded).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

using EntropyCandidates = std::vector<std::pair<std::string, std::string>>;  // (id, entropy)

inline constexpr const char* kEntropyVersionConfig = "remote_assist_entropy_version";
inline constexpr const char* kEntropyListPrefix = "remote_assist_entropy_";
// Seals the file while no candidate is known; builds that read each
// other's files must keep the same value. An installation may name its own
// ("remote_assist_fallback_entropy" of section "Server" in the machine
// data directory's "install_config.ini").
inline constexpr const char* kDefaultFallbackEntropy = "5f0c2a9e-8d41-4b7a-93e6-1c2d7f4a8b60";

// The installation's fallback entropy when it is set in the GUID layout
// (lower-case), else kDefaultFallbackEntropy.
std::string fallbackEntropy();
// The non-empty current version, or none.
std::optional<std::string> parseVersionConfig(std::string_view json);
// True when every item was read; pairs read before a failure stay in `out`.
bool parseEntropies(std::string_view json, EntropyCandidates& out);
// 0 for `largest` below 2; otherwise uniform over 0 to `largest`.
std::size_t randomIndex(std::size_t largest);

}  // namespace host
