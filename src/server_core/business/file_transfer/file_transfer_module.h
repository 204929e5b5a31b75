#pragma once

// File transfer between the controller and this machine.
//
// Threading: main loop.

#include "server_core/foundation/i_business_module.h"

namespace shared::feature_flags {
class FeatureHelper;
}

namespace host::business::file_transfer {

class FileTransferModule final : public foundation::IBusinessModule {
public:
    // The helper holds the current connection's peer feature flags; not owned.
    explicit FileTransferModule(shared::feature_flags::FeatureHelper* featureHelper);
    ~FileTransferModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    shared::feature_flags::FeatureHelper* featureHelper_;
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::file_transfer
