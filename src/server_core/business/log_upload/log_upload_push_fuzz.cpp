// Push texts of any shape through the log-upload module's push handler,
// with uploads that end at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "server_core/business/log_upload/log_upload_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::business::log_upload::LogUploadModule module(
        std::make_shared<host::business::log_upload::UploadGate>(),
        [](const shared::log_upload::Request&, std::function<void()> done) { done(); });
    foundation::PushMessage push{0, std::string(reinterpret_cast<const char*>(data), size), true};
    module.onPushMessage(push);
    return 0;
}
