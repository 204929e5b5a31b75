#pragma once

// The GUI client's entry point for log uploads. By trigger it uploads this
// machine's logs itself and/or tells the backend about the log collection;
// results are only logged (tag "Client.Log").
//
// Threading: requestUpload and stop are called from one thread (the model's
// owner). The continue checks it hands to running uploads may be asked on
// any thread and turn false for good once the model stops.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace utils::thread_runtime {
class WeakCallbackSource;
}

namespace client_core::diagnostics {

enum class ClientLogUploadTrigger : std::int32_t { Local = 0, ServerPush = 1, Feedback = 2 };

struct ClientLogUploadRequest {
    std::string collect_id;
    std::string user_device_id;
    std::string device_id;
    ClientLogUploadTrigger trigger = ClientLogUploadTrigger::Local;
};

struct ClientLogUploadModelDependencies {
    std::function<void(ClientLogUploadRequest, std::function<bool()>)> upload;
    std::function<void(const ClientLogUploadRequest&)> notify;
};

// The uploads of this system go through the business API; tests inject
// their own dependencies.
ClientLogUploadModelDependencies defaultClientLogUploadDependencies();

class IClientLogUploadModel {
public:
    virtual ~IClientLogUploadModel() = default;
    virtual void requestUpload(ClientLogUploadRequest request) = 0;
};

class ClientLogUploadModel : public IClientLogUploadModel {
public:
    ClientLogUploadModel();
    explicit ClientLogUploadModel(ClientLogUploadModelDependencies dependencies);
    ~ClientLogUploadModel() override;
    ClientLogUploadModel(const ClientLogUploadModel&) = delete;
    ClientLogUploadModel& operator=(const ClientLogUploadModel&) = delete;

    void requestUpload(ClientLogUploadRequest request) override;
    // For good: running uploads end at their next checkpoint.
    void stop();

private:
    std::shared_ptr<const ClientLogUploadModelDependencies> dependencies_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> callbackSource_;
    bool stopped_ = false;
};

// "local", "server_push", "feedback" or "unknown".
const char* triggerText(ClientLogUploadTrigger trigger);

}  // namespace client_core::diagnostics
