#pragma once

// The machine storage service inside orvo_server (root): prepares the
// machine key, the machine files and the reporting directories, then serves
// "/run/orvo-server-storage.sock" on the worker "machine-storage", sealing
// and opening values for the server itself, orvo_healthd, orvo and
// "Upgrade", each only for what it may ask. Log tag "Server.Storage".
//
// Only root and the desktop's user get past accept: the peer's uid is
// checked before its program is looked at, and the socket (mode 0660) and
// "proxy_config.ini" (0640) belong to the desktop user's group. The program
// check alone would prove little: any user may run the installed "orvo"
// with a library of their own preloaded.
//
// Threading: start and stop from the server's thread; everything else on
// the worker, one connection at a time.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "shared/business/business_state/machine_storage.h"

namespace platform {
class ProtectedStorageLinux;
}

namespace server {

// Where the service works; the defaults are the installation's paths.
struct MachineStorageLocations {
    std::filesystem::path socketPath = "/run/orvo-server-storage.sock";
    std::filesystem::path machineDataDirectory;  // empty: the business data paths'
    std::filesystem::path installDirectory;      // empty: the business data paths'
    std::filesystem::path executableDirectory;   // empty: the running program's
    // The user of the desktop session the server serves, the one non-root
    // user admitted; empty: the user of the server's desktop context, when
    // that is a user session.
    std::function<std::optional<uid_t>()> desktopUser;
};

bool startMachineStorageRuntime(std::error_code& error);
bool startMachineStorageRuntime(const MachineStorageLocations& locations, std::error_code& error);
void stopMachineStorageRuntime();

// The answer to a decoded request: status 0 with an empty value unless the
// request is valid and the sealing or opening succeeded.
shared::service_control::StorageResponse handleStorageRequest(platform::ProtectedStorageLinux& storage,
                                                              const shared::service_control::StorageRequest& request);
// The associated-data context of a request's kind.
std::optional<std::string> storageContext(const shared::service_control::StorageRequest& request);

}  // namespace server
