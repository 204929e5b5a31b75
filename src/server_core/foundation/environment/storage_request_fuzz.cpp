// Arbitrary bytes through the storage service's request path after the
// socket: frame, request decoding, validity, kind context and handling with
// a key that is not loaded (every answer must be a failure).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/machine_key/protected_storage_linux.h"
#include "server_core/foundation/environment/machine_storage_runtime_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::ProtectedStorageLinux storage("/nonexistent-orvo-fuzz");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const std::string& input : {bytes, shared::service_control::encodeStorageFrame(bytes)}) {
        const auto payload = shared::service_control::decodeStorageFrame(input);
        if (!payload) continue;
        const auto request = shared::service_control::decodeStorageRequest(*payload);
        if (!request) continue;
        (void)server::storageContext(*request);
        const auto response = server::handleStorageRequest(storage, *request);
        if (response.success || !response.data.empty() || response.id != request->id) std::abort();
        if (!shared::service_control::encodeStorageResponse(response)) std::abort();
    }
    return 0;
}
