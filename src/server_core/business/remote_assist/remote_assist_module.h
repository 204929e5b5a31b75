#pragma once

// Remote assistance: a controller joins this machine with a one-time code.
//
// Threading: main loop.

#include <memory>

#include "server_core/business/remote_assist/remote_assist_code.h"
#include "server_core/foundation/i_business_module.h"

namespace host::business::remote_assist {

class RemoteAssistModule final : public foundation::IBusinessModule {
public:
    explicit RemoteAssistModule(std::shared_ptr<RemoteAssistCode> code);
    ~RemoteAssistModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    std::shared_ptr<RemoteAssistCode> code_;
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::remote_assist
