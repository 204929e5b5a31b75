// Feeds outside input to the parsers of local answers and files: the
// SERVER_IPC answer, machine storage frames, proxy_config.ini text and the
// business reply envelope. None may crash or throw past its border.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_http_request.h"
#include "shared/business/business_state/machine_file_rules.h"
#include "shared/business/business_state/machine_storage.h"
#include "shared/business/business_state/server_ipc_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::optional<shared::service_control::ServerIpcTarget> target;
    std::error_code error;
    shared::service_control::parseServerIpcAnswer(input, target, error);

    if (auto payload = shared::service_control::decodeStorageFrame(input)) {
        shared::service_control::decodeStorageRequest(*payload);
        shared::service_control::decodeStorageResponse(*payload);
    }
    shared::service_control::decodeStorageRequest(input);
    shared::service_control::decodeStorageResponse(input);

    shared::business_api::NetworkProxyManager::parseProxyIni(input);
    shared::business_state::isValidMachineProxyConfigText(input);

    shared::business_api::CommonResponse record;
    try {
        shared::business_api::parseCommonResponse(shared::business_api::ZrbHttpResponse{200, input, {}}, record);
    } catch (const std::runtime_error&) {
        // Parse errors are results for the reply handlers.
    }
    return 0;
}
