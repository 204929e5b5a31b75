#pragma once

// Uploads this machine's logs when the business backend asks for them.
//
// Threading: main loop.

#include <memory>

#include "server_core/business/log_upload/upload_gate.h"
#include "server_core/foundation/i_business_module.h"

namespace host::business::log_upload {

class LogUploadModule final : public foundation::IBusinessModule {
public:
    explicit LogUploadModule(std::shared_ptr<UploadGate> gate);
    ~LogUploadModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    std::shared_ptr<UploadGate> gate_;
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::log_upload
