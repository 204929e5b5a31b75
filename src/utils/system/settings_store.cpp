/*
 * Keeps grouped key/value settings in an INI file and gives typed access to them. A store
 * operation takes the mutex for its file, reloads the entry list if the file's stamp differs from
 * the cached one, and then works on that list in memory. Changes are made on a copy of the list,
 * written whole to a temporary file and renamed over the old one. A transaction takes the same
 * mutex when it begins, edits its own copy of the entries and writes at most once, on commit. The
 * helpers at the top work on plain entry lists, so stores and transactions look up and edit keys
 * by the same rules.
 */
#include "utils/system/settings_store.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "utils/string/string_utils.h"
#include "utils/system/file_utils.h"
#include "utils/system/process_utils.h"

namespace utils {
namespace {

namespace fs = std::filesystem;
using detail::joinKeyPath;
using detail::keyPathEquals;

// Sweeps of dead registry entries start at this size.
constexpr std::size_t kRegistrySweepSize = 64;

// The member mutex guards only the map and is held just long enough to look up or add a slot; the
// per-file mutexes are locked after it is released. The map holds weak pointers, so a file's mutex
// lives only as long as someone is using it.
struct MutexRegistry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<std::mutex>> files;
};

// A function-local static is built on first use and its construction is thread-safe, so stores
// that are themselves static objects can use it at any point of start-up.
MutexRegistry& registry() {
    static MutexRegistry instance;
    return instance;
}

// Gives different spellings of one path the same key, so that "a/../b.ini" and "b.ini" lock the
// same mutex. weakly_canonical also resolves links and accepts a file that does not exist yet. If
// it fails, the key falls back to the absolute path, then to the path as given, cleaned up by text
// alone. An empty path has the empty key.
std::string registryKey(const fs::path& path) {
    if (path.empty()) {
        return {};
    }
    std::error_code error;
    fs::path key = fs::weakly_canonical(path, error);
    if (error) {
        key = fs::absolute(path, error);
        if (error) {
            key = path;
        }
        key = key.lexically_normal();
    }
    return key.string();
}

// True only for paths below the prefix. With prefix "window", "window/x" matches, "windows/x"
// fails because position 6 holds 's', and "window" itself fails on length. The length test must
// come first, since it makes the index valid.
bool startsWithGroup(std::string_view keyPath, std::string_view prefix) {
    return keyPath.size() > prefix.size() && keyPath[prefix.size()] == '/' &&
           string::startsWithIgnoreCase(keyPath, prefix);
}

// --- Operations on an entry list, shared by stores and transactions. ---

const SettingsEntry* findEntry(const SettingsEntryList& entries, std::string_view keyPath) {
    for (const SettingsEntry& entry : entries) {
        if (keyPathEquals(entry.keyPath, keyPath)) {
            return &entry;
        }
    }
    return nullptr;
}

std::optional<std::string> rawValue(const SettingsEntryList& entries, std::string_view group, std::string_view key) {
    // joinKeyPath normalizes the pair, so group "/g/" with key "k" finds "g/k". The lookup ignores
    // ASCII case.
    const SettingsEntry* entry = findEntry(entries, joinKeyPath(group, key));
    if (entry == nullptr) {
        return std::nullopt;
    }
    return entry->value;
}

std::optional<std::string> decodedValue(const SettingsEntryList& entries, std::string_view group,
                                        std::string_view key) {
    const std::optional<std::string> raw = rawValue(entries, group, key);
    if (!raw) {
        return std::nullopt;
    }
    // Decoding can itself give no value, as it does for "@Invalid()", so a caller cannot tell such
    // an entry from a missing one.
    return detail::decodeStringValue(*raw);
}

std::vector<std::string> sortedUnique(std::vector<std::string> items) {
    // unique drops only neighbouring duplicates, hence the sort first. Both compare exact bytes,
    // so names that differ only in case stay separate.
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

// Lists whole paths below the group, not just direct children: for "window", the entry
// "window/geometry/x" gives "geometry/x". An empty group lists the full path of every entry in the
// file. An entry named exactly like the group is left out.
std::vector<std::string> childKeysOf(const SettingsEntryList& entries, std::string_view group) {
    const std::string normalized = detail::normalizeKeyPath(group);
    std::vector<std::string> keys;
    for (const SettingsEntry& entry : entries) {
        if (normalized.empty()) {
            keys.push_back(entry.keyPath);
        } else if (startsWithGroup(entry.keyPath, normalized)) {
            // The extra 1 skips the slash, which startsWithGroup has already proved to be there.
            keys.push_back(entry.keyPath.substr(normalized.size() + 1));
        }
    }
    return sortedUnique(std::move(keys));
}

std::vector<std::string> childGroupsOf(const SettingsEntryList& entries) {
    std::vector<std::string> groups;
    for (const SettingsEntry& entry : entries) {
        // Only the part before the first slash counts as a group, so "a/b/c" gives "a". Entries
        // without a slash belong to the root and add nothing.
        const std::size_t slash = entry.keyPath.find('/');
        if (slash != std::string::npos) {
            groups.push_back(entry.keyPath.substr(0, slash));
        }
    }
    return sortedUnique(std::move(groups));
}

// False when the key path is empty (nothing to set).
bool setEntry(SettingsEntryList& entries, std::string_view group, std::string_view key, std::string stored) {
    std::string keyPath = joinKeyPath(group, key);
    if (keyPath.empty()) {
        return false;
    }
    // An existing entry keeps its position and the spelling of its key, and only the value
    // changes; new entries go to the end. This matters because the file's sections are written in
    // order of first appearance.
    for (SettingsEntry& entry : entries) {
        if (keyPathEquals(entry.keyPath, keyPath)) {
            entry.value = std::move(stored);
            return true;
        }
    }
    entries.push_back({std::move(keyPath), std::move(stored)});
    return true;
}

// True when something was removed.
bool removeKey(SettingsEntryList& entries, std::string_view group, std::string_view key) {
    // Removing a key also removes everything below it: "window" takes "window/x" with it, but
    // leaves "windows/x".
    const std::string keyPath = joinKeyPath(group, key);
    const auto removed = std::remove_if(entries.begin(), entries.end(), [&](const SettingsEntry& entry) {
        return keyPathEquals(entry.keyPath, keyPath) || startsWithGroup(entry.keyPath, keyPath);
    });
    // Must be worked out before the erase, which invalidates the iterator.
    const bool any = removed != entries.end();
    entries.erase(removed, entries.end());
    return any;
}

// An empty group means the root entries only, those without a slash. That is narrower than
// childKeysOf, which lists everything for an empty group. An entry named exactly like the group is
// removed as well.
bool removeGroupEntries(SettingsEntryList& entries, std::string_view group) {
    const std::string normalized = detail::normalizeKeyPath(group);
    const auto removed = std::remove_if(entries.begin(), entries.end(), [&](const SettingsEntry& entry) {
        return detail::entryInGroup(entry, normalized);
    });
    const bool any = removed != entries.end();
    entries.erase(removed, entries.end());
    return any;
}

// Turns a typed item into the same text that the matching setter would store. Only strings go
// through encoding, because only they can contain quotes, separators or control characters; the
// flag has no effect on the other types.
std::string storedText(const SettingsStore::Item& item, bool utf8Values) {
    struct Visitor {
        bool utf8Values;
        std::string operator()(const std::string& text) const {
            return detail::encodeStringValue(text, utf8Values);
        }
        std::string operator()(std::int32_t value) const { return std::to_string(value); }
        std::string operator()(std::int64_t value) const { return std::to_string(value); }
        std::string operator()(double value) const { return detail::formatDoubleText(value); }
        std::string operator()(bool value) const { return value ? "true" : "false"; }
    };
    return std::visit(Visitor{utf8Values}, item.value);
}

// Replaces the file's content through a temporary file in the same
// directory. No sync: these are preferences, and the rename already keeps
// readers from seeing a half-written file. `written` receives the stamp of
// the new file, taken before the rename so that a writer who replaces it
// right after us is noticed.
template <typename Stamp, typename TakeStamp>
bool writeFile(const fs::path& path, const std::string& text, std::optional<Stamp>& written, TakeStamp takeStamp) {
    // Cleared first so that each failure path leaves no stamp behind.
    written.reset();
    if (path.has_parent_path() && !ensureDirectory(path.parent_path())) {
        return false;
    }
    // A unique name keeps two writers from sharing one temporary file. "s.ini" becomes "s.ini."
    // plus the id plus ".tmp"; without an id, a fixed suffix is used. Staying in the target's
    // directory keeps the rename within one file system.
    const std::string uuid = string::wideToUtf8(generateUuid());
    fs::path temporary = path;
    temporary += uuid.empty() ? std::string(".qt_ini_settings.tmp") : "." + uuid + ".tmp";

    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        return false;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    std::error_code ignored;
    // Write errors may show up only once the buffer is flushed, so the stream is tested here and
    // again after close. The file is closed before it is removed or renamed, since Windows may
    // refuse either on an open file.
    if (!out) {
        out.close();
        fs::remove(temporary, ignored);
        return false;
    }
    out.close();
    if (!out) {
        fs::remove(temporary, ignored);
        return false;
    }
    const std::optional<Stamp> stamp = takeStamp(temporary);
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, ignored);
        return false;
    }
    written = stamp;
    return true;
}

// Passes a missing value through as missing. Text that is present but is no number, such as
// "12ab", gives 0 and not an empty result, and so does a number out of range.
std::optional<std::int32_t> asInt(const std::optional<std::string>& decoded) {
    if (!decoded) {
        return std::nullopt;
    }
    return detail::parseInt32Text(*decoded);
}

// Present text is always a value: "", "0" and "false" in any of its usual casings are false, and
// other text, even "no", is true.
std::optional<bool> asBool(const std::optional<std::string>& decoded) {
    if (!decoded) {
        return std::nullopt;
    }
    return detail::parseBoolText(*decoded);
}

}  // namespace

// --- SettingsStore ---

SettingsStore::SettingsStore(std::filesystem::path path) : SettingsStore(std::move(path), false) {}

// The flag affects only how strings are encoded on writing; reading takes both forms whatever its
// value.
SettingsStore::SettingsStore(std::filesystem::path path, bool utf8Values)
    : path_(std::move(path)), utf8Values_(utf8Values) {}

SettingsStore::~SettingsStore() = default;

// Returns the one mutex that all stores and transactions of this process share for a file. The
// caller must keep the pointer for as long as it holds the lock, which is why callers declare it
// before the guard: the guard is then destroyed first. Other processes are not held back by it.
std::shared_ptr<std::mutex> SettingsStore::mutexForFile(const std::filesystem::path& path) {
    const std::string key = registryKey(path);
    MutexRegistry& state = registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    // Expired slots stay in the map until it reaches the sweep size, which keeps small maps free
    // of the extra scan. Live mutexes are never dropped, so the map can grow past that size.
    if (state.files.size() >= kRegistrySweepSize) {
        for (auto it = state.files.begin(); it != state.files.end();) {
            it = it->second.expired() ? state.files.erase(it) : std::next(it);
        }
    }
    std::weak_ptr<std::mutex>& slot = state.files[key];
    if (auto existing = slot.lock()) {
        return existing;
    }
    auto created = std::make_shared<std::mutex>();
    slot = created;
    return created;
}

// Call with the file's mutex held, as for useStamp and load: all three change the cache members,
// even though they are const.
void SettingsStore::markStale() const {
    cacheValid_ = false;
    stamp_ = Stamp{};
    entries_.clear();
}

// Returns no value when the file's state cannot be determined. A missing file is a known state and
// gives a default stamp, so its empty content can be cached like any other.
std::optional<SettingsStore::Stamp> SettingsStore::takeStamp(const std::filesystem::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    Stamp stamp;
    // Tested before the error code, because status may also set the code for a file that is merely
    // absent.
    if (status.type() == fs::file_type::not_found) {
        return stamp;
    }
    if (error) {
        return std::nullopt;
    }
    stamp.exists = true;
    stamp.size = fs::file_size(path, error);
    if (!error) {
        stamp.time = fs::last_write_time(path, error);
    }
    if (error) {
        return std::nullopt;
    }
    return stamp;
}

// Without a stamp the entries are kept but not reused: the next load reads the file again.
void SettingsStore::useStamp(const std::optional<Stamp>& stamp) const {
    cacheValid_ = stamp.has_value();
    stamp_ = stamp.value_or(Stamp{});
}

// Brings entries_ up to date with the file. A missing file counts as an empty list and succeeds; a
// file that exists but cannot be read fails and drops the cache, so that a later write cannot
// start from an empty list and wipe it.
bool SettingsStore::load() const {
    const std::optional<Stamp> before = takeStamp(path_);
    if (before && cacheValid_ && *before == stamp_) {
        return true;
    }

    std::vector<std::string> lines;
    std::ifstream in(path_, std::ios::binary);
    if (in.is_open()) {
        for (std::string line; std::getline(in, line);) {
            lines.push_back(std::move(line));
        }
        // Reaching the end of the file sets only the eof and fail bits; bad means a real read
        // error, after which the lines may be incomplete.
        if (in.bad()) {
            markStale();
            return false;
        }
    } else {
        std::error_code error;
        if (fs::status(path_, error).type() != fs::file_type::not_found) {
            markStale();
            return false;
        }
    }
    entries_ = detail::parseIniText(lines);
    // The entries serve this operation either way; they are trusted for
    // later ones only when no writer replaced the file while it was read.
    const std::optional<Stamp> after = takeStamp(path_);
    useStamp(before && after && *before == *after ? after : std::nullopt);
    return true;
}

// Runs one edit under the lock. The callback gets a copy of the entries and returns whether
// anything needs writing; true comes back both for a finished write and for an edit that changed
// nothing. Callers rule out an empty path first.
template <typename Change>
bool SettingsStore::change(Change&& changeEntries) {
    const auto mutex = mutexForFile(path_);
    std::lock_guard<std::mutex> guard(*mutex);
    if (!load()) {
        return false;
    }
    // Editing a copy keeps entries_ equal to the file if the write fails.
    SettingsEntryList copy = entries_;
    if (!changeEntries(copy)) {
        return true;  // nothing to write
    }
    std::optional<Stamp> written;
    if (!writeFile(path_, detail::formatIniText(copy), written, &SettingsStore::takeStamp)) {
        return false;
    }
    entries_ = std::move(copy);
    // Taking over the stamp of the file just written spares the next operation a reload. If that
    // stamp could not be taken, the cache is simply not reused.
    useStamp(written);
    return true;
}

// Returns the text as stored, still quoted and escaped, so "@Invalid()" comes back as text here
// while getString gives no value for it.
std::optional<std::string> SettingsStore::getRawValue(std::string_view group, std::string_view key) const {
    if (path_.empty()) {
        return std::nullopt;
    }
    const auto mutex = mutexForFile(path_);
    std::lock_guard<std::mutex> guard(*mutex);
    if (!load()) {
        return std::nullopt;
    }
    return rawValue(entries_, group, key);
}

std::optional<std::string> SettingsStore::getString(std::string_view group, std::string_view key) const {
    const std::optional<std::string> raw = getRawValue(group, key);
    if (!raw) {
        return std::nullopt;
    }
    return detail::decodeStringValue(*raw);
}

std::optional<std::int32_t> SettingsStore::getInt(std::string_view group, std::string_view key) const {
    return asInt(getString(group, key));
}

std::optional<std::int64_t> SettingsStore::getInt64(std::string_view group, std::string_view key) const {
    const std::optional<std::string> text = getString(group, key);
    if (!text) {
        return std::nullopt;
    }
    return detail::parseInt64Text(*text);
}

std::optional<double> SettingsStore::getDouble(std::string_view group, std::string_view key) const {
    const std::optional<std::string> text = getString(group, key);
    if (!text) {
        return std::nullopt;
    }
    return detail::parseDoubleText(*text);
}

// Starts from the raw text because a float may be stored as escaped bytes in "@Variant(...)",
// which readFloatValue has to see undecoded. Plain numbers such as "2.25" work too.
std::optional<float> SettingsStore::getFloat(std::string_view group, std::string_view key) const {
    const std::optional<std::string> raw = getRawValue(group, key);
    if (!raw) {
        return std::nullopt;
    }
    return detail::readFloatValue(*raw);
}

std::optional<bool> SettingsStore::getBool(std::string_view group, std::string_view key) const {
    return asBool(getString(group, key));
}

// Takes the lock and loads once for all groups, so the values come from a single state of the
// file. Groups without a usable value are left out, and the result is keyed by the group names
// exactly as passed in.
std::map<std::string, std::string> SettingsStore::getStringsByGroup(const std::vector<std::string>& groups,
                                                                    std::string_view key) const {
    std::map<std::string, std::string> result;
    if (path_.empty()) {
        return result;
    }
    const auto mutex = mutexForFile(path_);
    std::lock_guard<std::mutex> guard(*mutex);
    if (!load()) {
        return result;
    }
    for (const std::string& group : groups) {
        if (std::optional<std::string> value = decodedValue(entries_, group, key)) {
            result.emplace(group, std::move(*value));
        }
    }
    return result;
}

std::vector<std::string> SettingsStore::childKeys(std::string_view group) const {
    const auto mutex = mutexForFile(path_);
    std::lock_guard<std::mutex> guard(*mutex);
    if (path_.empty() || !load()) {
        return {};
    }
    return childKeysOf(entries_, group);
}

std::vector<std::string> SettingsStore::childGroups() const {
    const auto mutex = mutexForFile(path_);
    std::lock_guard<std::mutex> guard(*mutex);
    if (path_.empty() || !load()) {
        return {};
    }
    return childGroupsOf(entries_);
}

bool SettingsStore::hasChildKeys(std::string_view group) const {
    return !childKeys(group).empty();
}

// Expects text that is already encoded. The outcome of the write is not reported; callers who need
// it can use replaceGroup or a transaction's commit. The file is rewritten even when the value
// stays the same.
void SettingsStore::setRawValue(std::string_view group, std::string_view key, std::string_view stored) {
    if (path_.empty() || joinKeyPath(group, key).empty()) {
        return;
    }
    change([&](SettingsEntryList& entries) { return setEntry(entries, group, key, std::string(stored)); });
}

void SettingsStore::setString(std::string_view group, std::string_view key, std::string_view value) {
    setRawValue(group, key, detail::encodeStringValue(value, utf8Values_));
}

void SettingsStore::setInt(std::string_view group, std::string_view key, std::int32_t value) {
    setRawValue(group, key, std::to_string(value));
}

void SettingsStore::setInt64(std::string_view group, std::string_view key, std::int64_t value) {
    setRawValue(group, key, std::to_string(value));
}

void SettingsStore::setDouble(std::string_view group, std::string_view key, double value) {
    setRawValue(group, key, detail::formatDoubleText(value));
}

void SettingsStore::setBool(std::string_view group, std::string_view key, bool value) {
    setRawValue(group, key, value ? "true" : "false");
}

void SettingsStore::remove(std::string_view group, std::string_view key) {
    if (path_.empty()) {
        return;
    }
    change([&](SettingsEntryList& entries) { return removeKey(entries, group, key); });
}

void SettingsStore::removeGroup(std::string_view group) {
    if (path_.empty()) {
        return;
    }
    change([&](SettingsEntryList& entries) { return removeGroupEntries(entries, group); });
}

// Swaps the whole content of a group in one write, so readers see either the old set or the new
// one. An empty item list just removes the group.
bool SettingsStore::replaceGroup(std::string_view group, const std::vector<Item>& items) {
    if (path_.empty()) {
        return false;
    }
    // Built before taking the lock; any bad item refuses the whole call.
    SettingsEntryList replacement;
    for (const Item& item : items) {
        std::string keyPath = joinKeyPath(group, item.key);
        // The item's key is tested on its own because joining an empty key to "g" gives "g", which
        // would pass as a path. findEntry ignores case, so "X" and "x" in one call count as
        // duplicates.
        if (detail::normalizeKeyPath(item.key).empty() || findEntry(replacement, keyPath) != nullptr) {
            return false;
        }
        std::string stored = storedText(item, utf8Values_);
        // An empty string is a legitimate value, but a number with no text is refused before
        // anything is touched.
        if (stored.empty() && !std::holds_alternative<std::string>(item.value)) {
            return false;
        }
        replacement.push_back({std::move(keyPath), std::move(stored)});
    }
    return change([&](SettingsEntryList& entries) {
        removeGroupEntries(entries, group);
        entries.insert(entries.end(), replacement.begin(), replacement.end());
        return true;
    });
}

// Gives no transaction when the path is empty or the file cannot be read. The mutex stays locked
// until the transaction is released, and it is not recursive: the same thread must not call a
// store on this file meanwhile, and must be the one that ends the transaction.
std::optional<SettingsStore::Transaction> SettingsStore::beginTransaction() {
    if (path_.empty()) {
        return std::nullopt;
    }
    auto mutex = mutexForFile(path_);
    std::unique_lock<std::mutex> lock(*mutex);
    if (!load()) {
        return std::nullopt;
    }
    // Copied before markStale, which clears the list.
    SettingsEntryList entries = entries_;
    // The transaction may change the file behind this store's back.
    markStale();
    // Moving the lock hands over ownership, so leaving this function does not unlock the mutex.
    return Transaction(std::move(mutex), std::move(lock), path_, utf8Values_, std::move(entries));
}

// Forces the next operation to read the file again even if its stamp has not changed.
void SettingsStore::dropCache() {
    const auto mutex = mutexForFile(path_);
    std::lock_guard<std::mutex> guard(*mutex);
    markStale();
}

// --- SettingsStore::Transaction ---

SettingsStore::Transaction::Transaction(std::shared_ptr<std::mutex> mutex, std::unique_lock<std::mutex> lock,
                                        std::filesystem::path path, bool utf8Values, SettingsEntryList entries)
    : mutex_(std::move(mutex)),
      lock_(std::move(lock)),
      path_(std::move(path)),
      utf8Values_(utf8Values),
      loaded_(entries),
      edited_(std::move(entries)) {}

SettingsStore::Transaction& SettingsStore::Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        // Unlock before the old mutex can lose its last owner.
        release();
        mutex_ = std::move(other.mutex_);
        lock_ = std::move(other.lock_);
        path_ = std::move(other.path_);
        utf8Values_ = other.utf8Values_;
        loaded_ = std::move(other.loaded_);
        edited_ = std::move(other.edited_);
    }
    return *this;
}

// Ends the transaction and discards edits that were not committed. The order matters: unlock
// first, then let go of the mutex, because destroying a locked mutex is undefined behaviour.
// Calling it again does no harm.
void SettingsStore::Transaction::release() {
    if (lock_.owns_lock()) {
        lock_.unlock();
    }
    lock_ = std::unique_lock<std::mutex>();
    mutex_.reset();
    path_.clear();
    loaded_.clear();
    edited_.clear();
}

// Reads the edited copy, so it sees changes made earlier in this transaction that are not yet in
// the file.
std::optional<std::string> SettingsStore::Transaction::getString(std::string_view group, std::string_view key) const {
    if (!isActive()) {
        return std::nullopt;
    }
    return decodedValue(edited_, group, key);
}

std::optional<std::int32_t> SettingsStore::Transaction::getInt(std::string_view group, std::string_view key) const {
    return asInt(getString(group, key));
}

std::optional<bool> SettingsStore::Transaction::getBool(std::string_view group, std::string_view key) const {
    return asBool(getString(group, key));
}

std::vector<std::string> SettingsStore::Transaction::childKeys(std::string_view group) const {
    return isActive() ? childKeysOf(edited_, group) : std::vector<std::string>{};
}

std::vector<std::string> SettingsStore::Transaction::childGroups() const {
    return isActive() ? childGroupsOf(edited_) : std::vector<std::string>{};
}

// Changes only the copy in memory; the file is untouched until commit. On an ended transaction the
// call does nothing.
void SettingsStore::Transaction::setString(std::string_view group, std::string_view key, std::string_view value) {
    if (isActive()) {
        setEntry(edited_, group, key, detail::encodeStringValue(value, utf8Values_));
    }
}

void SettingsStore::Transaction::setInt(std::string_view group, std::string_view key, std::int32_t value) {
    if (isActive()) {
        setEntry(edited_, group, key, std::to_string(value));
    }
}

void SettingsStore::Transaction::setBool(std::string_view group, std::string_view key, bool value) {
    if (isActive()) {
        setEntry(edited_, group, key, value ? "true" : "false");
    }
}

void SettingsStore::Transaction::remove(std::string_view group, std::string_view key) {
    if (isActive()) {
        removeKey(edited_, group, key);
    }
}

void SettingsStore::Transaction::removeGroup(std::string_view group) {
    if (isActive()) {
        removeGroupEntries(edited_, group);
    }
}

// Ends the transaction whatever the outcome, so a failed write cannot be retried on the same
// object and its edits are lost.
bool SettingsStore::Transaction::commit() {
    if (!isActive()) {
        return false;
    }
    // The new stamp is not passed on: the store dropped its cache when the transaction began and
    // will read the file afresh.
    std::optional<Stamp> written;
    // Equal lists need no write and count as success. The comparison includes order, so removing a
    // key and adding it again with the same value can still cause a write, as the entry moves to
    // the end.
    const bool ok =
        edited_ == loaded_ || writeFile(path_, detail::formatIniText(edited_), written, &SettingsStore::takeStamp);
    release();
    return ok;
}

}  // namespace utils
