// Sign-in, configuration, release and upload replies through their readers,
// and the data of relayed calls. The first byte picks the reader and, in its
// high bits, the reply's HTTP status (200 or 500) and whether it carries a
// timestamp header; the rest is the reply body:
//   0  sign-in, token-check and guest replies (the reply pipeline with each
//      "data" reader): a reply that failed never has code 0;
//   1  the user-info reply: read only after a head of code 0 and HTTP 200,
//      a reply it refuses has code -1;
//   2  versioned configuration: each item with status 0 is the fresh copy
//      saved, its data compact JSON text that writes back the same; other
//      items take the cached copy;
//   3  release information: a release read has its default update type;
//   4  the upload token and the file-picker answer: never raise, a
//      refused answer keeps the body;
//   5  a relayed call's data: an object that reads writes back the same.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/business/business_api/config_cache.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_config_replies.h"
#include "shared/business/business_api/zrb_login_replies.h"
#include "shared/business/business_api/zrb_upload_replies.h"
#include "utils/log/log.h"
#include "utils/log/log_registry.h"
#include "utils/string/json_utils.h"

namespace {

using namespace shared::business_api;

ReplySteps loginSteps() {
    ReplySteps steps;
    steps.family = ReplyFamily::Login;
    steps.operation = "fuzz";
    steps.guard = DataGuard::AnyDataObject;
    return steps;
}

template <typename Record, typename Reader>
void readSignIn(const ZrbHttpResponse& reply, Reader reader) {
    Record record;
    if (!parseReply(reply, record, loginSteps(), reader) && record.code != -1) __builtin_trap();
}

void readSignInReplies(const ZrbHttpResponse& reply) {
    readSignIn<LoginResponse>(reply, readLoginData);
    readSignIn<CheckTokenResponse>(reply, readTokenCheckData);
    readSignIn<CreateGuestResponse>(reply, readGuestData);
}

void readUserInfo(const ZrbHttpResponse& reply) {
    GetUserInfoResponse record;
    ReplySteps steps = loginSteps();
    steps.guard = DataGuard::Never;
    if (!parseReply(reply, record, steps, [](const nlohmann::json&, GetUserInfoResponse&) {})) return;
    if (record.code != 0 || record.http_code != 200) return;
    if (!readUserInfoReply(reply, record) && record.code != -1) __builtin_trap();
}

void readConfigures(const ZrbHttpResponse& reply) {
    const nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
    const auto data = body.is_object() ? body.find("data") : body.end();
    if (!body.is_object() || data == body.end() || !data->is_object()) return;
    std::map<std::string, std::string> cached;
    std::set<std::string> requested;
    for (const auto& item : data->items()) {
        cached[item.key()] = "{\"cached\":true}";
        requested.insert(item.key());
    }
    QueryConfigureWidthVersionResponse record;
    std::map<std::string, ConfigCacheEntry> fresh;
    try {
        readConfigureVersions(*data, requested, cached, record, fresh);
    } catch (const std::exception&) {
        return;
    }
    for (const auto& [name, item] : record.configures) {
        const auto saved = fresh.find(name);
        if (item.status != 0) {
            if (saved != fresh.end() || item.data != cached.at(name)) __builtin_trap();
            continue;
        }
        if (saved == fresh.end() || saved->second.data != item.data || saved->second.version != item.version) {
            __builtin_trap();
        }
        if (item.data.empty()) continue;
        const nlohmann::json parsed = nlohmann::json::parse(item.data, nullptr, false);
        if (parsed.is_discarded() || utils::json::dump(parsed) != item.data) __builtin_trap();
    }
    if (fresh.size() > record.configures.size()) __builtin_trap();
}

void readRelease(const ZrbHttpResponse& reply) {
    GetUpgradeInfoResponse record;
    ReplySteps steps;
    const bool ok = parseReply(reply, record, steps, [](const nlohmann::json& data, GetUpgradeInfoResponse& out) {
        if (utils::json::contains(data, "url")) readUpgradeInfo(data, out);
    });
    if (!ok && record.code != -1) __builtin_trap();
    if (ok && !record.url.empty() && record.update_type.empty()) __builtin_trap();
}

void readUploads(const ZrbHttpResponse& reply) {
    for (const bool withMaxSize : {false, true}) {
        const GetUploadFileTokenResponse token = readUploadTokenReply(reply, withMaxSize);
        if (!token.token.empty() && token.http_code != 200) __builtin_trap();
    }
    const UploadToFilepickerResponse answer = readFilepickerReply(reply);
    if (answer.status != reply.status && answer.status != -1) __builtin_trap();
    if (answer.status == 200 ? !answer.rawBody.empty() : answer.rawBody != reply.body) __builtin_trap();
}

void readRelayedData(const std::string& text) {
    nlohmann::json object;
    std::string error;
    if (!utils::json::parseObject(text, object, error)) {
        if (error.empty()) __builtin_trap();
        return;
    }
    std::string written;
    // Text with invalid UTF-8 is written with replacement characters; the
    // round trip holds for what writes strictly.
    if (!utils::json::tryDump(object, written, error)) return;
    nlohmann::json again;
    if (!utils::json::parseObject(written, again, error) || again != object) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    [[maybe_unused]] static const bool quiet = (utils::setLogLevel(utils::kLogOff), true);
    if (size == 0) return 0;
    ZrbHttpResponse reply;
    reply.status = (data[0] & 0x80) != 0 ? 500 : 200;
    if ((data[0] & 0x40) != 0) reply.headers.emplace_back("X-Param-TS", "1700000000");
    reply.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch ((data[0] & 0x3f) % 6) {
        case 0:
            readSignInReplies(reply);
            break;
        case 1:
            readUserInfo(reply);
            break;
        case 2:
            readConfigures(reply);
            break;
        case 3:
            readRelease(reply);
            break;
        case 4:
            readUploads(reply);
            break;
        default:
            readRelayedData(reply.body);
            break;
    }
    return 0;
}
