#pragma once

// The settings of the "General" settings tab: autostart, keep awake,
// automatic upgrade, remote boot, the drag-and-drop overlay, smart clipboard
// detection for remote assistance, what closing the main window does, and
// the folder for received files. Reads them from the preference stores, the
// autostart entry and the configuration store's runtime flags, writes
// changes back (a store, the autostart entry or orvo_server), and publishes
// every change. A receive folder chosen while orvo_server is not connected
// is sent when the connection comes back.
//
// Threading: created, used and destroyed on the GUI thread; the business
// replies are posted there and dropped once the model is gone. The model
// reaches the client core through ClientCore::instance() at each call.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::settings {

struct GeneralSettingsData {
    bool autoStart = false;
    bool preventSleep = false;
    bool autoUpdate = false;
    bool remoteBoot = false;
    bool dragDropOverlay = false;
    bool smartClipboard = true;
    int32_t closeOption = 0;  // 0 minimizes, 1 exits
    std::string fileReceivePath;
    bool loaded = false;
};

struct GeneralSettingsChangedEvent {
    GeneralSettingsData settings;
};

struct GeneralRemoteBootSupportFinishedEvent {
    bool enable = false;
    bool success = false;
    int32_t code = 0;
    std::string message;
};

struct GeneralAuthInfoFinishedEvent {
    bool success = false;
    bool verified = false;
};

struct RemoteBootSupport {
    bool motherboardWol = false;
    bool networkCardWol = false;
    std::string boardVendor;  // only when the board lacks wake-on-LAN
    std::string boardName;
};

class GeneralSettingsModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    GeneralSettingsModel();
    ~GeneralSettingsModel();
    GeneralSettingsModel(const GeneralSettingsModel&) = delete;
    GeneralSettingsModel& operator=(const GeneralSettingsModel&) = delete;

    utils::Signal<const GeneralSettingsChangedEvent> settingsChanged;
    utils::Signal<const GeneralRemoteBootSupportFinishedEvent> remoteBootSupportFinished;
    utils::Signal<const GeneralAuthInfoFinishedEvent> authInfoFinished;

    void load();
    const GeneralSettingsData& settings() const { return settings_; }

    // Every setter stores, then publishes (also when nothing changed).
    void setAutoStart(bool enabled);
    void setPreventSleep(bool enabled);
    void setAutoUpdate(bool enabled);
    void setCloseOption(int32_t option);
    void setFileReceivePath(const std::string& path);
    void setDragDropOverlay(bool enabled);
    void setSmartClipboard(bool enabled);
    // True when the runtime flag changed.
    bool setRemoteBoot(bool enabled);

    void setRemoteBootSupport(bool enable);
    void queryAuthInfo();
    static void checkNetworkCard();
    // `dmiRoot` holds board_vendor and board_name.
    static RemoteBootSupport remoteBootSupport(const std::filesystem::path& dmiRoot = "/sys/class/dmi/id");
    static void requestRemoteAssistRefresh();

    void publishSettings();

private:
    void loadPlatformSettings();
    void sendPendingReceivePath();

    GeneralSettingsData settings_;
    std::optional<std::string> pendingReceivePath_;
};

}  // namespace client_core::settings
