#include "server_core/business/upgrade/upgrade_module.h"

namespace host::business::upgrade {

UpgradeModule::UpgradeModule(foundation::IIpcSender* sender, foundation::IIpcClientState* clientState,
                             std::function<void()> hook, bool followUp)
    : sender_(sender), clientState_(clientState), hook_(std::move(hook)), followUp_(followUp) {}

UpgradeModule::~UpgradeModule() = default;

void UpgradeModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void UpgradeModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::upgrade
