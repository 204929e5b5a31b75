/*
 * Stores and checks the PIN of one loaded user, combining a record file with a key from the
 * desktop keyring. loadForUser picks the path, takes the file lock and leaves userId_,
 * pinFilePath_ and lockFd_ set; savePin and verifyPin refuse to work without them. A save fetches
 * or creates the key, hashes the PIN under a new salt, signs the record and replaces the file. A
 * check runs the other way: record, key, MAC, and the PIN's hash last. The record is read from
 * disk on every call, so no copy of it is kept in memory.
 */
#include "client_core/safe_lock/model/pin_manager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/safe_lock/model/pin_record.h"
#include "platform/constant_time.h"
#include "platform/secret_service.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/crypto/crypto_utils.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/file_names.h"

namespace client_core::safe_lock {
namespace {

constexpr const char* kTag = "Client.SafeLock";
// A keyring secret of any other length is refused by both saving and checking.
constexpr size_t kMacKeySize = 32;
constexpr const char* kKeyLabel = "Hollin Remote safe lock key";

// Loading and storing both go through these attributes, and the user id among them keeps the
// accounts' keys apart. Changing one would make keys already stored impossible to find.
platform::SecretServiceItem macKeyItem(const std::string& userId) {
    return platform::SecretServiceItem{
        {{"application", "zrb-windows-client"}, {"purpose", "safe-lock-pin-mac-key"}, {"user-id", userId}}};
}

const char* statusName(platform::SecretServiceStatus status) {
    return platform::secretServiceStatusName(static_cast<int>(status));
}

// The record file's whole content; nothing when it is not exactly one
// well-formed record.
std::optional<PinRecord> readRecord(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // One byte more than a record, so that an overlong file shows: of a 200-byte file 95 bytes are
    // read, and parse refuses them because it wants exactly 94.
    std::string bytes(PinRecord::kSize + 1, '\0');
    size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both stop the loop; parse then judges whatever arrived by
        // its length.
        if (n <= 0) break;
        total += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(total);
    return PinRecord::parse(bytes);
}

// write may take fewer bytes than offered, so the loop continues from where it stopped: after 60
// of 94 bytes it offers the remaining 34.
bool writeAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// The signed part leaves out record.mac, so this works both for a record not yet signed and for
// one being checked. The size test keeps the copy within the 32-byte array.
bool computeMac(const std::string& key, const PinRecord& record, std::array<uint8_t, 32>& mac) {
    const std::string signedPart = record.signedPart();
    std::vector<uint8_t> out;
    if (!utils::crypto::hmacSha256(key.data(), key.size(), signedPart.data(), signedPart.size(), out) ||
        out.size() != mac.size()) {
        return false;
    }
    std::copy(out.begin(), out.end(), mac.begin());
    return true;
}

// The iteration count is a constant that parse also demands of the file, so raising it makes
// existing records unreadable.
bool derivePinHash(const std::string& pin, const std::array<uint8_t, 16>& salt, std::array<uint8_t, 32>& hash) {
    return utils::crypto::pbkdf2HmacSha256(pin.data(), pin.size(), salt.data(), salt.size(), PinRecord::kIterations,
                                           hash.data(), hash.size());
}

void migrateRemoteAssistPreference(bool pinSet) {
    auto* core = ClientCore::instance();
    if (core && core->configStore()) core->configStore()->userPreferences().migrateAutoLockOnRemoteAssist(pinSet);
}

}  // namespace

PinManager::~PinManager() { unload(); }

std::filesystem::path PinManager::pinFilePathFor(const std::filesystem::path& userDataDirectory,
                                                 const std::string& userId) {
    // The id becomes part of a path, where something like "../x" would lead out of the pin folder.
    // Callers must test for the empty path.
    if (userDataDirectory.empty() || !utils::isSafeFileName(userId)) return {};
    return userDataDirectory / "pin" / (userId + ".dat");
}

// Replaces whatever user was loaded before. Trouble with the folder is only logged; whether the
// store ends up loaded is decided in prepareStore, by opening and locking the file there.
void PinManager::loadForUser(const std::string& userId, bool signedIn) {
    if (!signedIn) {
        ORVO_LOG_INFO(kTag) << "pin_store_lifecycle result=unloaded reason=user_not_logged_in";
        unload();
        return;
    }
    const auto path =
        pinFilePathFor(shared::business_state::getBusinessDataPaths().userDataDirectory, userId);
    if (path.empty()) {
        unload();
        ORVO_LOG_WARN(kTag) << "pin_store_lifecycle result=skipped reason=user_id_unavailable";
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        ORVO_LOG_WARN(kTag) << "pin_store_prepare result=degraded reason=directory_create_failed code="
                            << error.value();
    }
    // Replaces the mode even of a folder that already existed, leaving access to the owner alone.
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    if (error) {
        ORVO_LOG_WARN(kTag) << "pin_store_prepare result=degraded reason=directory_permission_failed code="
                            << error.value();
    }
    std::lock_guard lock(mutex_);
    // Locks mutex_ a second time on this thread, which is why the mutex has to be recursive.
    releaseLock();
    prepareStore(path, userId);
    const bool pinSet = isLoaded() && readRecord(pinFilePath_).has_value();
    // The path stays set when the lock is refused, so the log can show store_exists=1 with
    // pin_set=0 while another client holds the store.
    const bool storeExists = !pinFilePath_.empty() && std::filesystem::exists(pinFilePath_, error) && !error;
    ORVO_LOG_INFO(kTag) << "pin_store_load result=completed store_exists=" << storeExists << " pin_set=" << pinSet;
    migrateRemoteAssistPreference(pinSet);
}

// Harmless when nothing is held. The ".lock" file stays on disk: if it were removed, a second
// client could lock a new file of that name while another still held the old one.
void PinManager::releaseLock() {
    std::lock_guard lock(mutex_);
    if (lockFd_ >= 0) {
        ::flock(lockFd_, LOCK_UN);
        ::close(lockFd_);
        lockFd_ = -1;
    }
    pinFilePath_.clear();
    userId_.clear();
}

void PinManager::unload() { releaseLock(); }

void PinManager::unloadOnLogout() {
    ORVO_LOG_INFO(kTag) << "pin_store_lifecycle result=unloaded reason=logout";
    unload();
}

void PinManager::prepareStore(const std::filesystem::path& pinFilePath, const std::string& userId) {
    releaseLock();
    pinFilePath_ = pinFilePath;
    userId_ = userId;
    // The lock sits on a file of its own because each save renames a new file over the record, and
    // a lock on the record would stay with the replaced one.
    const std::string lockPath = pinFilePath.string() + ".lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a second holder fail at once instead of waiting, even within the same process,
    // since flock belongs to the open file. fchmod also corrects a lock file that existed with a
    // wider mode.
    if (fd < 0 || ::fchmod(fd, 0600) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ORVO_LOG_ERROR(kTag) << "pin_file_lock result=failed code=" << errno;
        if (fd >= 0) ::close(fd);
        return;
    }
    // The temporary file is removed only once the lock is held; before that it could belong to
    // another client in the middle of a save.
    lockFd_ = fd;
    ::unlink((pinFilePath.string() + ".tmp").c_str());
    struct stat status {};
    // A missing record is the normal state before the first save and leaves the store loaded. Any
    // other stat error, or a mode that cannot be tightened, unloads it.
    if (::stat(pinFilePath.c_str(), &status) == 0) {
        if (::chmod(pinFilePath.c_str(), 0600) != 0) {
            ORVO_LOG_ERROR(kTag) << "pin_file_prepare result=failed reason=file_permission_failed code=" << errno;
            releaseLock();
        }
    } else if (errno != ENOENT) {
        ORVO_LOG_ERROR(kTag) << "pin_file_prepare result=failed reason=file_status_failed code=" << errno;
        releaseLock();
    }
}

// Looks at the format alone, without the keyring: a record with an altered hash byte still counts
// as a PIN here, though verifyPin rejects it.
bool PinManager::hasPin() const {
    std::lock_guard lock(mutex_);
    return isLoaded() && readRecord(pinFilePath_).has_value();
}

// Expects the mutex held and a loaded store. An existing key is reused. After a failure, key may
// still hold secret bytes, which savePin wipes.
bool PinManager::readMacKeyForSave(std::string& key, PinSaveFailure& failure) {
    const auto item = macKeyItem(userId_);
    platform::SecretServiceReadResult found = item.load(true);
    if (found.status == platform::SecretServiceStatus::Success) {
        key = std::move(found.secret);
        if (key.size() == kMacKeySize) return true;
        failure = PinSaveFailure::kKeyringUnavailable;
        return false;
    }
    // Only a definite NotFound leads on to a new key; a locked or unreachable keyring does not
    // tell whether one exists.
    if (found.status != platform::SecretServiceStatus::NotFound) {
        ORVO_LOG_ERROR(kTag) << "pin_secret_load result=failed reason=" << statusName(found.status);
        failure = PinSaveFailure::kKeyringUnavailable;
        return false;
    }
    std::string fresh(kMacKeySize, '\0');
    // failure is left alone here, so the caller's kStoreFailed stands: the keyring is not to
    // blame.
    if (!utils::crypto::fillSecureRandom(fresh.data(), fresh.size())) {
        ORVO_LOG_ERROR(kTag) << "pin_secret_create result=failed reason=random_failed";
        return false;
    }
    const auto stored = item.store(kKeyLabel, fresh, false, true);
    utils::string::wipeSecret(fresh);
    if (stored != platform::SecretServiceStatus::Success) {
        ORVO_LOG_ERROR(kTag) << "pin_secret_create result=failed reason=" << statusName(stored);
        failure = PinSaveFailure::kKeyringUnavailable;
        return false;
    }
    // The key used for signing is the one read back, so no record is signed with a key that the
    // keyring did not keep.
    platform::SecretServiceReadResult readBack = item.load(false);
    if (readBack.status != platform::SecretServiceStatus::Success || readBack.secret.size() != kMacKeySize) {
        utils::string::wipeSecret(readBack.secret);
        ORVO_LOG_ERROR(kTag) << "pin_secret_create result=failed reason=readback_failed";
        failure = PinSaveFailure::kKeyringUnavailable;
        return false;
    }
    key = std::move(readBack.secret);
    return true;
}

bool PinManager::savePin(const std::string& pin, PinSaveFailure* failure) {
    PinSaveFailure ignored = PinSaveFailure::kNone;
    PinSaveFailure& why = failure ? *failure : ignored;
    // Preset so that every early return carries a reason; readMacKeyForSave narrows it, and only
    // the end of a successful save clears it.
    why = PinSaveFailure::kStoreFailed;
    std::lock_guard lock(mutex_);
    if (!isLoaded()) {
        ORVO_LOG_ERROR(kTag) << "pin_store result=failed reason=file_lock_unavailable";
        return false;
    }
    std::string key;
    if (!readMacKeyForSave(key, why)) {
        utils::string::wipeSecret(key);
        return false;
    }
    PinRecord record;
    // The order matters: the hash needs the salt, and the MAC covers both. The fresh salt gives
    // the same PIN a different hash on each save.
    const bool built = utils::crypto::fillSecureRandom(record.salt.data(), record.salt.size()) &&
                       derivePinHash(pin, record.salt, record.hash) && computeMac(key, record, record.mac);
    utils::string::wipeSecret(key);
    if (!built) {
        ORVO_LOG_ERROR(kTag) << "pin_store action=save result=failed reason=crypto_failed";
        return false;
    }
    int error = 0;
    if (!writeRecordAtomically(record.serialize(), error)) {
        ORVO_LOG_ERROR(kTag) << "pin_store action=save result=failed reason=io_failed code=" << error;
        return false;
    }
    ORVO_LOG_INFO(kTag) << "pin_store action=save result=success version=2";
    why = PinSaveFailure::kNone;
    return true;
}

// Writes beside the record and renames over it, so a reader finds either the old record or the
// complete new one.
bool PinManager::writeRecordAtomically(const std::string& bytes, int& error) const {
    const std::string temporary = pinFilePath_.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The data is flushed before the rename; otherwise a crash could leave the final name pointing
    // at an incomplete file.
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) error = errno;
    // A close error is recorded only if nothing failed earlier, so the first cause is the one
    // reported.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.c_str(), pinFilePath_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The new name is an entry in the directory, which needs its own flush to survive a power
    // loss.
    const int directory = ::open(pinFilePath_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = directory >= 0 && ::fsync(directory) == 0;
    if (!flushed) error = errno;
    if (directory >= 0) ::close(directory);
    return flushed;
}

bool PinManager::verifyPin(const std::string& pin) {
    std::lock_guard lock(mutex_);
    // An unloaded store, a missing file and a malformed record all end in the same refusal.
    const auto record = isLoaded() ? readRecord(pinFilePath_) : std::nullopt;
    if (!record) {
        ORVO_LOG_ERROR(kTag) << "pin_verify result=failed reason=format_invalid";
        return false;
    }
    // Passes false where a save passes true: with a locked keyring the check fails instead of
    // asking the user.
    platform::SecretServiceReadResult key = macKeyItem(userId_).load(false);
    if (key.status != platform::SecretServiceStatus::Success || key.secret.size() != kMacKeySize) {
        ORVO_LOG_ERROR(kTag) << "pin_verify result=failed reason=secret_unavailable detail=" << statusName(key.status);
        utils::string::wipeSecret(key.secret);
        return false;
    }
    std::array<uint8_t, 32> mac{};
    const bool macOk = computeMac(key.secret, *record, mac);
    utils::string::wipeSecret(key.secret);
    // Checked before the PIN, so an altered salt or hash is rejected without spending the 100000
    // iterations on it.
    if (!macOk || !utils::crypto::constantTimeEquals(mac.data(), mac.size(), record->mac.data(), record->mac.size())) {
        ORVO_LOG_ERROR(kTag) << "pin_verify result=failed reason=integrity_failed";
        return false;
    }
    std::array<uint8_t, 32> hash{};
    if (!derivePinHash(pin, record->salt, hash)) {
        ORVO_LOG_ERROR(kTag) << "pin_verify result=failed reason=crypto_failed";
        return false;
    }
    // A wrong PIN is logged as a warning, while the failures above are logged as errors.
    if (!utils::crypto::constantTimeEquals(hash.data(), hash.size(), record->hash.data(), record->hash.size())) {
        ORVO_LOG_WARN(kTag) << "pin_verify result=rejected reason=credential_mismatch";
        return false;
    }
    ORVO_LOG_INFO(kTag) << "pin_verify result=success";
    return true;
}

}  // namespace client_core::safe_lock
