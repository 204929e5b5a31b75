#pragma once

// Upgrades run as root in a transient systemd unit. Before one starts, the
// requesting user's session environment is stored in "/run/orvo/<uid>"
// (NUL-separated, root-owned, 0600), then "/usr/bin/systemd-run" starts the
// root-owned "Upgrade" program of the service directory and the service
// waits for it to return.
//
// Threading: the service's single thread.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace server {

bool saveUpgradeEnvironment(uid_t uid, const std::vector<std::string>& environment,
                            const std::filesystem::path& directory = "/run/orvo");
// `lines` are the six request lines; the first ("UPGRADE") is not passed on.
bool launchUpgradeUnit(const std::filesystem::path& program, uid_t uid, const std::vector<std::string>& lines);
// The sixteen arguments for systemd-run after its own path.
std::vector<std::string> upgradeUnitArguments(const std::filesystem::path& program, uid_t uid,
                                              const std::vector<std::string>& lines);

}  // namespace server
