#include "server_core/business/log_upload/log_upload_module.h"

namespace host::business::log_upload {

LogUploadModule::LogUploadModule(std::shared_ptr<UploadGate> gate) : gate_(std::move(gate)) {}

LogUploadModule::~LogUploadModule() = default;

void LogUploadModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void LogUploadModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::log_upload
