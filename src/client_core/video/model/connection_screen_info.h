#pragma once

// The controlled side's screen report as the session model passes it on:
// the screens and the one it shows now.

#include <cstdint>
#include <string>
#include <vector>

#include "shared/streaming/screen_source.h"

struct ConnectionScreenInfo {
    std::vector<shared::streaming::ScreenSource> screens;
    int32_t currentScreenId = 0;
};

// Error list of an answer from the controlled side.
struct RpcErrorItem {
    int32_t code = 0;
    std::string message;
    std::string detail;
};

struct RpcErrorCode {
    int64_t requestId = 0;
    std::vector<RpcErrorItem> errors;
};

struct PrivateScreenResponse {
    int32_t errorCode = 0;
    int32_t currentType = -1;
    int32_t requestedType = -1;
    int64_t requestId = 0;
};
