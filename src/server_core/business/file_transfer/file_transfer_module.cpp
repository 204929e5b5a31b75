#include "server_core/business/file_transfer/file_transfer_module.h"

namespace host::business::file_transfer {

FileTransferModule::FileTransferModule(shared::feature_flags::FeatureHelper* featureHelper)
    : featureHelper_(featureHelper) {}

FileTransferModule::~FileTransferModule() = default;

void FileTransferModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void FileTransferModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::file_transfer
