#pragma once

// Uploads this machine's logs when the business backend asks for them with
// a "trigger_upload_log" or "performer_log_end" push. Uploads run one at a
// time; while one runs, the newest further request waits and starts when
// it ends. Accepted pushes are kept from the GUI client.
//
// Threading: the hooks run on the main loop; upload completions run on the
// uploader's threads and only touch the shared gate, so the chain of
// uploads goes on after the module is gone.

#include <functional>
#include <memory>

#include "server_core/business/log_upload/upload_gate.h"
#include "server_core/foundation/i_business_module.h"

namespace host::business::log_upload {

class LogUploadModule final : public foundation::IBusinessModule {
public:
    // Starts one upload and calls the completion once when it ends.
    using Uploader = std::function<void(const shared::log_upload::Request&, std::function<void()>)>;

    explicit LogUploadModule(std::shared_ptr<UploadGate> gate);
    LogUploadModule(std::shared_ptr<UploadGate> gate, Uploader uploader);
    ~LogUploadModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;
    std::span<const int32_t> pushMessageTypes() const override;
    bool onPushMessage(foundation::PushMessage& push) override;

private:
    static void startUpload(const std::shared_ptr<UploadGate>& gate, const std::shared_ptr<const Uploader>& uploader,
                            const shared::log_upload::Request& request);

    std::shared_ptr<UploadGate> gate_;
    std::shared_ptr<const Uploader> uploader_;
};

}  // namespace host::business::log_upload
