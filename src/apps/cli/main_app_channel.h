#pragma once

// The request channel of the management commands to the running GUI
// client: one connection per request to the client's single-instance
// endpoint, one "cmd:" line out, one "resp:" answer back (the client sends
// no terminator). Blocks the calling thread; no state between calls.

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

inline constexpr const char* kMainAppEndpoint = "pn-cjsli-953X4383-0446-36IV-IM9F-3664J86X514A";
inline constexpr std::size_t kMaxRequestBytes = 65536;
inline constexpr std::uint64_t kMainAppWaitMs = 15000;

enum class MainAppRequestStatus {
    Ok = 0,
    IoFailed = 2,
    Refused = 3,
    Timeout = 5,
};

struct MainAppExchange {
    MainAppRequestStatus status = MainAppRequestStatus::IoFailed;
    std::string answer;
    bool connected = false;
};

// At most 64 KiB, no NUL, line feed or carriage return, well-formed UTF-8.
bool isValidMainAppRequest(std::string_view request);

// Sends `request` and a line feed, then reads the whole answer: until the
// client closes the connection, the answer is a complete "resp:" JSON
// payload, or no more bytes come for a short settle time, all within
// `waitMs` of the write.
MainAppExchange sendMainAppRequest(const std::string& request, std::uint64_t waitMs,
                                   const std::string& endpoint = kMainAppEndpoint);

struct ParsedAnswer {
    bool ok = false;
    std::string payload;  // when ok
    std::string error;    // otherwise
    int code = 0;         // 4 error answer or empty payload, 99 no answer
};

ParsedAnswer parseMainAppResponse(std::string_view answer);

// Whether the bytes so far are a complete answer: "resp:" with a JSON
// payload that parses whole.
bool isCompleteJsonAnswer(std::string_view answer);

}  // namespace cli
