// Feeds backend room replies of any shape to the readers of created and
// joined rooms, as the controlled side's room creation and a controller's
// join receive them. A bad member raises std::exception, which the reply
// pipeline turns into a failed reply; nothing else may escape or crash.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/business/business_api/zrb_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json reply = nlohmann::json::parse(reinterpret_cast<const char*>(data),
                                                       reinterpret_cast<const char*>(data) + size, nullptr, false);
    if (reply.is_discarded()) return 0;
    try {
        shared::business_api::RoomResponse created;
        shared::business_api::readCreatedRoom(reply, created);
    } catch (const std::exception&) {
    }
    try {
        shared::business_api::ConnectOtherDeviceResponse joined;
        shared::business_api::readJoinedRoom(reply, joined);
    } catch (const std::exception&) {
    }
    return 0;
}
