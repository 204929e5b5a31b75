#pragma once

// The per-user saved-device code file ("saved_device_code_<user id>.ini" in
// the user's data directory): per remote-assistance device (a group named
// by its nine-digit id) the access code last used, sealed (saved_code_seal),
// and whether the device is on the recent and on the favourites list. A
// group lives only while one of its flags is true, except one that holds
// only a code until the next flag write or synchronisation.
//
// No user id, a user id that is no plain file-name component of at most
// 128 bytes, or no data directory: no file, every write does nothing and
// every read yields nothing. Ids that are not nine ASCII digits are ignored.
//
// Threading: any thread; the settings store's per-file lock serialises
// callers. Writing or reading a code asks the desktop keyring.

#include <filesystem>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace client_core::remote_assist {

enum class SavedDeviceFlag { Recent, Favorite };

bool isAssistId(const std::string& text);
std::filesystem::path savedDeviceCodeFilePath(const std::filesystem::path& dataDirectory, const std::string& userId);

std::unordered_map<std::string, std::string> readSavedCodes(const std::filesystem::path& dataDirectory,
                                                            const std::string& userId,
                                                            const std::vector<std::string>& ids);
// An empty code removes the saved one. A code that cannot be sealed (no
// keyring) is not written; a plain one held before is removed then.
void writeSavedCode(const std::filesystem::path& dataDirectory, const std::string& userId, const std::string& id,
                    const std::string& code);
void writeSavedFlag(const std::filesystem::path& dataDirectory, const std::string& userId, const std::string& id,
                    SavedDeviceFlag flag, bool value);
void writeRecentFlag(const std::filesystem::path& dataDirectory, const std::string& userId, const std::string& id,
                     bool value);
void writeFavoriteFlag(const std::filesystem::path& dataDirectory, const std::string& userId, const std::string& id,
                       bool value);
// The flag becomes true exactly for the groups of `ids`; groups left with
// neither flag are removed, and plain codes still held are sealed.
void syncSavedFlags(const std::filesystem::path& dataDirectory, const std::string& userId, SavedDeviceFlag flag,
                    const std::set<std::string>& ids);
void syncRecentFlags(const std::filesystem::path& dataDirectory, const std::string& userId,
                     const std::set<std::string>& ids);
void syncFavoriteFlags(const std::filesystem::path& dataDirectory, const std::string& userId,
                       const std::set<std::string>& ids);

}  // namespace client_core::remote_assist
