#include "main_app_channel.h"

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "shared/protocols/ipc/local_socket.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace cli {
namespace {

constexpr const char* kTag = "RemoteCmd.Core";
constexpr std::uint64_t kConnectTimeoutMs = 3000;
constexpr std::uint64_t kWriteTimeoutMs = 3000;
// A client that answers in pieces sends them back to back; this long a
// silence after a non-JSON answer means it is complete.
constexpr std::uint64_t kSettleMs = 200;
// Far above any answer the client gives; more is not read, so a client
// that keeps sending costs neither memory nor a parse of all it sent.
constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

constexpr std::string_view kErrorPrefix = "resp:error:";
constexpr std::string_view kPayloadPrefix = "resp:";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

using Clock = std::chrono::steady_clock;

std::uint64_t msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

}  // namespace

bool isValidMainAppRequest(std::string_view request) {
    return request.size() <= kMaxRequestBytes && request.find_first_of(std::string_view("\0\n\r", 3)) == std::string_view::npos &&
           utils::string::isValidUtf8(request);
}

bool isCompleteJsonAnswer(std::string_view answer) {
    if (!startsWith(answer, kPayloadPrefix) || startsWith(answer, kErrorPrefix)) {
        return false;
    }
    // Asked after every read of a growing answer: the whole text is parsed
    // only once it ends as a JSON text can (an object, array, string, number
    // or literal), so an answer of many reads is not parsed again on each.
    const std::size_t last = answer.find_last_not_of(" \t\n\r");
    constexpr std::string_view kLastOfAJsonText = "}]\"0123456789el";
    if (last < kPayloadPrefix.size() || kLastOfAJsonText.find(answer[last]) == std::string_view::npos) return false;
    const std::string payload = utils::string::trimCopy(answer.substr(kPayloadPrefix.size()));
    return !payload.empty() && nlohmann::json::accept(payload);
}

MainAppExchange sendMainAppRequest(const std::string& request, std::uint64_t waitMs, const std::string& endpoint) {
    MainAppExchange exchange;
    if (!isValidMainAppRequest(request)) {
        ORVO_LOG_WARN(kTag) << "cli_ipc result=failed stage=validate reason=invalid_command";
        exchange.status = MainAppRequestStatus::Refused;
        return exchange;
    }
    std::unique_ptr<utils::LocalSocket> socket = utils::LocalSocket::create();
    if (!socket->connect(endpoint, kConnectTimeoutMs).ok()) {
        ORVO_LOG_WARN(kTag) << "cli_ipc result=failed stage=connect";
        return exchange;
    }
    exchange.connected = true;
    if (!socket->write(request + "\n", kWriteTimeoutMs).ok()) {
        ORVO_LOG_WARN(kTag) << "cli_ipc result=failed stage=write";
        return exchange;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    if (!socket->waitForReadyRead(waitMs).ok()) {
        ORVO_LOG_WARN(kTag) << "cli_ipc result=failed stage=wait reason=timeout";
        socket->close();
        exchange.status = MainAppRequestStatus::Timeout;
        return exchange;
    }
    for (;;) {
        utils::LocalSocketReadResult read = socket->readAll();
        if (read.bytes.empty() && !read.ok()) {
            if (read.status == utils::LocalSocketStatus::disconnected && !exchange.answer.empty()) {
                break;  // the client closed after its answer
            }
            ORVO_LOG_WARN(kTag) << "cli_ipc result=failed stage=read";
            socket->close();
            return exchange;
        }
        exchange.answer += read.bytes;
        if (exchange.answer.size() > kMaxAnswerBytes) {
            ORVO_LOG_WARN(kTag) << "cli_ipc result=failed stage=read reason=answer_too_long";
            exchange.answer.resize(kMaxAnswerBytes);
            break;
        }
        if (isCompleteJsonAnswer(exchange.answer)) {
            break;
        }
        const std::uint64_t left = msLeft(deadline);
        if (left == 0) {
            break;  // whatever arrived within the wait is the answer
        }
        const utils::LocalSocketResult waited = socket->waitForReadyRead(std::min(left, kSettleMs));
        if (!waited.ok()) {
            break;  // closed, or quiet for the settle time
        }
    }
    socket->close();
    exchange.status = MainAppRequestStatus::Ok;
    return exchange;
}

ParsedAnswer parseMainAppResponse(std::string_view answer) {
    ParsedAnswer parsed;
    if (startsWith(answer, kErrorPrefix)) {
        parsed.error = utils::string::trimCopy(answer.substr(kErrorPrefix.size()));
        if (parsed.error.empty()) parsed.error = "Request failed";
        parsed.code = 4;
        return parsed;
    }
    if (startsWith(answer, kPayloadPrefix)) {
        parsed.payload = utils::string::trimCopy(answer.substr(kPayloadPrefix.size()));
        if (parsed.payload.empty()) {
            parsed.error = "Empty response from main application";
            parsed.code = 4;
            return parsed;
        }
        parsed.ok = true;
        return parsed;
    }
    parsed.error = "Invalid response from main application";
    parsed.code = 99;
    return parsed;
}

}  // namespace cli
