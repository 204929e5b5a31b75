#include <cstddef>
#include <cstdint>

#include "server_core/business/log_upload/log_upload_push.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::business::log_upload::LogUploadPush out;
    host::business::log_upload::parseLogUploadPush(size, reinterpret_cast<const char*>(data), out);
    return 0;
}
