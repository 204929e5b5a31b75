#pragma once

// Where the favourite-devices page and its presenter meet: the view the
// presenter drives (the page implements it) and the records that cross it.
//
// Threading: every operation is called on the GUI thread; the records are
// values.

#include <cstdint>
#include <string>
#include <vector>

namespace client_core::favorite_device {

// One favourite; also the page's input when adding or editing one.
struct FavoriteDeviceItem {
    std::string assistId;
    std::string code;  // the saved access code, may be empty
    std::wstring name;
};

struct FavoriteDeviceViewState {
    static constexpr int32_t kEmptyHeight = 320;
    static constexpr int32_t kItemHeight = 60;

    bool empty = true;
    int32_t contentHeight = kEmptyHeight;
    std::vector<FavoriteDeviceItem> items;
};

struct FavoriteOperationResult {
    bool ok = false;
    bool deviceNotFound = false;
};

struct FavoritePasswordPrompt {
    std::string assistId;
    bool showPasswordError = false;
};

struct FavoriteRemoteAssistError {
    std::string assistId;
    std::wstring message;
    int32_t errorType = 0;  // 1 wrong id or not allowed, 2 the host declined, 0 any other failure
};

struct FavoritePasswordInput {
    std::string assistId;
    std::string password;
};

class IFavoriteDeviceView {
public:
    virtual ~IFavoriteDeviceView() = default;

    virtual void render(const FavoriteDeviceViewState& state) = 0;
    virtual void showAddFavoriteDeviceLoginRequired() = 0;
    // The dialog answers with onAddDeviceConfirm.
    virtual void showAddFavoriteDevice() = 0;
    // An add, edit or delete finished: the add dialog closes on success.
    virtual void showFavoriteOperationFinished(const FavoriteOperationResult& result) = 0;
    virtual void showFavoriteOperationRejected() = 0;
    virtual void showFavoriteRemoteAssistStarted(const std::string& assistId) = 0;
    virtual void showFavoriteRemoteAssistFinished(const std::string& assistId) = 0;
    // Replaces an open prompt; answers with onRecvInputedText or onCancelInputPassword.
    virtual void showFavoriteRemoteAssistPasswordInput(const FavoritePasswordPrompt& prompt) = 0;
    virtual void showFavoriteRemoteAssistPasswordError() = 0;
    virtual void closeFavoriteRemoteAssistPasswordInput() = 0;
    // Its cancel answers with onCancelRemoteControl.
    virtual void showFavoriteRemoteAssistWaiting(const std::string& assistId) = 0;
    // Closes the password prompt and the waiting box.
    virtual void closeFavoriteRemoteAssistBoxes() = 0;
    // Closing it answers with onErrorFrameClose.
    virtual void showFavoriteRemoteAssistError(const FavoriteRemoteAssistError& error) = 0;
};

}  // namespace client_core::favorite_device
