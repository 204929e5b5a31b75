#pragma once

// How a business request is sent and how its reply becomes the record the
// caller's callback receives. Every request operation of the entry, the
// login part and the device part goes through sendParsedRequest (or
// sendRawRequest for replies that are not backend JSON).
//
// Rules every reply follows:
//  - the callback, when set, is called exactly once, on a thread-pool worker;
//  - a reply that does not parse (transport failure, not JSON, missing or
//    unreadable "code"/"msg", a bad member in "data") is delivered with
//    code -1, never with code 0; members read before the failure are kept;
//  - code 1120 (sign-in expired) is a failure code delivered to the
//    callback; for requests that hand it over, the entry's token-expired
//    handler is told as well (never instead), and "data" is not read.
//
// Stateless; any thread.

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/zrb_http_request.h"

namespace shared::business_api {

// Which source's log words a request uses.
enum class ReplyFamily {
    Entry,   // "business_response_parse ..."
    Device,  // "device_response_parse ..."
    Login,   // "login_response_parse ... operation=<name> ..."
};

// When "data" is read.
enum class DataGuard {
    Never,
    AnyDataObject,  // whenever "data" is an object, whatever the code
    SuccessOnly,    // only with code 0
    SuccessAnd200,  // only with code 0 and HTTP status 200
};

// What a parse failure does to the record's head.
enum class FailureMarking {
    Full,      // code -1, msg becomes the error text
    CodeOnly,  // code -1, msg stays as the common parse left it
};

// What happens with an empty callback when the reply arrives.
enum class EmptyCallback {
    Silent,            // parse (side effects run), then drop without a log
    LogAndSkip,        // log the missing-callback line, parse nothing
    SkipBeforeParse,   // drop at once, without a log
};

struct ReplySteps {
    ReplyFamily family = ReplyFamily::Entry;
    const char* operation = "";  // the login family's operation name
    DataGuard guard = DataGuard::AnyDataObject;
    FailureMarking marking = FailureMarking::Full;
    EmptyCallback emptyCallback = EmptyCallback::Silent;
    bool tokenExpiredHandOver = false;
    // Warning logged just before the hand-over (null for none).
    const char* tokenExpiredLine = nullptr;
    // Text of the parse-failure line when not the family's own ("" for none:
    // the request logs its own outcome).
    const char* failureLine = nullptr;
};

struct SendFlags {
    bool logBody = true;
    bool pluginSigning = false;
};

// A raw reply: status and body exactly as received.
struct HttpResponse {
    std::int32_t status = -1;
    std::string body;
};

// What a download may read: its schemes (libcurl's list form) and the cap on
// its body. A reply past the cap, like any failed transfer, has status -1.
struct DownloadLimits {
    std::string protocols = "https";
    std::int64_t maxBytes = utils::kDefaultMaxResponseBytes;
};

namespace reply_detail {
void logParseFailure(const ReplySteps& steps);
void logMissingCallback(const ReplySteps& steps);
void logTokenExpired(const ReplySteps& steps);
// False when the entry holds no token-expired handler.
bool tellTokenExpired();
void send(ZrbHttpRequest& request, std::function<void(const ZrbHttpResponse&)> handler, SendFlags flags);
}  // namespace reply_detail

// Parses `reply` into `record` (common parse, hand-over, typed parse,
// failure marking). True when nothing failed.
template <typename Record, typename TypedParse>
bool parseReply(const ZrbHttpResponse& reply, Record& record, const ReplySteps& steps, TypedParse&& typedParse) {
    static_assert(std::is_base_of_v<CommonResponse, Record>);
    try {
        const nlohmann::json data = parseCommonResponse(reply, record);
        if (steps.tokenExpiredHandOver && record.code == kAuthExpiredCode) {
            if (steps.tokenExpiredLine != nullptr) {
                reply_detail::logTokenExpired(steps);
            }
            if (!reply_detail::tellTokenExpired()) {
                // Nobody to hand it to: reported like a reply that could not
                // be handled, and the code still reaches the callback.
                reply_detail::logParseFailure(steps);
            }
            return true;
        }
        const bool read = data.is_object() &&
                          (steps.guard == DataGuard::AnyDataObject ||
                           (steps.guard == DataGuard::SuccessOnly && record.code == 0) ||
                           (steps.guard == DataGuard::SuccessAnd200 && record.code == 0 && record.http_code == 200));
        if (read) {
            typedParse(data, record);
        }
        return true;
    } catch (const std::exception& error) {
        reply_detail::logParseFailure(steps);
        record.code = -1;
        if (steps.marking == FailureMarking::Full) {
            record.msg = error.what();
        }
        return false;
    }
}

inline void noTypedParse(const nlohmann::json&, CommonResponse&) {}

// Sends `request` and, on the reply, parses it into a fresh Record, runs
// `afterParse(record, parsedOk)` (side effects and outcome lines) and
// delivers the record.
template <typename Record, typename TypedParse, typename AfterParse>
void sendParsedRequest(ZrbHttpRequest& request, std::function<void(const Record&)> callback, ReplySteps steps,
                       SendFlags flags, TypedParse typedParse, AfterParse afterParse) {
    reply_detail::send(
        request,
        [callback = std::move(callback), steps, typedParse = std::move(typedParse),
         afterParse = std::move(afterParse)](const ZrbHttpResponse& reply) {
            if (!callback) {
                if (steps.emptyCallback == EmptyCallback::LogAndSkip) {
                    reply_detail::logMissingCallback(steps);
                    return;
                }
                if (steps.emptyCallback == EmptyCallback::SkipBeforeParse) {
                    return;
                }
            }
            Record record;
            const bool ok = parseReply(reply, record, steps, typedParse);
            afterParse(record, ok);
            if (callback) {
                callback(record);
            }
        },
        flags);
}

template <typename Record, typename TypedParse>
void sendParsedRequest(ZrbHttpRequest& request, std::function<void(const Record&)> callback, ReplySteps steps,
                       SendFlags flags, TypedParse typedParse) {
    sendParsedRequest<Record>(request, std::move(callback), steps, flags, std::move(typedParse),
                              [](const Record&, bool) {});
}

// Status and body go to the callback unparsed (nothing when it is empty).
void sendRawRequest(ZrbHttpRequest& request, std::function<void(const HttpResponse&)> callback, SendFlags flags);

// Sends a request whose reply nobody reads.
void sendUnanswered(ZrbHttpRequest& request, SendFlags flags);

// A path pattern with each "%s" replaced, in order, by the percent-encoded
// argument, so that an id can never add path segments or a query.
std::string escapedPath(const std::string& pattern, const std::string& first);
std::string escapedPath(const std::string& pattern, const std::string& first, const std::string& second);
std::string escapedPath(const std::string& pattern, const std::string& first, const std::string& second,
                        const std::string& third);

// A JSON body with the content type "application/json".
void setJsonBody(ZrbHttpRequest& request, const nlohmann::json& body);

// Identity headers, then login headers.
void appendIdentityAndLogin(ZrbHttpRequest& request);

// A required member of `object`; raises the field error ("is missing").
const nlohmann::json& requireField(const nlohmann::json& object, const char* key);
// A required member of `object`, read as lenient text; raises the field error.
std::string requireStringField(const nlohmann::json& object, const char* key);
// Required members read leniently as a flag or a number. A member given as
// null is refused like a missing one, never read as false or 0.
bool requireBoolField(const nlohmann::json& object, const char* key);
std::int32_t requireInt32Field(const nlohmann::json& object, const char* key);
std::uint64_t requireUint64Field(const nlohmann::json& object, const char* key);

// The platform codes the backend may send; anything else becomes 0.
std::int32_t filterPlatform(std::int32_t platform);

}  // namespace shared::business_api
