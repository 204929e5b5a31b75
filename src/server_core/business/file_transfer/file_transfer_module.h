#pragma once

// File transfer between the controller and this machine: builds the file
// access for the desktop user, the browsing handler and its task manager,
// binds their message senders to the current controller connection, feeds
// them the controller's file-transfer messages, follows the controlled
// state, and exchanges the receive directory, the remote download path and
// end-of-task results with the GUI (commands 14 and 52 in; 16, 37 and 47 out).
//
// Threading: the hooks run on the main loop; the result report and the
// senders may also run on the task manager's timer thread. `context_` is
// written only by initialize and deinitialize.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "server_core/business/file_transfer/server_ft_data_utils.h"
#include "server_core/foundation/i_business_module.h"

namespace qz_pb {
class RpcRequest;
class RpcResponse;
}  // namespace qz_pb
namespace shared::feature_flags {
class FeatureHelper;
}
namespace file_transfer {
class FileTransferFTP;
}

namespace host::business::file_transfer {

// The desktop user whose identity file operations take; empty with an error
// when there is none.
using DesktopUserResolver = std::function<std::optional<uid_t>(std::error_code&)>;

class FileTransferModule final : public foundation::IBusinessModule {
public:
    // The helper holds the current connection's peer feature flags; not
    // owned. Without a resolver the desktop session's user is asked of logind.
    explicit FileTransferModule(shared::feature_flags::FeatureHelper* featureHelper,
                                DesktopUserResolver desktopUser = {});
    ~FileTransferModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

    std::span<const int32_t> controlledStateTypes() const override;
    void onControlledStateChanged(foundation::SessionPhase phase) override;
    std::span<const int32_t> controllerMessageTypes() const override;
    bool onControllerMessage(const foundation::ControllerMessage& message) override;
    std::span<const int32_t> ipcMessageTypes() const override;
    bool onIpcMessage(const foundation::IpcMessage& message) override;

    ::file_transfer::FileTransferFTP* browsingHandler() { return ftp_.get(); }

private:
    bool sendRpcRequest(const qz_pb::RpcRequest& request, bool preferFileChannel);
    bool sendRpcResponse(const qz_pb::RpcResponse& response);
    void reportResult(const ::file_transfer::FileTransferResult& result);
    void handleReceivePath(const std::string& payload);
    void sendToGui(int32_t command, const std::string& payload);

    shared::feature_flags::FeatureHelper* peerFeatures_;
    DesktopUserResolver desktopUser_;
    foundation::BusinessContext* context_ = nullptr;
    std::unique_ptr<::file_transfer::FileTransferFTP> ftp_;
};

}  // namespace host::business::file_transfer
