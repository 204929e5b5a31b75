#include "server_core/business/video/video_module.h"

#include <nlohmann/json.hpp>

#include "server_core/foundation/i_runtime_context.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace host::business::video {
namespace {

constexpr const char* kTag = "Server.Display";
constexpr int32_t kIpcSetBitrateLimit = 46;
constexpr int32_t kIpcMessageTypes[] = {kIpcSetBitrateLimit};

}  // namespace

VideoModule::VideoModule(foundation::BusinessContext& context, foundation::BusinessModules& modules,
                         std::shared_ptr<AutoLockSettingManager> autoLock,
                         std::shared_ptr<session_auth::IConnectionAutoLockService> connectionAutoLock,
                         std::unique_ptr<platform::ILinuxDesktopAccess> desktopAccess)
    : modules_(modules), autoLock_(std::move(autoLock)), connectionAutoLock_(std::move(connectionAutoLock)) {
    utils::thread_runtime::ILoopRunner* mainLoop = context.runtime ? context.runtime->mainLoop() : nullptr;
    if (context.connection && context.streaming && mainLoop) {
        binding_ = std::make_unique<LinuxDesktopBinding>(*context.connection, *context.streaming, *mainLoop,
                                                         std::move(desktopAccess));
        binding_->start();
    }
}

VideoModule::~VideoModule() = default;

void VideoModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void VideoModule::deinitialize() {
    if (binding_) binding_->stop();
    context_ = nullptr;
}

}  // namespace host::business::video

namespace host::business::video {

std::span<const int32_t> VideoModule::ipcMessageTypes() const { return kIpcMessageTypes; }

bool VideoModule::onIpcMessage(const foundation::IpcMessage& message) {
    if (message.cmd != kIpcSetBitrateLimit) return false;
    nlohmann::json payload;
    std::string error;
    if (!utils::json::parseObject(message.payload, payload, error)) {
        ORVO_LOG_ERROR(kTag) << "display ipc parse failed reason=invalid_payload";
        return true;
    }
    const nlohmann::json* member = utils::json::findMember(payload, "bitrate_mbps");
    int32_t mbps = 0;
    if (!member || !utils::json::readInteger(*member, mbps, error, utils::json::ReadMode::Lenient)) {
        ORVO_LOG_ERROR(kTag) << "display ipc parse failed reason=invalid_field";
        return true;
    }
    bitrate_.update(mbps);
    ORVO_LOG_INFO(kTag) << "Received set_bitrate_limit: " << mbps << " Mbps";
    return true;
}

void VideoModule::onControllerConnectionClosed(int32_t handle) {
    if (handle == 0 || !context_ || !binding_) return;
    binding_->onControllerConnectionClosed(handle);
}

}  // namespace host::business::video
