#pragma once

// The client lock's PIN store: one record file per user under the folder
// "pin" of the user data directory, holding a salted PBKDF2-HMAC-SHA256
// hash of the PIN and an HMAC-SHA256 over the record. The HMAC key is a
// random per-user key kept only in the desktop keyring (Secret Service), so
// a record edited on disk or copied from another account fails. The PIN
// itself is never written, logged or sent.
//
// While a user's store is loaded an exclusive advisory lock on
// "<user id>.dat.lock" is held, so a second client of the same user stays
// unloaded. A user id that is not one plain file-name component names no
// file: the store stays unloaded.
//
// Threading: every public operation holds one recursive mutex for its whole
// run, so any thread may call; key derivation and keyring calls run on the
// caller's thread.

#include <filesystem>
#include <mutex>
#include <string>

namespace client_core::safe_lock {

// Why a save failed, told apart where the user can do something about it:
// the keyring was missing, locked, refused or did not keep the key.
enum class PinSaveFailure : int { kNone = 0, kKeyringUnavailable = 1, kStoreFailed = 2 };

class PinManager {
public:
    PinManager() = default;
    ~PinManager();
    PinManager(const PinManager&) = delete;
    PinManager& operator=(const PinManager&) = delete;

    void loadForUser(const std::string& userId, bool signedIn);
    void unload();
    void unloadOnLogout();

    bool hasPin() const;
    // `failure`, when given, says why a save returned false.
    bool savePin(const std::string& pin, PinSaveFailure* failure = nullptr);
    bool verifyPin(const std::string& pin);

    // The user's PIN file below `userDataDirectory`; empty for an id that is
    // not one plain file-name component.
    static std::filesystem::path pinFilePathFor(const std::filesystem::path& userDataDirectory,
                                                const std::string& userId);

private:
    bool isLoaded() const { return lockFd_ >= 0 && !pinFilePath_.empty(); }
    void releaseLock();
    void prepareStore(const std::filesystem::path& pinFilePath, const std::string& userId);
    bool readMacKeyForSave(std::string& key, PinSaveFailure& failure);
    bool writeRecordAtomically(const std::string& bytes, int& error) const;

    mutable std::recursive_mutex mutex_;
    std::string userId_;
    std::filesystem::path pinFilePath_;
    int lockFd_ = -1;
};

}  // namespace client_core::safe_lock
