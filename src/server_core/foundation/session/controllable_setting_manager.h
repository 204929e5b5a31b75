#pragma once

// Whether controllers signed in with this machine's account may control it:
// stored per user (section = user id, key "allow_same_account_control",
// "2" true, "1" false) in "user_setting.ini" of the machine data directory,
// and mirrored to the business backend.
//
// The file is root-owned and the user id comes from the backend, so a user
// id that could break the file's line structure ("]", a line break or any
// other control character) is refused: nothing is read or written for it.
//
// Threading: main loop. Backend replies are posted back to the main loop,
// bound to the manager's lifetime, before they change anything.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "utils/thread_runtime/task_runner.h"

namespace utils {
class IniSettingsFile;
}

namespace host {

struct ControllableResult {
    bool controllable = true;
    int32_t code = 0;
    std::string message;
};

class ControllableSettingManager {
public:
    explicit ControllableSettingManager(utils::thread_runtime::ITaskRunner* mainLoop);
    ~ControllableSettingManager();

    // False when the user id is refused; the value is then true and nothing
    // is stored for the user.
    bool load(const std::string& userId);
    bool controllable() const { return controllable_; }
    void saveControllable(bool controllable);
    // Uploads the value; on success stores it. The callback runs on the main loop.
    void requestSetControllable(bool controllable, std::function<void(const ControllableResult&)> callback);
    void syncToRemote();

    static bool isSafeUserSection(std::string_view userId);

private:
    struct Lifetime {};

    void saveAcceptedControllable(const std::string& requester, bool controllable);

    utils::thread_runtime::ITaskRunner* mainLoop_;
    std::shared_ptr<Lifetime> lifetime_ = std::make_shared<Lifetime>();
    bool controllable_ = true;
    std::unique_ptr<utils::IniSettingsFile> settings_;
    std::string userSection_;
};

}  // namespace host
