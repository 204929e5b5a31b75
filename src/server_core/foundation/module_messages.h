#pragma once

// The records handed to the business modules' message hooks. None is owned
// by a module; each is valid only during the call that receives it.

#include <cstdint>
#include <string>

namespace foundation {

// One controller envelope: `type` is the set case of the envelope's oneof;
// `data` points to the serialized qz_pb::Message, parsed once already.
struct ControllerMessage {
    int32_t type = 0;
    int32_t handle = 0;
    uint64_t size = 0;
    const uint8_t* data = nullptr;
};

// Control-channel data that is no envelope; also the record of binary-channel
// and data-channel payloads.
struct RawControlMessage {
    int32_t handle = 0;
    uint64_t size = 0;
    const uint8_t* data = nullptr;
};

using ChannelData = RawControlMessage;

// A push of the business backend. `typeCode` is the 32-bit FNV-1a hash of the
// push's "type" text; a module may clear `forwardToGui`.
struct PushMessage {
    uint32_t typeCode = 0;
    std::string text;
    bool forwardToGui = true;
};

// One GUI IPC command: `cmd` is its IpcCmd number, `payload` the JSON text.
struct IpcMessage {
    int32_t cmd = 0;
    int32_t handle = 0;
    std::string payload;
    bool flag = false;
};

struct RouteKey {
    std::string first;
    std::string second;
};

struct RouteRequest {
    std::string first;
    std::string second;
    std::string body;
};

struct RouteResponse {
    int32_t status = 404;
    std::string contentType = "text/plain";
    std::string body = "not found";
};

}  // namespace foundation
