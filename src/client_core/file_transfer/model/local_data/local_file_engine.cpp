#include "client_core/file_transfer/model/local_data/local_file_engine.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <typeinfo>

#include "client_core/main/client_core.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/path_utils.h"
#include "utils/system/process_utils.h"

namespace file_transfer {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "Client.Transfer";
constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

struct UserDirRow {
    const char* key;
    const wchar_t* displayName;
    const wchar_t* iconType;
};

constexpr UserDirRow kUserDirs[] = {
    {"XDG_DOCUMENTS_DIR", L"Documents", L"document"}, {"XDG_DESKTOP_DIR", L"Desktop", L"desktop"},
    {"XDG_PICTURES_DIR", L"Pictures", L"picture"},    {"XDG_VIDEOS_DIR", L"Videos", L"video"},
    {"XDG_MUSIC_DIR", L"Music", L"music"},            {"XDG_DOWNLOAD_DIR", L"Downloads", L"download"},
};

bool toWide(const fs::path& path, std::wstring& out) {
    std::string text;
    if (!utils::pathToUtf8(path, text)) return false;
    return utils::string::utf8ToWide(text, out);
}

FileItem makeFileItem(std::wstring displayName, std::wstring path, std::int32_t type, std::wstring iconType,
                      std::uint64_t modified, std::uint64_t size) {
    FileItem item;
    item.displayName = std::move(displayName);
    item.filePath = std::move(path);
    item.fileType = type;
    item.iconType = std::move(iconType);
    item.typeName = fileTypeName(item.fileType, item.iconType);
    item.modifiedTimestamp = modified;
    item.fileSize = size;
    return item;
}

FileAccessResult makeAccessResult(const std::wstring& path, std::int32_t code) {
    FileAccessResult result;
    result.path = path;
    result.code = code;
    return result;
}

std::wstring joinChildPath(const std::wstring& parent, const std::wstring& name) {
    if (parent.empty()) return name;
    return parent.back() == L'/' ? parent + name : parent + L"/" + name;
}

fs::path homePath() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
    return {};
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::int32_t entryType(const fs::directory_entry& entry) {
    std::error_code error;
    fs::file_type type = entry.symlink_status(error).type();
    if (error) return static_cast<std::int32_t>(FileItemType::File);
    if (type == fs::file_type::symlink) {
        fs::path target = fs::read_symlink(entry.path(), error);
        if (error) return static_cast<std::int32_t>(FileItemType::FileLink);
        if (target.is_relative()) target = entry.path().parent_path() / target;
        const bool directory = fs::is_directory(target, error);
        return directory && !error ? static_cast<std::int32_t>(FileItemType::DirectoryLink)
                                   : static_cast<std::int32_t>(FileItemType::FileLink);
    }
    return type == fs::file_type::directory ? static_cast<std::int32_t>(FileItemType::Directory)
                                            : static_cast<std::int32_t>(FileItemType::File);
}

std::wstring extensionOf(const std::wstring& name) {
    const auto dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0) return {};
    return name.substr(dot);
}

std::string printable(const char* what) {
    std::string text(what == nullptr ? "" : what);
    if (text.size() > 1024) text.resize(1024);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return text;
}

}  // namespace

std::optional<std::string> parseUserDirValue(const std::string& value, const std::string& home) {
    if (value.empty() || value.front() != '"') return std::nullopt;
    std::string path;
    std::size_t i = 1;
    if (i < value.size() && value[i] == '$') {
        std::size_t tokenEnd = 0;
        if (value.compare(i, 5, "$HOME") == 0) tokenEnd = i + 5;
        if (value.compare(i, 7, "${HOME}") == 0) tokenEnd = i + 7;
        if (tokenEnd == 0 || tokenEnd >= value.size() || (value[tokenEnd] != '/' && value[tokenEnd] != '"')) {
            return std::nullopt;
        }
        path = home;
        i = tokenEnd;
    }
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\0' || c == '`' || c == '$') return std::nullopt;
        if (c == '\\') {
            if (i + 1 >= value.size()) return std::nullopt;
            const char next = value[i + 1];
            if (next == '"' || next == '$' || next == '\\' || next == '`') {
                path += next;
            } else {
                path += c;
                path += next;
            }
            ++i;
            continue;
        }
        if (c == '"') {
            // After the closing quote: blanks, then optionally a comment
            // that at least one blank separates from the quote.
            std::size_t j = i + 1;
            while (j < value.size() && (isBlank(value[j]) || value[j] == '\r')) ++j;
            if (j < value.size() && (value[j] != '#' || j == i + 1)) return std::nullopt;
            if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
            return path;
        }
        path += c;
    }
    return std::nullopt;
}

std::vector<FileItem> localQuickAccessItems() {
    std::vector<FileItem> items;
    items.push_back(makeFileItem(L"/", L"/", 0, L"disk", 0, 0));
    const fs::path home = homePath();
    if (!home.has_root_directory()) return items;
    int skipped = 0;
    std::wstring homeName;
    std::wstring homeText;
    // A home path ending in '/' has no last component: no entry for it.
    if (toWide(home.filename(), homeName) && toWide(home, homeText)) {
        items.push_back(makeFileItem(homeName, homeText, 0, L"", 0, 0));
    } else {
        skipped = 1;
    }
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const fs::path config =
        configHome != nullptr && fs::path(configHome).is_absolute() ? fs::path(configHome) : home / ".config";
    std::ifstream file(config / "user-dirs.dirs", std::ios::binary);
    std::string line;
    while (file && std::getline(file, line)) {
        std::size_t start = 0;
        while (start < line.size() && isBlank(line[start])) ++start;
        if (start == line.size()) continue;
        for (const UserDirRow& row : kUserDirs) {
            const std::string key = std::string(row.key) + "=";
            if (line.compare(start, key.size(), key) != 0) continue;
            const auto value = parseUserDirValue(line.substr(start + key.size()), home.native());
            if (!value) {
                ORVO_LOG_WARN(kTag) << "local_xdg_directory result=ignored reason=invalid_value key=" << row.key;
                break;
            }
            std::error_code error;
            if (fs::path(*value) == home || !fs::is_directory(*value, error)) break;
            std::wstring text;
            if (!toWide(*value, text)) {
                ++skipped;
                break;
            }
            items.push_back(makeFileItem(row.displayName, text, 0, row.iconType, 0, 0));
            break;
        }
    }
    if (skipped != 0) {
        ORVO_LOG_WARN(kTag) << "local_quick_access result=partial reason=invalid_path_encoding skipped_count="
                            << skipped;
    }
    return items;
}

std::vector<FileItem> readLocalFolder(const fs::path& folder) {
    std::vector<FileItem> items;
    int skipped = 0;
    try {
        std::error_code error;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        if (error) return items;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) break;
            const fs::directory_entry& entry = *it;
            std::wstring name;
            std::wstring full;
            if (!toWide(entry.path().filename(), name) || !toWide(entry.path(), full)) {
                ++skipped;
                continue;
            }
            if (name == L"." || name == L"..") continue;
            const std::int32_t type = entryType(entry);
            std::uint64_t size = 0;
            std::wstring icon;
            if (type == static_cast<std::int32_t>(FileItemType::File) ||
                type == static_cast<std::int32_t>(FileItemType::FileLink)) {
                std::error_code sizeError;
                size = fs::is_regular_file(entry.path(), sizeError) && !sizeError
                           ? static_cast<std::uint64_t>(fs::file_size(entry.path(), sizeError))
                           : kUnknownSize;
                if (sizeError) size = kUnknownSize;
                icon = extensionOf(name);
            }
            items.push_back(makeFileItem(name, full, type, icon,
                                         static_cast<std::uint64_t>(utils::fileModificationTime(entry.path())), size));
        }
    } catch (const fs::filesystem_error& failure) {
        ORVO_LOG_ERROR(kTag) << "read_folder_items result=failed reason=filesystem_exception code="
                             << failure.code().value() << " category=" << failure.code().category().name()
                             << " items_read=" << items.size() << " what=" << printable(failure.what());
    } catch (const std::exception& failure) {
        ORVO_LOG_ERROR(kTag) << "read_folder_items result=failed reason=std_exception type=" << typeid(failure).name()
                             << " items_read=" << items.size() << " what=" << printable(failure.what());
    } catch (...) {
        ORVO_LOG_ERROR(kTag) << "read_folder_items result=failed reason=unknown_exception items_read=" << items.size();
    }
    if (skipped != 0) {
        ORVO_LOG_WARN(kTag) << "local_directory_read result=partial reason=invalid_path_encoding skipped_count="
                            << skipped;
    }
    return items;
}

LocalFileEngine::LocalFileEngine(MainThreadPoster poster) : poster_(std::move(poster)) {
    if (!poster_) {
        poster_ = [](std::function<void()> work) {
            if (auto* core = client_core::ClientCore::instance()) core->postMainThreadTask(std::move(work));
        };
    }
}

LocalFileEngine::~LocalFileEngine() { invalidateWeakCallbacks(); }

void LocalFileEngine::post(std::function<void()> work) { poster_(weakCallback(std::move(work))); }

void LocalFileEngine::getQuickAccessItems(const FileAccessCallback& callback) {
    post([callback] {
        FileAccessResult result = makeAccessResult(L":/", kCallbackSuccess);
        result.items.push_back(makeFileItem(L"my_computer", L":/", 0, L"my_computer", 0, 0));
        for (FileItem& item : localQuickAccessItems()) result.items.push_back(std::move(item));
        callback(result);
    });
}

void LocalFileEngine::getFolders(const std::wstring& path, const FileAccessCallback& callback) {
    post([path, callback] {
        FileAccessResult result = makeAccessResult(path, kCallbackSuccess);
        result.items = path == L":/" ? localQuickAccessItems() : readLocalFolder(utils::pathFromWide(path));
        callback(result);
    });
}

void LocalFileEngine::createDirectory(const std::wstring& parentPath, const std::wstring& name,
                                      const FileAccessCallback& callback) {
    post([parentPath, name, callback] {
        const std::wstring base = name.empty() ? L"New Folder" : name;
        std::wstring candidate = joinChildPath(parentPath, base);
        const auto taken = [](const std::wstring& path) {
            std::error_code error;
            return fs::exists(utils::pathFromWide(path), error) && !error;
        };
        if (taken(candidate)) {
            bool found = false;
            for (int n = 1; n <= 99 && !found; ++n) {
                const std::wstring next = joinChildPath(parentPath, base + L" (" + std::to_wstring(n) + L")");
                if (!taken(next)) {
                    candidate = next;
                    found = true;
                }
            }
            if (!found) candidate = joinChildPath(parentPath, utils::generateUuid());
        }
        const fs::path target = utils::pathFromWide(candidate);
        std::error_code error;
        const bool created = !target.empty() && fs::create_directory(target, error) && !error;
        callback(makeAccessResult(candidate, created ? kCallbackSuccess : kCallbackCreateFailed));
    });
}

void LocalFileEngine::deleteFile(const std::wstring& path, bool isDirectory, const FileAccessCallback& callback) {
    post([path, isDirectory, callback] {
        const fs::path target = utils::pathFromWide(path);
        std::error_code error;
        bool removed = false;
        if (!target.empty()) {
            removed = isDirectory ? fs::remove_all(target, error) > 0 : fs::remove(target, error);
        }
        callback(makeAccessResult(path, removed && !error ? kCallbackSuccess : kCallbackDeleteFailed));
    });
}

void LocalFileEngine::renameFile(const std::wstring& path, const std::wstring& newPath,
                                 const FileAccessCallback& callback) {
    post([path, newPath, callback] {
        const fs::path from = utils::pathFromWide(path);
        const fs::path to = utils::pathFromWide(newPath);
        std::error_code error;
        if (from.empty() || to.empty()) {
            error = std::make_error_code(std::errc::invalid_argument);
        } else if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
            // A name taken since the listing was read keeps its file.
            error = std::error_code(errno, std::generic_category());
        }
        callback(makeAccessResult(newPath, error ? kCallbackRenameFailed : kCallbackSuccess));
    });
}

}  // namespace file_transfer
