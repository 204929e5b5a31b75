#pragma once

// The connection description a remote-assistance session starts from: the
// room to log in to and what the backend said about the controlled device.
// Made from the backend's reply to a join (by code, by confirmation, or a
// room-token refresh). Plain value.

#include <cstdint>
#include <string>

#include "client_core/connection/controller_wrapper.h"

namespace shared::business_api {
struct ConnectOtherDeviceResponse;
}

struct VideoSessionOptions {
    int32_t code = 0;
    std::wstring msg;
    RoomLoginRequest login;
    int32_t max_reconnect_delta = 0;
    int32_t publisher_platform = 1;
    bool international_connect = false;
    std::string share_id;
    std::string device_name;
    std::string publisher_version_name;
    std::string device_binding;
    std::string publisher_device_id;
    std::string control_id;
};

// Every room and peer field of the reply; the message becomes wide text
// (empty when it is not valid UTF-8).
VideoSessionOptions toVideoSessionOptions(const shared::business_api::ConnectOtherDeviceResponse& reply);
