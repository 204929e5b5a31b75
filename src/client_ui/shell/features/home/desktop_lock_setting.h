#pragma once

// The machine-wide "lock the desktop when a remote session ends" setting:
// group "global", key "auto_lock" of "user_setting.ini", on when it reads
// 2. Anything else, an unreadable or a missing file reads as off.
//
// Threading: any thread.

#include <filesystem>

namespace client_ui::home {

bool desktopAutoLockEnabled(const std::filesystem::path& settingsFile);
// The file in this machine's data folder.
std::filesystem::path desktopLockSettingsFile();

}  // namespace client_ui::home
