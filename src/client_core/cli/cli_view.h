#pragma once

// The answer channel of the command-line requests: the local command
// handler implements it and writes "resp:" + payload (Success) or
// "resp:error:" + payload (Error) to the requesting connection, once.

#include <cstdint>
#include <string>

namespace client_core::cli {

enum class CliResponseKind : int32_t { Success = 0, Error = 1 };

struct CliResponse {
    uint64_t requestId = 0;
    CliResponseKind kind = CliResponseKind::Success;
    std::string payload;  // UTF-8
};

class ICliView {
public:
    virtual ~ICliView() = default;
    virtual void sendResponse(const CliResponse& response) = 0;
};

}  // namespace client_core::cli
