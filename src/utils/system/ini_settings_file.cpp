/*
 * Gives access to single keys of an INI file, with each call doing a complete cycle of its own. A
 * call checks its arguments, takes the lock, parses the file through the locked descriptor, works
 * on the parsed copy and, if something changed, saves it before the lock is released. Readers take
 * the shared mode and writers the exclusive one, which they hold from the read to the rename so
 * that no other locked writer's change is lost in between. Quoting on the way in and unquoting on
 * the way out mirror each other.
 */
#include "utils/system/ini_settings_file.h"

#include "utils/string/string_utils.h"
#include "utils/system/ini_document.h"
#include "utils/system/scoped_file_lock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

namespace utils {
namespace {

constexpr int kShared = 0;
constexpr int kExclusive = 1;
constexpr int kOpenReadOnly = 0;
constexpr int kOpenReadWrite = 1;
constexpr int kOpenCreate = 2;
constexpr std::size_t kMaxUtf16Units = 65535;

// True only when the path is known not to exist (a status error is not).
bool isMissing(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found;
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The INI library writes names and values verbatim, so a line break in a
// value would let whoever supplies it plant further keys or sections in a
// file that root also reads; the same goes for "=" in a key and "]" in a
// section name, and for keys that would read back as a comment or header.
bool isStorableSection(std::string_view section) {
    return string::isValidUtf8Text(section) && !hasLineBreak(section) &&
           section.find(']') == std::string_view::npos;
}

bool isStorableKey(std::string_view key) {
    return string::isValidUtf8Text(key) && !hasLineBreak(key) && key.find('=') == std::string_view::npos &&
           (key.empty() || (key.front() != ';' && key.front() != '#' && key.front() != '['));
}

bool isStorableValue(std::string_view value) { return string::isValidUtf8Text(value) && !hasLineBreak(value); }

// The INI library trims blanks around a value when it reads one, and
// getValue drops a pair of enclosing quotes: a value either would change
// is written inside double quotes, so that it reads back as it was set.
std::string storedForm(std::string_view value) {
    if (value.empty()) return {};
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const bool enclosed = value.size() >= 2 && value.front() == value.back() &&
                          (value.front() == '"' || value.front() == '\'');
    // A lone quote character is not enclosed and stays bare. The value 'x' is enclosed, so it is
    // stored as "'x'": the reader then drops the outer double quotes and leaves the single ones.
    if (!blank(value.front()) && !blank(value.back()) && !enclosed) return std::string(value);
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted.append(1, '"').append(value).append(1, '"');
    return quoted;
}

// A lock plus the document read through it, for the duration of one call.
struct LockedDocument {
    // The flags given to the document are UTF-8 on, repeated keys off and multi-line values off.
    // The lock is declared before the document and therefore outlives it.
    LockedDocument(const std::filesystem::path& path, int exclusive, int openMode)
        : lock(path, exclusive, openMode), document(true, false, false) {}

    bool open() { return lock.lock() && loadIniFromDescriptor(lock.fd(), document); }
    bool save() { return writeIniAtomically(lock.fd(), lock.directoryFd(), fileName, document); }

    ScopedFileLock lock;
    IniDocument document;
    // The name to replace, relative to the lock's directory descriptor. Callers that save must set
    // it first; readers leave it empty.
    std::string fileName;
};

// The entries point into the document's own storage, so they are copied while it is still alive.
// One name that is not valid text empties the whole result instead of being skipped.
std::vector<std::string> copyNames(const IniDocument::TNamesDepend& names) {
    std::vector<std::string> result;
    result.reserve(names.size());
    for (const auto& entry : names) {
        if (!string::isValidUtf8Text(entry.pItem)) {
            return {};
        }
        result.emplace_back(entry.pItem);
    }
    return result;
}

}  // namespace

namespace string {
bool isValidUtf8Text(std::string_view text) {
    return text.find('\0') == std::string_view::npos && isValidUtf8(text);
}
}  // namespace string

namespace detail {

std::string_view stripMatchingQuotes(std::string_view value) {
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'')) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::optional<std::string> limitToUtf16Units(std::string_view value) {
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so a text this short in bytes cannot
    // exceed the limit and needs no decoding.
    if (value.size() <= kMaxUtf16Units) {
        return std::string(value);
    }
    std::wstring codePoints;
    if (!string::utf8ToWide(value, codePoints)) {
        return std::nullopt;
    }
    std::size_t units = 0;
    for (std::size_t i = 0; i < codePoints.size(); ++i) {
        // Each wide character is one code point here, and those above 0xFFFF need a surrogate
        // pair.
        units += static_cast<std::uint32_t>(codePoints[i]) > 0xFFFF ? 2 : 1;
        // The count can only jump over the limit when a pair starts at 65534 units and takes it to
        // 65536. A cut would split that pair, so there is no result.
        if (units > kMaxUtf16Units) {
            return std::nullopt;
        }
        if (units == kMaxUtf16Units && i + 1 < codePoints.size()) {
            std::string cut;
            if (!string::wideToUtf8(std::wstring_view(codePoints).substr(0, i + 1), cut)) {
                return std::nullopt;
            }
            return cut;
        }
    }
    // Reached when the text is long in bytes but not in units: 65533 ASCII letters and two
    // two-byte characters make 65537 bytes but 65535 units.
    return std::string(value);
}

}  // namespace detail

IniSettingsFile::IniSettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

std::optional<std::string> IniSettingsFile::getValue(std::string_view section, std::string_view key) const {
    if (path_.empty() || !string::isValidUtf8Text(section) || !string::isValidUtf8Text(key)) {
        return std::nullopt;
    }
    LockedDocument locked(path_, kShared, kOpenReadOnly);
    if (!locked.open()) {
        return std::nullopt;
    }
    const std::string sectionText(section);
    const std::string keyText(key);
    // The null default tells a missing key from one whose value is empty.
    const char* value = locked.document.GetValue(sectionText.c_str(), keyText.c_str(), nullptr);
    if (value == nullptr || !string::isValidUtf8Text(value)) {
        return std::nullopt;
    }
    // Quotes go first, so they do not count towards the length limit.
    return detail::limitToUtf16Units(detail::stripMatchingQuotes(value));
}

std::optional<std::int32_t> IniSettingsFile::getInt(std::string_view section, std::string_view key) const {
    const std::optional<std::string> text = getValue(section, key);
    if (!text) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(text->c_str(), &end, 10);
    // ERANGE covers numbers beyond long, and the explicit bounds cover those that fit a 64-bit
    // long but not the result, such as 3000000000. These give 0 and are not clamped.
    if (end == text->c_str() || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
        return 0;
    }
    return static_cast<std::int32_t>(number);
}

bool IniSettingsFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
    // Names and value are checked before the lock is taken, so a refused call does not create the
    // file.
    if (path_.empty() || !isStorableSection(section) || !isStorableKey(key) || !isStorableValue(value)) {
        return false;
    }
    LockedDocument locked(path_, kExclusive, kOpenCreate);
    locked.fileName = path_.filename().native();
    if (!locked.open()) {
        return false;
    }
    const std::string sectionText(section);
    const std::string keyText(key);
    const std::string valueText = storedForm(value);
    if (locked.document.SetValue(sectionText.c_str(), keyText.c_str(), valueText.c_str()) < 0) {
        return false;
    }
    return locked.save();
}

bool IniSettingsFile::setInt(std::string_view section, std::string_view key, std::int32_t value) {
    return setValue(section, key, std::to_string(value));
}

bool IniSettingsFile::removeKey(std::string_view section, std::string_view key) {
    if (path_.empty() || !string::isValidUtf8Text(section) || !string::isValidUtf8Text(key)) {
        return false;
    }
    // Checked before locking, so that removing from a file that does not exist succeeds without
    // touching the disk.
    if (isMissing(path_)) {
        return true;
    }
    LockedDocument locked(path_, kExclusive, kOpenReadWrite);
    locked.fileName = path_.filename().native();
    if (!locked.lock.lock()) {
        // The file may have vanished since the check above, which still means there is nothing to
        // remove. With the file present, a failed lock is a real failure.
        return isMissing(path_);
    }
    if (!loadIniFromDescriptor(locked.lock.fd(), locked.document)) {
        return false;
    }
    const std::string sectionText(section);
    const std::string keyText(key);
    // A false result means that no such key was found, so the rewrite is skipped. The last
    // argument keeps a section that has become empty.
    if (!locked.document.Delete(sectionText.c_str(), keyText.c_str(), false)) {
        return true;
    }
    return locked.save();
}

std::vector<std::string> IniSettingsFile::listKeys(std::string_view section) const {
    if (path_.empty() || !string::isValidUtf8Text(section)) {
        return {};
    }
    LockedDocument locked(path_, kShared, kOpenReadOnly);
    if (!locked.open()) {
        return {};
    }
    IniDocument::TNamesDepend keys;
    const std::string sectionText(section);
    if (!locked.document.GetAllKeys(sectionText.c_str(), keys)) {
        return {};
    }
    return copyNames(keys);
}

// Also false when the file cannot be read, since the list is empty then too.
bool IniSettingsFile::hasKeys(std::string_view section) const { return !listKeys(section).empty(); }

std::vector<std::string> IniSettingsFile::listSections() const {
    if (path_.empty()) {
        return {};
    }
    LockedDocument locked(path_, kShared, kOpenReadOnly);
    if (!locked.open()) {
        return {};
    }
    IniDocument::TNamesDepend sections;
    // Keys that stand before the first header belong to a section with an empty name, which is
    // listed as well.
    locked.document.GetAllSections(sections);
    return copyNames(sections);
}

}  // namespace utils
