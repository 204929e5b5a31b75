#pragma once

// Rules for root-owned machine files: restricting one to root plus a read
// ACL for the desktop user, the names the storage service may keep, and the
// exact form of proxy_config.ini. Stateless; any thread.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace shared::business_state {

// Root only: the file (opened without following links, regular, owned by
// root, one link) gets mode 0600 and, `withAcl`, a read entry for the
// desktop user. A missing file is true only when `missingAllowed`.
bool restrictMachineFileAccess(const std::filesystem::path& path, bool withAcl, bool missingAllowed);

// Kinds 8 and 9: reported-state files; 10: file-transfer metadata; 11:
// configuration cache files.
bool isAllowedStorageFileName(std::int32_t kind, std::string_view name);

// "[Proxy]\n" and then the seven keys exactly once each, one per line.
bool isValidMachineProxyConfigText(std::string_view text);

}  // namespace shared::business_state
