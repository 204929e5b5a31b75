#include "server_core/business/video/video_module.h"

#include "server_core/foundation/i_runtime_context.h"

namespace host::business::video {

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
