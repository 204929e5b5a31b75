// The setting files the home window reads: the machine's "user_setting.ini"
// (the desktop lock after a session) and the user's "setting_<user id>.ini"
// (the sign-in reminders), with the user id naming that file. The first
// line is the user id, the rest the content of both files. A user id that
// is not one plain file-name component must never name a file outside the
// data folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "client_core/config/config_store.h"
#include "client_ui/shell/features/home/desktop_lock_setting.h"

namespace {

// A folder of its own for the whole run, removed at exit (kept alive past
// every static destructor).
const std::filesystem::path& dataHome() {
    static const std::filesystem::path* folder = [] {
        char pattern[] = "/tmp/orvo-home-settings-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        ::setenv("XDG_DATA_HOME", made, 1);
        auto* path = new std::filesystem::path(made);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dataHome(), ignored);
        });
        return path;
    }();
    return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& home = dataHome();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string userId = input.substr(0, newline);
    const std::string content = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    const std::filesystem::path machineFile = home / "user_setting.ini";
    std::ofstream(machineFile, std::ios::binary | std::ios::trunc) << content;
    (void)client_ui::home::desktopAutoLockEnabled(machineFile);

    client_core::config::ConfigStore store;
    store.setUserIdProvider([&userId] { return userId; });
    utils::SettingsStore* file = store.guestRemindSettingsFile();
    if (file) {
        const std::filesystem::path path = file->path();
        const std::filesystem::path folder = home / "Hollin" / "orvo";
        if (path.parent_path() != folder || path.filename().string().rfind("setting_", 0) != 0) std::abort();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        file->dropCache();
    }
    client_core::config::GuestRemindPreferences reminders = store.guestRemindPreferences();
    (void)reminders.lastRemindTime();
    (void)reminders.dayRemind();
    (void)reminders.controlledRemind();
    return 0;
}
