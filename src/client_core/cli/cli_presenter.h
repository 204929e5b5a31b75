#pragma once

// Answers the requests the command-line tool sends to the running client
// ("cmd:" lines, routed by cli_command_dispatch): version and echo, the
// user's devices and their connections, remote assistance, the signed-in
// user and the installation's status. Every answer goes through ICliView:
// failures the presenter detects travel as a successful answer holding
// {"error":{"code":N,"message":...}}. Answers that wait for a result (user
// data, remote-assistance settings) are pending under their request id for
// at most 15 s; a cancelled request is never answered.
//
// Threading: main thread only; posted work and the settings listener hold
// the presenter's lifetime token and are dropped after shutdown.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <map>
#include <unordered_map>

#include "client_core/cli/cli_context.h"
#include "client_core/cli/cli_view.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::cli {

enum class AssistSettingOperation : int32_t { QueryAssistId = 0, ResetCode = 1, SetCustomCode = 2, SetAllowed = 3 };

// A remote-assistance setting request waiting for the settings update that
// shows it done.
struct PendingAssistSetting {
    AssistSettingOperation requestedOperation = AssistSettingOperation::QueryAssistId;
    // The settings when the request came, else the first update after it.
    std::optional<CliAssistSettings> snapshot;
    std::optional<std::string> customCode;
    std::optional<bool> allow;
};

class CliPresenter {
public:
    enum class UserRequestKind : int32_t { Info = 0, Wallet = 1 };

    static constexpr uint32_t kPendingTimeoutMs = 15000;

    CliPresenter(ICliView& view, std::unique_ptr<ICliContext> context);
    // The client's own context, with its login model.
    CliPresenter(ICliView& view, LoginModel* loginModel);
    ~CliPresenter();
    CliPresenter(const CliPresenter&) = delete;
    CliPresenter& operator=(const CliPresenter&) = delete;

    void shutdown();
    void cancelRequest(uint64_t requestId);
    bool isActive() const { return !shutDown_; }

    void handleGetVersion(uint64_t requestId);
    void handleEcho(uint64_t requestId, const std::string& message);
    void handleStatus(uint64_t requestId);
    void handleUserInfo(uint64_t requestId);
    void handleUserWallet(uint64_t requestId);
    void handleDeviceList(uint64_t requestId);
    void handleDeviceInfo(uint64_t requestId, const std::string& deviceId);
    void handleDeviceConnect(uint64_t requestId, const std::string& deviceId);
    void handleDeviceDisconnect(uint64_t requestId, const std::optional<std::string>& deviceId);
    void handleDeviceStatus(uint64_t requestId);
    void handleTerminalDevices(uint64_t requestId);
    void handleAssistId(uint64_t requestId);
    void handleAssistResetCode(uint64_t requestId);
    void handleAssistSetCode(uint64_t requestId, const std::string& code);
    void handleAssistAllow(uint64_t requestId, bool allow);
    void handleAssistStart(uint64_t requestId, const std::string& assistId, const std::string& code);
    void handleAssistStatus(uint64_t requestId, const std::optional<std::string>& assistId);

private:
    bool isUserLoggedIn() const;
    bool hasDeviceList() const;
    bool deviceDataReady() const;
    void sendSuccess(uint64_t requestId, const std::string& payload);
    void sendErrorResponse(uint64_t requestId, const std::string& text);
    void sendErrorObject(uint64_t requestId, int32_t code, const std::string& message);
    void postDelayed(uint32_t delayMs, std::function<void()> task);

    void requestUserData(uint64_t requestId, UserRequestKind kind);
    void completeUserData(uint64_t requestId, const CliUserInfoReply& reply);

    bool assistPreconditions(uint64_t requestId);
    PendingAssistSetting& requestAssistSetting(uint64_t requestId, AssistSettingOperation operation,
                                               std::optional<CliAssistSettings> snapshot);
    void dispatchAssistSetting(uint64_t requestId);
    void applyAssistSettings(const CliAssistSettings& settings);
    void completeAssistSetting(uint64_t requestId, const CliAssistSettings& settings);

    ICliView& view_;
    std::unique_ptr<ICliContext> context_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> lifetime_;
    bool shutDown_ = false;
    bool assistSubscribed_ = false;
    std::unordered_map<uint64_t, UserRequestKind> userRequests_;
    // Ordered by request id: table order is the order requests came in.
    std::map<uint64_t, PendingAssistSetting> assistRequests_;
};

}  // namespace client_core::cli
