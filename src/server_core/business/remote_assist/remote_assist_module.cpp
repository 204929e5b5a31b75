#include "server_core/business/remote_assist/remote_assist_module.h"

namespace host::business::remote_assist {

RemoteAssistModule::RemoteAssistModule(std::shared_ptr<RemoteAssistCode> code) : code_(std::move(code)) {}

RemoteAssistModule::~RemoteAssistModule() = default;

void RemoteAssistModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void RemoteAssistModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::remote_assist
