#include "server_core/business/video/video_module.h"

namespace host::business::video {

VideoModule::VideoModule(foundation::BusinessContext&, foundation::BusinessModules& modules,
                         std::shared_ptr<AutoLockSettingManager> autoLock,
                         std::shared_ptr<session_auth::IConnectionAutoLockService> connectionAutoLock)
    : modules_(modules), autoLock_(std::move(autoLock)), connectionAutoLock_(std::move(connectionAutoLock)) {}

VideoModule::~VideoModule() = default;

void VideoModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void VideoModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::video
