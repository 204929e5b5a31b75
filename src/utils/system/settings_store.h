#pragma once

// The GUI client's preference files ("setting.ini" and friends) in the
// toolkit's INI layout (see settings_format.h), read and written without the
// toolkit.
//
// A store reads through an in-memory cache that is checked against the
// file's existence, size and modification time before every operation.
// Each change rewrites the whole file (a temporary file beside it, renamed
// over it); a Transaction holds the file's lock and writes once at commit,
// and not at all when its edits leave the entries as they were.
//
// Threading: every operation may be called from any thread. All stores and
// transactions of this process that work on one file share one mutex (from
// a process-wide registry keyed by the canonical path), so they take turns;
// each store keeps its own cache and sees the others' writes through the
// file's stamp. A thread that holds an active transaction must not call any
// store operation for the same file before the transaction ends: it would
// wait for its own lock. Other processes are not locked out; the rename
// lets them see either the old or the new file.
//
// Failures are silent: getters give empty optionals, replaceGroup and commit
// give false, other changes leave the file as it was. A missing file is an
// empty list; the first change creates it and its parent directories.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utils/system/settings_format.h"

namespace utils {

class SettingsStore {
public:
    using Entry = SettingsEntry;

    struct Item {
        std::string key;
        std::variant<std::string, std::int32_t, std::int64_t, double, bool> value;
    };

    class Transaction;

    explicit SettingsStore(std::filesystem::path path);
    // `utf8Values` writes non-ASCII text as UTF-8 instead of "\x" escapes.
    SettingsStore(std::filesystem::path path, bool utf8Values);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    bool isOpen() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

    // Getters: empty when the key is missing, the file cannot be read or the
    // value is "@Invalid()". Typed getters read a non-number as 0.
    std::optional<std::string> getString(std::string_view group, std::string_view key) const;
    std::optional<std::int32_t> getInt(std::string_view group, std::string_view key) const;
    std::optional<std::int64_t> getInt64(std::string_view group, std::string_view key) const;
    std::optional<double> getDouble(std::string_view group, std::string_view key) const;
    std::optional<float> getFloat(std::string_view group, std::string_view key) const;
    std::optional<bool> getBool(std::string_view group, std::string_view key) const;
    // The stored text as it stands in the file.
    std::optional<std::string> getRawValue(std::string_view group, std::string_view key) const;
    // Group name (as given) -> decoded value of `key`, for groups that have it.
    std::map<std::string, std::string> getStringsByGroup(const std::vector<std::string>& groups,
                                                         std::string_view key) const;
    // Key paths below the group (any depth), sorted; every key path for "".
    std::vector<std::string> childKeys(std::string_view group) const;
    // First components of the key paths that have a slash, sorted.
    std::vector<std::string> childGroups() const;
    bool hasChildKeys(std::string_view group) const;

    // Each change rewrites the file, even when the value is the same.
    void setString(std::string_view group, std::string_view key, std::string_view value);
    void setInt(std::string_view group, std::string_view key, std::int32_t value);
    void setInt64(std::string_view group, std::string_view key, std::int64_t value);
    void setDouble(std::string_view group, std::string_view key, double value);
    void setBool(std::string_view group, std::string_view key, bool value);
    void setRawValue(std::string_view group, std::string_view key, std::string_view stored);
    // Removes the key and every key below it.
    void remove(std::string_view group, std::string_view key);
    // Removes the group and everything below it; "" removes the root keys.
    void removeGroup(std::string_view group);
    // Replaces the group by `items` (appended at the end of the file). False,
    // with nothing written, for an empty or duplicate item key.
    bool replaceGroup(std::string_view group, const std::vector<Item>& items);

    // Locks the file until the transaction commits or is destroyed.
    std::optional<Transaction> beginTransaction();
    // The next operation rereads the file.
    void dropCache();

    // The process-wide mutex of a file path.
    static std::shared_ptr<std::mutex> mutexForFile(const std::filesystem::path& path);

private:
    struct Stamp {
        bool exists = false;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time{};
        bool operator==(const Stamp& other) const {
            return exists == other.exists && size == other.size && time == other.time;
        }
    };

    // Empty when the file's status, size or time cannot be read.
    static std::optional<Stamp> takeStamp(const std::filesystem::path& path);

    // Callers hold the file's mutex.
    bool load() const;
    void markStale() const;
    void useStamp(const std::optional<Stamp>& stamp) const;
    template <typename Change>
    bool change(Change&& changeEntries);

    std::filesystem::path path_;
    bool utf8Values_ = false;

    // Guarded by the file's mutex.
    mutable bool cacheValid_ = false;
    mutable Stamp stamp_;
    mutable SettingsEntryList entries_;
};

// An all-or-nothing edit of one file. Move-only; active from
// beginTransaction until commit, destruction or being moved from. Owned by
// one thread at a time. Destroying an active transaction discards its edits.
class SettingsStore::Transaction {
public:
    Transaction(Transaction&& other) noexcept = default;
    Transaction& operator=(Transaction&& other) noexcept;
    ~Transaction() = default;

    bool isActive() const { return lock_.owns_lock(); }

    std::optional<std::string> getString(std::string_view group, std::string_view key) const;
    std::optional<std::int32_t> getInt(std::string_view group, std::string_view key) const;
    std::optional<bool> getBool(std::string_view group, std::string_view key) const;
    std::vector<std::string> childKeys(std::string_view group) const;
    std::vector<std::string> childGroups() const;

    void setString(std::string_view group, std::string_view key, std::string_view value);
    void setInt(std::string_view group, std::string_view key, std::int32_t value);
    void setBool(std::string_view group, std::string_view key, bool value);
    void remove(std::string_view group, std::string_view key);
    void removeGroup(std::string_view group);

    // Writes the edits (only when they changed something) and releases the
    // lock in every case. False when inactive or the write failed.
    bool commit();

private:
    friend class SettingsStore;
    Transaction(std::shared_ptr<std::mutex> mutex, std::unique_lock<std::mutex> lock, std::filesystem::path path,
                bool utf8Values, SettingsEntryList entries);
    void release();

    // Declared before the lock so that the lock is released first.
    std::shared_ptr<std::mutex> mutex_;
    std::unique_lock<std::mutex> lock_;
    std::filesystem::path path_;
    bool utf8Values_ = false;
    SettingsEntryList loaded_;
    SettingsEntryList edited_;
};

}  // namespace utils
