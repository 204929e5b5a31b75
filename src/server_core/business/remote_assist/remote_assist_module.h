#pragma once

// Remote assistance in orvo_server: connects the code holder to the GUI's
// settings requests, file-transfer switch and confirmation answers (IPC 21,
// 22, 32), to the backend's remote-assistance and device pushes, and to the
// session hooks (sign-in, sign-out, guest identity, room, GUI readiness,
// end of a controlled session). From device-information pushes it records
// how the controller joined and reports "event_controlled". Log tag
// "Server.RAssist".
//
// Threading: main loop only (every hook it overrides runs there).

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "server_core/business/remote_assist/remote_assist_code.h"
#include "server_core/foundation/i_business_module.h"

namespace host::business::remote_assist {

class RemoteAssistModule final : public foundation::IBusinessModule {
public:
    explicit RemoteAssistModule(std::shared_ptr<RemoteAssistCode> code);
    ~RemoteAssistModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

    std::span<const int32_t> pushMessageTypes() const override;
    bool onPushMessage(foundation::PushMessage& message) override;
    std::span<const int32_t> ipcMessageTypes() const override;
    bool onIpcMessage(const foundation::IpcMessage& message) override;

    void onLoginStateChanged(bool loggedIn, const std::string& userId, const std::string& deviceId) override;
    void onLogout() override;
    void onGuestRebuilt(const std::string& deviceId) override;
    void onRoomCreated() override {}
    void onRoomStateChanged(uint8_t ready) override;
    void onControlledSessionEnd() override;
    void onUiReadyChanged(bool ready) override;

private:
    void handleSettingsRequest(const std::string& payload);
    void handleFileTransferSwitch(const std::string& payload);
    void handleAuthorizationAnswer(const std::string& payload);
    void handlePush(const std::string& text);
    void updateParticipant(const nlohmann::json& data, bool report);

    std::shared_ptr<RemoteAssistCode> remote_assist_code_;
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::remote_assist
