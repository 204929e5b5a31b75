#pragma once

// platform::ProtectedStorageLinux: the machine key ("machine.key", 32 random
// bytes, root-only, in the machine data directory) and values sealed with
// it: "ZRB-MACHINE-STATE\x01", a 12-byte nonce, the AES-256-GCM ciphertext
// and its 16-byte tag, bound to the caller's context bytes. The key is made
// only in a fresh directory and never leaves the object. Nothing is logged.
//
// Threading: one mutex serialises prepare, protect and unprotect.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

class ProtectedStorageLinux {
public:
    explicit ProtectedStorageLinux(std::filesystem::path directory);

    // The key directory exists (created 0700 where missing), every component
    // is no link, owned by root or the effective user, and not writable by
    // others unless sticky and root's.
    bool prepareDirectory();
    // Loads the key, or makes it in a directory still in its bootstrap state.
    bool prepare();
    bool protect(std::string_view value, std::string_view context, std::string& output);
    bool unprotect(std::string_view sealed, std::string_view context, std::string& output);

private:
    bool loadOrCreateKey();

    std::filesystem::path directory_;
    std::string key_;
    std::mutex mutex_;
};

// The directory holds only what a fresh installation has: "install_config.ini"
// and the folders "cache" and "ftp_metadata" (each in the same state).
bool bootstrapDirectory(int directory, const std::string& relativePath);

}  // namespace platform
