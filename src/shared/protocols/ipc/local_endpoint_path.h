#pragma once

// Where per-user local endpoints live. A logical name (1 to 240 bytes of
// UTF-8 without NUL, '/' or '\') maps to the socket file
//   <runtime directory>/orvo-<16 hex digits of FNV-1a 64 of the name>.sock
// where the runtime directory is $XDG_RUNTIME_DIR (else /tmp) joined with
// "orvo-utils-local-socket-<euid>", mode 0700 and owned by that uid.
//
// Stateless; every function may run on any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "shared/protocols/ipc/local_socket_types.h"

namespace utils {

inline constexpr std::size_t kMaxLocalEndpointNameBytes = 240;
// sockaddr_un holds 108 bytes including the terminating NUL.
inline constexpr std::size_t kMaxLocalSocketPathBytes = 107;

bool isValidLocalEndpointName(std::string_view name);

// FNV-1a 64 of the bytes (offset basis 14695981039346656037, prime 1099511628211).
std::uint64_t fnv1a64(std::string_view bytes);

// "orvo-" + "%016llx" of the hash + ".sock".
std::string localEndpointFileName(std::string_view name);

// The directory for the effective uid below XDG_RUNTIME_DIR (an empty value
// counts as unset) or /tmp. Creates nothing.
std::filesystem::path localSocketRuntimeDirectory();
// The same below another base directory.
std::filesystem::path localSocketRuntimeDirectory(const std::filesystem::path& base);

// Creates `directory` (and missing parents), then checks it without
// following symbolic links: it must be a real directory owned by `uid`; it is
// given mode 0700 through its descriptor. On success `path` is the socket
// path of `name` in it; on failure `error` is an errno value (EACCES for a
// link, a non-directory or a directory of another uid). The name is not
// validated here.
bool deriveLocalEndpointPath(std::string_view name, const std::filesystem::path& directory, uid_t uid,
                             std::string& path, int& error);

// Validates the name, derives its path in the default runtime directory for
// the effective uid and checks the length (1 to 107 bytes). On failure the
// path is empty. For callers that hand the path to another socket class.
LocalSocketResult resolveLocalEndpointPath(std::string_view name, std::string& path);

}  // namespace utils
