// The "term" commands: the set-up through the GUI client, the attach of a
// remote terminal and the management of a device's terminal sessions.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "cli_console.h"
#include "cli_output.h"
#include "cli_terminal_answer.h"
#include "cli_terminal_commands.h"
#include "cli_terminal_io.h"
#include "cli_wait_setting.h"
#include "main_app_channel.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using shared::terminal::Frame;
using shared::terminal::FrameType;

constexpr const char* kTag = "RemoteCmd.Core";
// In milliseconds, and used twice in the handshake: once for connecting and once for writing the
// request line.
constexpr std::uint64_t kConnectMs = 3000;
constexpr auto kHandshakeWait = 30s;
constexpr std::size_t kMaxHandshakeText = 65537;
constexpr auto kEnvironmentWait = 20s;
constexpr auto kUnlockWait = 30s;
constexpr auto kProbeWait = 5s;
constexpr auto kOpenWait = 30s;
constexpr auto kManagementWait = 15s;
// Counts the first prompt too, whereas kMaxOpenRetries below counts the opens sent after the first
// one.
constexpr int kMaxUnlockAttempts = 3;
constexpr int kMaxOpenRetries = 12;
// ORVO_CLI_OPEN_RETRY_PAUSE_MS may shorten it.
constexpr std::chrono::milliseconds kOpenRetryPause = 2s;
// The two ids must differ: both requests can go over one connection, and a late environment answer
// must not pass for the rename answer. The log texts of the environment check spell out the value
// 1, so a change here has to be made there as well.
constexpr std::uint64_t kEnvironmentRequestId = 1;
constexpr std::uint64_t kRenameRequestId = 2;

// The socket exists from the start but is connected by handshake. The buffer outlives the single
// waits: a wait that finishes stops taking payloads, and what it leaves behind is seen first by
// the next wait or by relay.
struct Connection {
    std::unique_ptr<utils::LocalSocket> socket = utils::LocalSocket::create();
    TerminalPacketBuffer buffer;
    bool open() const { return socket->isConnected(); }
};

std::uint8_t type(FrameType t) { return static_cast<std::uint8_t>(t); }

// Waits at most 5 ms. Neither a timeout nor a closed connection is reported from here; callers
// learn of the latter through open(), after they have used up the bytes already received.
void readTerminalInput(Connection& c) {
    if (!c.socket->waitForReadyRead(5).ok()) return;
    const utils::LocalSocketReadResult read = c.socket->readAll();
    c.buffer.append(read.bytes);
}

// WaitResult::value has a meaning just for Finished; the other ends carry 0, so `end` has to be
// looked at first.
enum class WaitEnd { Finished, Timeout, Closed, Broken };
struct WaitResult {
    WaitEnd end = WaitEnd::Timeout;
    int value = 0;
};

// The common wait: polls the connection, hands each packet to `handle`
// (which returns a value to finish), and ends at the deadline, on a closed
// connection or, unless `tolerateBroken`, on a broken buffer.
template <typename Handler>
WaitResult waitForPackets(Connection& c, std::chrono::milliseconds budget, std::chrono::milliseconds pause,
                          Handler handle, bool tolerateBroken = false) {
    // The budget covers the whole wait. Packets that the handler skips do not extend it, so a peer
    // that keeps sending unrelated packets cannot hold the command beyond it by much.
    const auto deadline = Clock::now() + budget;
    for (;;) {
        if (Clock::now() >= deadline) return {WaitEnd::Timeout, 0};
        readTerminalInput(c);
        // Complete packets are handled before the broken and closed checks below. An answer that
        // arrives together with the end of the connection therefore still counts as an answer.
        while (std::optional<std::string> payload = c.buffer.takePayload()) {
            if (std::optional<int> done = handle(decodeTerminalPacket(*payload))) return {WaitEnd::Finished, *done};
        }
        // With tolerateBroken the loop goes on although takePayload yields nothing more, so such a
        // wait ends as Timeout or Closed.
        if (c.buffer.broken() && !tolerateBroken) return {WaitEnd::Broken, 0};
        if (!c.open()) return {WaitEnd::Closed, 0};
        std::this_thread::sleep_for(pause);
    }
}

// Null for the other packet kinds. The pointer refers into `packet` and must not be used after it
// is gone.
const Frame* frameOf(const TerminalPacket& packet) { return std::get_if<Frame>(&packet); }

// The remote shell's status as this command's: the local shell keeps only
// its low byte, so a remote 256 (or 512, ...) would read as success there.
int commandStatusOfShell(int shellStatus) { return shellStatus != 0 && (shellStatus & 0xFF) == 0 ? 105 : shellStatus; }

// Failing to encode and failing to write look the same to the user: `failure` is printed with code
// 102. On false the message is already out, so callers just return 102 themselves.
bool sendRequest(Connection& c, bool json, std::uint8_t frameType, std::uint32_t sessionId, const std::string& payload,
                 const std::string& failure) {
    Frame frame;
    frame.type = frameType;
    frame.session_id = sessionId;
    frame.payload = payload;
    std::string bytes;
    if (!shared::terminal::encodeFrame(frame, bytes) || !writeTerminalPacket(*c.socket, bytes)) {
        printTerminalError(json, 102, failure);
        return false;
    }
    return true;
}

// ---- set-up -------------------------------------------------------------

int handshake(Connection& c, const std::string& deviceId, const TerminalOptions& o) {
    // The handshake is text, not packets: one request line goes out, then come progress lines and
    // one "resp:" answer. Bytes gather in `text` until a decision is possible, as a read may end
    // in the middle of a line or hold several.
    if (!c.socket->connect(kMainAppEndpoint, kConnectMs).ok()) {
        return printTerminalError(o.jsonOutput, 102, "Main application is not running");
    }
    Json request{{"device_id", deviceId}};
    if (!o.localHostToken.empty()) {
        request["local_host_token"] = o.localHostToken;
        request["local_host_kind"] = o.localHostKind;
        request["local_window_name"] = o.localWindowName;
        request["local_session_name"] = o.localSessionName;
        request["local_process_id"] = static_cast<std::uint32_t>(::getpid());
        // Subcommand 1 creates a session, so an existing session id is not passed on for it.
        if (o.subcommand != 1 && o.localSessionId) request["local_session_id"] = *o.localSessionId;
    }
    // The replace handler turns invalid UTF-8 in names into replacement characters, where dump
    // would otherwise throw. JSON escapes line breaks inside strings, so the "\n" at the end is
    // the one that closes the request.
    const std::string line =
        "cmd:terminal:" + request.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    if (!c.socket->write(line, kConnectMs).ok()) {
        return printTerminalError(o.jsonOutput, 102, "Terminal service is unavailable");
    }
    // Each phase name is paired with its index in terminalText. A phase not listed here is removed
    // from the text without printing, so a new one does not fail the attach.
    static const std::pair<const char*, int> kPhases[] = {{"initializing_session", 1}, {"discovering_device", 2},
                                                          {"establishing_channel", 3}, {"optimizing_connection", 4},
                                                          {"completing_handshake", 5}};
    // One deadline for the whole exchange; progress lines do not renew it.
    const auto deadline = Clock::now() + kHandshakeWait;
    std::string text;
    auto fail = [&](int code, const std::string& message) {
        c.socket->close();
        return printTerminalError(o.jsonOutput, code, message);
    };
    for (;;) {
        std::size_t newline;
        // For "progress:discovering_device\nresp:OK" the newline is at 27, so the phase is the 18
        // characters from 9 on, and text 2 is printed. Erasing the line brings "resp:OK" to the
        // front for the checks below. A line without its newline stays until the rest arrives.
        while (text.rfind("progress:", 0) == 0 && (newline = text.find('\n')) != std::string::npos) {
            const std::string phase = text.substr(9, newline - 9);
            text.erase(0, newline + 1);
            for (const auto& [name, index] : kPhases) {
                if (phase == name) printErrorLine(terminalText(static_cast<std::size_t>(index)));
            }
        }
        if (text.rfind("resp:OK", 0) == 0) {
            // The 7 characters of "resp:OK" are followed directly by packets, which may come in
            // the same read. Dropping them would lose the start of the packet stream and make
            // later bytes be read as a length.
            c.buffer.append(std::string_view(text).substr(7));
            return 0;
        }
        if (text.rfind("resp:error:", 0) == 0) {
            const std::string rest = text.substr(11);
            // A plain text is reported as it stands with code 105, while an answer starting with
            // "{" waits for its newline, since half a JSON object could not be parsed.
            if (!rest.empty() && rest[0] != '{') return fail(105, rest);
            if (!rest.empty() && rest.find('\n') != std::string::npos) {
                const auto answer = readTerminalAnswer(rest);
                if (!answer || !answer->code || !answer->message) return fail(105, "Invalid terminal attach response");
                // Just these codes become the command's exit code. Another one, such as 7, gives
                // 105 with a fixed text, and the message that came with it is dropped.
                for (int allowed : {102, 104, 105, 106, 110, 127}) {
                    if (*answer->code == allowed) return fail(allowed, *answer->message);
                }
                return fail(105, "Invalid terminal attach error code");
            }
        }
        // No answer of the client is longer than a line of its endpoint;
        // more text without a decision will not become one.
        if (text.size() > kMaxHandshakeText) return fail(105, "Invalid terminal attach response");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return fail(105, "Timeout waiting terminal attach response");
        const utils::LocalSocketResult waited = c.socket->waitForReadyRead(static_cast<std::uint64_t>(left));
        if (waited.status == utils::LocalSocketStatus::timeout) return fail(105, "Timeout waiting terminal attach response");
        if (!waited.ok()) return fail(105, "Terminal disconnected while attaching");
        const utils::LocalSocketReadResult read = c.socket->readAll();
        // Bytes delivered along with a read error are still used, so an error answer sent right
        // before the client closes is not lost.
        if (read.bytes.empty() && !read.ok()) return fail(105, "Terminal disconnected while attaching");
        text += read.bytes;
    }
}

// Asks the main application through separate requests, not over the terminal connection. Nothing
// is printed here: a failed request, a malformed answer or an answer about another device all give
// no name, and the caller reports it.
std::optional<std::string> lookUpDeviceName(const std::string& deviceId) {
    auto ask = [](const std::string& request) -> std::optional<Json> {
        const MainAppExchange exchange = sendMainAppRequest(request, kMainAppWaitMs);
        if (exchange.status != MainAppRequestStatus::Ok || exchange.answer.rfind("resp:", 0) != 0) return std::nullopt;
        Json answer;
        if (!parseJsonObjectQuietly(std::string_view(exchange.answer).substr(5), answer)) return std::nullopt;
        return answer;
    };
    const std::optional<Json> device = ask("cmd:device_info:" + deviceId);
    if (!device) return std::nullopt;
    const Json& d = *device;
    // Error 106 leads to a second lookup among the cloud PCs. The default Json() makes a missing
    // code compare as null, and the is_object test must come first because value() throws on
    // anything but an object.
    if (d.contains("error") && d["error"].is_object() && d["error"].value("code", Json()) == 106) {
        const std::optional<Json> cloud = ask("cmd:cloudpc_info:" + deviceId);
        if (!cloud || !(*cloud).contains("data") || !(*cloud)["data"].is_object()) return std::nullopt;
        // value() returns a temporary here; binding it to a const reference keeps it alive to the
        // end of the block.
        const Json& items = (*cloud)["data"].value("items", Json());
        // Exactly one item is accepted, as with several there would be no telling which name to
        // use. Its id must also equal the one asked for.
        if (!items.is_array() || items.size() != 1 || !items[0].is_object()) return std::nullopt;
        if (items[0].value("cloudPCId", Json()) != deviceId || !items[0].value("cloudPCName", Json()).is_string()) {
            return std::nullopt;
        }
        return items[0]["cloudPCName"].get<std::string>();
    }
    if (!d.contains("data") || !d["data"].is_object()) return std::nullopt;
    const Json& data = d["data"];
    if (data.value("deviceId", Json()) != deviceId || !data.value("deviceName", Json()).is_string()) return std::nullopt;
    return data["deviceName"].get<std::string>();
}

// `code` is an index into kMessages of the check below, and `message` the text found there, so
// callers may rely on the two agreeing.
struct EnvironmentAnswer {
    int code = 0;
    std::string message;
};

// 0 with the answer, or the printed failure's exit code.
int checkTerminalEnvironment(Connection& c, bool json, EnvironmentAnswer& answer) {
    qz_pb::Message message;
    auto* request = message.mutable_rpc_request();
    request->mutable_request_header()->set_request_id(kEnvironmentRequestId);
    // The request has no fields; calling the mutable accessor is what marks it as the chosen
    // request in the message.
    request->mutable_terminal_check_env_req();
    std::string bytes;
    if (!message.SerializeToString(&bytes) || !writeTerminalPacket(*c.socket, bytes)) {
        return printTerminalError(json, 102, "failed to send terminal environment check");
    }
    // The answer's text must be the entry at its code. Code 2 with "device_locked" is accepted,
    // while code 2 with "ok" and code 7 are both invalid. Codes 3 and 4 share a text and are told
    // apart by number alone.
    static constexpr std::array<const char*, 7> kMessages = {
        "ok", "invalid_checkenv_request", "device_locked", "device_not_logged_in", "device_not_logged_in",
        "terminal_component_unavailable", "environment_check_failed"};
    // Set together with each printed failure, so that after the wait 0 means `answer` was filled.
    int failure = 0;
    const WaitResult result = waitForPackets(c, kEnvironmentWait, 10ms, [&](const TerminalPacket& packet) -> std::optional<int> {
        if (const auto* status = std::get_if<LocalStatusPacket>(&packet)) {
            // The GUI client's own report about this request: failure 1 is a timeout and gives
            // 105, failure 2 gives 102. A status for another id or kind is logged and skipped.
            if (status->requestId == kEnvironmentRequestId && status->requestKind == 1) {
                failure = status->failure == 1 ? 105 : 102;
                return failure == 105 ? printTerminalError(json, 105, "Timeout waiting for terminal environment check")
                                      : printTerminalError(json, 102, "failed to send terminal environment check");
            }
            ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5)
                << "terminal_check_env packet=ignored type=tloc reason=request_mismatch expected_request_id=1 "
                   "actual_request_id="
                << status->requestId;
            return std::nullopt;
        }
        if (const auto* pb = std::get_if<std::shared_ptr<qz_pb::Message>>(&packet)) {
            const qz_pb::Message& m = **pb;
            // Id and response type must both fit. A response to something else is no error: it is
            // logged and the wait goes on within the same budget.
            const bool matches = m.has_rpc_response() &&
                                 m.rpc_response().response_header().request_id() == kEnvironmentRequestId &&
                                 m.rpc_response().has_terminal_check_env_resp();
            if (!matches) {
                ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5)
                    << "terminal_check_env packet=ignored type=pb reason=response_mismatch expected_request_id=1 "
                       "actual_request_id="
                    << (m.has_rpc_response() ? m.rpc_response().response_header().request_id() : 0)
                    << " case=" << (m.has_rpc_response() ? static_cast<int>(m.rpc_response().which_case()) : 0);
                return std::nullopt;
            }
            const auto& env = m.rpc_response().terminal_check_env_resp();
            // The range checks come first because the last test indexes the array; the
            // short-circuit keeps a negative or too large code away from it.
            if (env.code() < 0 || env.code() >= static_cast<int>(kMessages.size()) ||
                env.message() != kMessages[static_cast<std::size_t>(env.code())]) {
                failure = 105;
                return printTerminalError(json, 105, "invalid terminal environment response");
            }
            answer = {env.code(), env.message()};
            return 0;
        }
        if (std::holds_alternative<InvalidPacket>(packet)) {
            failure = 105;
            return printTerminalError(json, 105, "invalid terminal environment response");
        }
        ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5) << "terminal_check_env packet=ignored type=term reason=unexpected_packet";
        return std::nullopt;
    });
    switch (result.end) {
        case WaitEnd::Finished: return failure != 0 ? result.value : 0;
        case WaitEnd::Broken: return printTerminalError(json, 105, "invalid terminal environment response");
        case WaitEnd::Closed: return printTerminalError(json, 105, "terminal disconnected while checking environment");
        case WaitEnd::Timeout: break;
    }
    return printTerminalError(json, 105, "Timeout waiting for terminal environment check");
}

// 0 when unlocked, else the exit code (already printed). Lenient mode shows
// the terminal's output and ends with its exit, which `sessionEnded` tells
// apart from an unlock (the shell's status may be 0 as well).
int unlockTerminalDevice(Connection& c, std::uint32_t sessionId, const std::string& reason, bool strict, bool json,
                         bool* sessionEnded = nullptr) {
    // Just an answer of code 1 leads to another round; every other outcome returns from inside the
    // loop. After the third code 1 the loop ends and the command fails with 105.
    for (int attempt = 1; attempt <= kMaxUnlockAttempts; ++attempt) {
        writeStderr(attempt == 1 ? terminalText(19) : fillTemplate(terminalText(20), attempt, kMaxUnlockAttempts));
        // No line at all means the prompt was cancelled, which differs from an empty line. Both
        // end the command before a request is sent.
        const std::optional<std::string> password = readHiddenLine();
        if (!password) return printTerminalError(json, 105, "Unlock cancelled");
        if (password->empty()) return printTerminalError(json, 105, "empty password");
        if (!sendRequest(c, json, type(FrameType::unlock_req), sessionId,
                         Json{{"password", *password}}.dump(-1, ' ', false, Json::error_handler_t::replace),
                         "failed to send unlock request")) {
            return 102;
        }
        printErrorLine(terminalText(21));
        // Fresh for each attempt. `retry` is needed because the handler returns 0 both for an
        // unlock and for a refused password.
        bool retry = false;
        bool running = true;
        bool exitReceived = false;
        int exitCode = 0;
        const WaitResult result = waitForPackets(
            c, kUnlockWait, 10ms,
            [&](const TerminalPacket& packet) -> std::optional<int> {
                const Frame* frame = frameOf(packet);
                if (frame == nullptr) {
                    // Strict mode ends on an undecodable packet. Lenient mode skips it, in line
                    // with tolerateBroken below, which keeps the wait going even after a bad
                    // length.
                    if (std::holds_alternative<InvalidPacket>(packet)) {
                        if (strict) return printTerminalError(json, 105, "invalid unlock response");
                        return std::nullopt;
                    }
                    ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5)
                        << "terminal_unlock packet=ignored reason=unexpected_control_packet";
                    return std::nullopt;
                }
                if (frame->type == type(FrameType::unlock_resp)) {
                    const auto answer = readTerminalAnswer(frame->payload);
                    // A message of the wrong type spoils the answer even when the code says 0; a
                    // missing message is accepted.
                    if (!answer || !answer->code || answer->messageMalformed) {
                        return printTerminalError(json, 105, "invalid unlock response");
                    }
                    const int code = *answer->code;
                    if (code == 0) return 0;
                    if (code == 1) {
                        printErrorLine(terminalText(22));
                        retry = true;
                        return 0;
                    }
                    // `reason` selects the wording for a device that is not logged in. With JSON
                    // output the printed error must stay an object, so the console text is left
                    // out there.
                    if (code == 2) {
                        if (!json && reason == "device_not_logged_in") {
                            printErrorLine(terminalText(17));
                            return 105;
                        }
                        return printTerminalError(json, 105, "Unlock timed out");
                    }
                    return printTerminalError(json, 105, "Unlock failed: " + answer->message.value_or("unlock failed"));
                }
                const bool terminalEnd = frame->type == type(FrameType::exit) || frame->type == type(FrameType::error);
                if (!strict) {
                    if (frame->type == type(FrameType::stdout_data) || terminalEnd) {
                        // The shell's output is shown while the unlock is pending. For exit and
                        // error frames this call also prints what there is to say, so the returns
                        // below add no text.
                        const bool ok = handleTerminalFrame(*frame, running, exitReceived, exitCode);
                        // A well-formed exit gives the shell's status, with 256 mapped to 105 as
                        // its low byte is 0. The flag is set before returning because a status of
                        // 0 would otherwise look like an unlock. A malformed exit or an error
                        // frame gives 6.
                        if (frame->type == type(FrameType::exit) && ok) {
                            if (sessionEnded != nullptr) *sessionEnded = true;
                            return commandStatusOfShell(exitCode);
                        }
                        if (terminalEnd) return 6;
                    }
                    return std::nullopt;
                }
                if (frame->type == type(FrameType::exit)) {
                    return printTerminalError(json, 105, "Terminal exited before unlock completed");
                }
                if (frame->type == type(FrameType::error)) {
                    const auto answer = readTerminalAnswer(frame->payload);
                    if (answer && answer->message) return printTerminalError(json, 105, *answer->message);
                    return printTerminalError(json, 105, "invalid terminal error frame during unlock");
                }
                return std::nullopt;
            },
            /*tolerateBroken=*/!strict);
        switch (result.end) {
            case WaitEnd::Finished:
                // Must be tested before returning the value: a refused password also finished with
                // 0 and would pass for an unlock.
                if (retry) continue;
                return result.value;
            case WaitEnd::Broken: return printTerminalError(json, 105, "invalid unlock response");
            case WaitEnd::Closed:
                return printTerminalError(json, 105, "terminal disconnected while waiting for unlock response");
            case WaitEnd::Timeout: return printTerminalError(json, 105, "Timeout waiting for unlock response");
        }
    }
    if (json) return printTerminalError(true, 105, "Unlock failed: maximum attempts reached");
    printErrorLine(terminalText(23));
    return 105;
}

// ---- sessions -----------------------------------------------------------

std::optional<ResumeCandidate> probeResumableSession(Connection& c, const std::string& name) {
    // Returns nothing when no usable list came back, and a candidate with a code otherwise: 102
    // for a failed send, or what chooseResumeCandidate decided. Failures are logged but not
    // printed, so each caller can word them for its own command.
    Frame frame;
    frame.type = type(FrameType::list_sessions_req);
    std::string bytes;
    if (!shared::terminal::encodeFrame(frame, bytes) || !writeTerminalPacket(*c.socket, bytes)) {
        ORVO_LOG_WARN(kTag) << "terminal_resume result=failed stage=send_probe";
        return ResumeCandidate{102, 0, {}};
    }
    std::optional<ResumeCandidate> candidate;
    const WaitResult result = waitForPackets(c, kProbeWait, 10ms, [&](const TerminalPacket& packet) -> std::optional<int> {
        if (std::holds_alternative<InvalidPacket>(packet)) {
            ORVO_LOG_WARN(kTag) << "terminal_resume result=failed reason=invalid_packet";
            // This 1 merely stops the wait; the value is not looked at. Failure shows in
            // `candidate` staying empty.
            return 1;
        }
        const Frame* f = frameOf(packet);
        if (f == nullptr) return std::nullopt;
        if (f->type == type(FrameType::error)) {
            ORVO_LOG_WARN(kTag) << "terminal_resume result=failed reason=remote_error";
            return 1;
        }
        if (f->type != type(FrameType::list_sessions_resp)) return std::nullopt;
        nlohmann::json value;
        std::string error;
        if (!utils::json::parseValue(f->payload, value, error)) {
            ORVO_LOG_WARN(kTag) << "terminal_resume result=failed reason=invalid_session_list";
            return 1;
        }
        std::vector<TerminalSessionItem> items;
        if (!parseTerminalSessions(value, items, error)) {
            ORVO_LOG_WARN(kTag) << "terminal_resume result=failed reason=invalid_session_item";
            return 1;
        }
        candidate = chooseResumeCandidate(items, name);
        return 0;
    });
    if (result.end == WaitEnd::Timeout) ORVO_LOG_WARN(kTag) << "terminal_resume result=failed reason=timeout";
    if (result.end == WaitEnd::Closed) ORVO_LOG_WARN(kTag) << "terminal_resume result=failed reason=disconnected";
    if (result.end == WaitEnd::Broken) ORVO_LOG_WARN(kTag) << "terminal_resume result=failed reason=invalid_packet_length";
    return candidate;
}

// Results of waitOpenResult that are not answer codes. They are negative so as not to collide with
// one: a negative code from the peer is printed there and returned as kOpenPrinted.
constexpr int kOpenPrinted = -1;
constexpr int kOpenTimeout = -2;

// Returns 0, a positive answer code or one of the two constants above. `sessionId` goes both ways:
// a known id is kept, and 0 is replaced by the id the peer assigned. `message` is set once an
// answer with a valid form arrives.
int waitOpenResult(Connection& c, std::uint32_t& sessionId, std::string& message) {
    bool running = true;
    bool exitReceived = false;
    int exitCode = 0;
    const WaitResult result = waitForPackets(
        c, kOpenWait, 10ms,
        [&](const TerminalPacket& packet) -> std::optional<int> {
            const Frame* f = frameOf(packet);
            if (f == nullptr) return std::nullopt;
            // Output that comes before the answer is shown at once and does not end the wait.
            if (f->type == type(FrameType::stdout_data)) {
                handleTerminalFrame(*f, running, exitReceived, exitCode);
                return std::nullopt;
            }
            if (f->type == type(FrameType::exit) || f->type == type(FrameType::error)) {
                handleTerminalFrame(*f, running, exitReceived, exitCode);
                return kOpenPrinted;
            }
            if (f->type != type(FrameType::open_resp)) return std::nullopt;
            const auto answer = readTerminalAnswer(f->payload);
            if (!answer || !answer->code || answer->messageMalformed) {
                printErrorLine("Error: invalid open response");
                return kOpenPrinted;
            }
            const int code = *answer->code;
            message = answer->message.value_or(std::string());
            if (code == 0) {
                // An attach already knows its session, so the id in the answer is not examined.
                // For a new session 0 and 4294967295 are refused and leave `sessionId` at 0.
                if (sessionId != 0) return 0;
                if (f->session_id >= 1 && f->session_id <= 4294967294u) {
                    sessionId = f->session_id;
                    return 0;
                }
                printErrorLine("Error: invalid open response");
                return kOpenPrinted;
            }
            if (code < 0) {
                printErrorLine("Error: " + answer->message.value_or("open failed"));
                return kOpenPrinted;
            }
            return code;
        },
        /*tolerateBroken=*/true);
    if (result.end == WaitEnd::Finished) return result.value;
    if (result.end == WaitEnd::Closed) {
        printErrorLine("Error: terminal disconnected while waiting for open response");
        return kOpenPrinted;
    }
    // A broken buffer ends here too: it is tolerated above, yields no further packet and runs into
    // the deadline unless the connection closes first.
    return kOpenTimeout;
}

// Code and message must both match for exit code 104. A 409 with another message is printed as it
// came and gives 105.
int reportOpenFailure(int code, const std::string& message) {
    if (code == 409 && message == "session_name_conflict") {
        printErrorLine("Error: terminal session name already exists");
        return 104;
    }
    if (code == 400 && message == "invalid_session_name") {
        printErrorLine("Error: invalid_session_name");
        return 104;
    }
    printErrorLine("Error: " + (message.empty() ? std::string("terminal open failed") : message));
    return 105;
}

int relay(Connection& c, internal::StdinForwarder& forwarder) {
    bool running = true;
    bool exitReceived = false;
    int exitCode = 0;
    for (;;) {
        // Tested before open(), so a peer that sends its exit frame and then closes counts as a
        // normal exit, not as a disconnect. The inner loop still handles packets that follow the
        // exit frame in the buffer.
        if (!running) return exitReceived ? commandStatusOfShell(exitCode) : 0;
        if (!c.open()) {
            printErrorLine("Error: terminal disconnected");
            return 105;
        }
        readTerminalInput(c);
        while (std::optional<std::string> payload = c.buffer.takePayload()) {
            const TerminalPacket packet = decodeTerminalPacket(*payload);
            if (const auto* text = std::get_if<LocalTextPacket>(&packet)) setTerminalWindowTitle(text->text);
            if (const Frame* f = frameOf(packet)) {
                // False stands for an error frame or a malformed exit frame, both of which were
                // already printed.
                if (!handleTerminalFrame(*f, running, exitReceived, exitCode)) return 105;
            }
        }
        // Checked after the loop, so the packets in front of the bad length are still shown.
        if (c.buffer.broken()) {
            printErrorLine("Error: invalid frame from terminal bridge");
            return 105;
        }
        // `running` is tested again because the packets above may have ended the session, and no
        // more input should be sent to it then.
        if (running && !forwarder.pumpOnce(*c.socket)) return 105;
        // Together with the 5 ms read wait this paces the loop: it idles without spinning, yet
        // output arriving during the pause is delayed by about 10 ms at most.
        forwarder.waitForInput(10ms);
    }
}

int openTerminalSession(Connection& c, const TerminalOptions& o) {
    // Both objects live until the function returns, by whichever path, and C++ destroys the
    // forwarder before the guard.
    internal::ConsoleModeGuard guard;
    internal::StdinForwarder forwarder;
    int columns = 0;
    int rows = 0;
    queryTerminalSize(columns, rows);

    // 0 means no session yet; waitOpenResult fills it in for a new one. An attach sets it
    // beforehand, from the given id or, without one, by asking the device for its sessions.
    std::uint32_t sessionId = 0;
    if (o.subcommand == 2 && o.localSessionId) {
        sessionId = *o.localSessionId;
    } else if (o.subcommand == 2) {
        printErrorLine(terminalText(11));
        const std::optional<ResumeCandidate> candidate = probeResumableSession(c, o.sessionName);
        if (!candidate) {
            printErrorLine("Error: terminal session query failed or timed out");
            return 105;
        }
        switch (candidate->code) {
            case 0: {
                // Id 0 must not go on: the open frame would look like the one for a new session,
                // and waitOpenResult would take over whatever id came back.
                if (candidate->sessionId == 0) {
                    printErrorLine("Error: invalid terminal session response");
                    return 105;
                }
                sessionId = candidate->sessionId;
                printErrorLine(fillTemplate(terminalText(12), candidate->shell));
                ORVO_LOG_INFO(kTag) << "terminal_resume result=selected session_id=" << sessionId
                                    << " shell=" << printableAnswerText(candidate->shell);
                break;
            }
            // Codes 106, 124 and 125 are also this command's exit codes, so scripts can tell no
            // such session, no session at all and an ambiguous choice apart.
            case 106: printErrorLine("Error: terminal session not found"); return 106;
            case 124: printErrorLine("Error: no terminal session is available"); return 124;
            case 125:
                printErrorLine("Error: multiple terminal sessions are available; specify a session name");
                return 125;
            default: printErrorLine("Error: terminal session query failed or timed out"); return 102;
        }
    }

    Json open;
    // Shell and name are sent for a new session alone; an attach is identified by the session id
    // in the frame.
    if (o.subcommand == 1 && o.shellGiven) open["shell"] = o.shell;
    if (o.subcommand == 1 && !o.sessionName.empty()) open["name"] = o.sessionName;
    open["cols"] = columns;
    open["rows"] = rows;
    open["option"] = "verify";
    // Done before the first open is sent, because waitOpenResult may already print terminal
    // output. A failure costs just the formatting and is no reason to stop.
    if (!guard.enableVtOutput()) printErrorLine("Warning: Failed to enable VT output for terminal");
    printErrorLine(terminalText(13));
    // Captures `open` and `sessionId` by reference, so a later call sends the changed option and
    // an id learned meanwhile.
    auto sendOpen = [&](const char* failure) {
        return sendTerminalFrame(*c.socket, type(FrameType::open), sessionId,
                                 open.dump(-1, ' ', false, Json::error_handler_t::replace), failure);
    };
    if (!sendOpen("Error: failed to send open frame")) return 102;
    std::string message;
    int result = waitOpenResult(c, sessionId, message);
    bool retry = false;
    bool waitBeforeFirst = true;
    switch (result) {
        case 0: break;
        case 401: {
            if (message == "device_locked") {
                printErrorLine(terminalText(15));
            } else if (message == "device_not_logged_in") {
                printErrorLine(terminalText(16));
            } else {
                // An unknown text with code 401 is treated like a locked device: it is logged and
                // the user is asked for the password all the same.
                ORVO_LOG_WARN(kTag) << "terminal_open result=failed session_id=" << sessionId
                                    << " code=401 reason=unknown_response action=device_locked_prompt message="
                                    << printableAnswerText(message);
                printErrorLine(terminalText(15));
            }
            bool sessionEnded = false;
            const int unlocked =
                unlockTerminalDevice(c, sessionId, message, /*strict=*/false, /*json=*/false, &sessionEnded);
            // `sessionEnded` covers a shell that exits with 0 during the unlock. Testing the
            // status alone would go on to reopen a session that is over.
            if (unlocked != 0 || sessionEnded) return unlocked;
            // The device was just unlocked, so the retries replace "verify" by "none".
            open["option"] = "none";
            ORVO_LOG_INFO(kTag) << "terminal_open_retry option=none reason=unlock_success";
            retry = true;
            // After an unlock the open is sent again at once, whereas after a 503 the device first
            // gets the pause.
            waitBeforeFirst = false;
            break;
        }
        case 402: printErrorLine(terminalText(24)); printErrorLine(terminalText(25)); return 105;
        case 403: printErrorLine(terminalText(27)); return 105;
        case 501: printErrorLine(terminalText(26)); return 105;
        case 503:
            printErrorLine(message.empty() ? std::string("Terminal not ready, retrying...")
                                           : fillTemplate("Terminal not ready: %1, retrying...", message));
            retry = true;
            break;
        case 1004:
            ORVO_LOG_ERROR(kTag) << "terminal_open result=failed session_id=" << sessionId
                                 << " code=1004 reason=client_version_too_low";
            printErrorLine(terminalText(18));
            return 105;
        case kOpenTimeout: printErrorLine("Error: Timeout waiting for open response"); return 105;
        case kOpenPrinted: return 102;
        default: return reportOpenFailure(result, message);
    }
    if (retry) {
        // Holds the newest refusal, which picks the final message: a first 503 followed by 401 to
        // the end is reported as a device that may have locked again.
        int lastCode = result;
        std::string lastMessage = message;
        bool opened = false;
        // With the 2 s pause, twelve retries after a 503 spend 24 s pausing; after an unlock the
        // first pause is skipped, which makes 22 s. The waits for the answers, up to 30 s each,
        // come on top.
        for (int attempt = 1; attempt <= kMaxOpenRetries && !opened; ++attempt) {
            if (attempt > 1 || waitBeforeFirst) std::this_thread::sleep_for(waitShortenedBy("ORVO_CLI_OPEN_RETRY_PAUSE_MS", kOpenRetryPause));
            printErrorLine(fillTemplate(terminalText(14), attempt, kMaxOpenRetries));
            if (!sendOpen("Error: failed to re-send open frame")) return 102;
            message.clear();
            const int again = waitOpenResult(c, sessionId, message);
            if (again == 0) {
                opened = true;
            } else if (again == kOpenTimeout) {
                printErrorLine("Error: Timeout waiting for open response");
                return 105;
            } else if (again == kOpenPrinted) {
                // A 401 during the retries does not ask for the password again; it uses up an
                // attempt just as a 503 does.
                return 105;
            } else if (again == 401 || again == 503) {
                ORVO_LOG_WARN(kTag) << "terminal_open_retry result=failed session_id=" << sessionId << " code=" << again
                                    << " attempt=" << attempt << " max_attempts=" << kMaxOpenRetries;
                lastCode = again;
                lastMessage = message;
            } else {
                return reportOpenFailure(again, message);
            }
        }
        if (!opened) {
            if (lastCode == 401) {
                printErrorLine(lastMessage.empty()
                                   ? std::string("Error: Device session unavailable — device may have re-locked")
                                   : fillTemplate("Error: Device session unavailable — device may have re-locked (%1)",
                                                  lastMessage));
            } else {
                printErrorLine(lastMessage.empty()
                                   ? std::string("Error: Device failed to become ready")
                                   : fillTemplate("Error: Device failed to become ready: %1 (code %2)", lastMessage,
                                                  lastCode));
            }
            return 105;
        }
    }

    // Has to follow the open, as a new session's id is not known before. encodeBindPacket refuses
    // a name longer than 1024 bytes, which ends the command here like a failed write.
    if (!o.localHostToken.empty()) {
        const std::optional<std::string> bind = encodeBindPacket(sessionId, o.localSessionName);
        if (!bind || !writeTerminalPacket(*c.socket, *bind)) {
            printErrorLine("Error: failed to bind local terminal host");
            return 105;
        }
    }
    for (std::size_t line : {6, 7, 10, 8, 9, 10}) printErrorLine(terminalText(line));
    if (!sendTerminalFrame(*c.socket, type(FrameType::resize), 0, Json{{"cols", columns}, {"rows", rows}}.dump(),
                           "Error: failed to send initial resize frame")) {
        return 105;
    }
    // Without the console channel the command stops if input is a terminal; otherwise it goes on.
    if (!attachConsoleChannel(*c.socket, columns, rows) && forwarder.isTerminal()) return 105;
    if (forwarder.isTerminal() && !guard.enableRawInput()) {
        printErrorLine("Warning: Failed to switch terminal to raw VT mode");
    }
    // Enabled last, after open, bind and resize, and after a possible password prompt, so that
    // forwarding starts when the session is ready for input.
    forwarder.enable();
    return relay(c, forwarder);
}

// ---- management ---------------------------------------------------------

std::string localTime(std::optional<std::uint64_t> ms) {
    // An absent time and one at or above the bound both read "unknown". Otherwise milliseconds are
    // cut to seconds: 90061999 becomes 90061, shown as 1970-01-02 01:01 where local time is UTC.
    if (!ms || *ms >= 32535216000000ull) return "unknown";
    const std::time_t seconds = static_cast<std::time_t>(*ms / 1000);
    std::tm local{};
    char text[32];
    // localtime_r writes into `local` and not into a shared static buffer, which matters as the
    // program has a second thread. strftime returns 0 if the text does not fit.
    if (::localtime_r(&seconds, &local) == nullptr || std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &local) == 0) {
        return "unknown";
    }
    return text;
}

// Waits for a session list; 0 with the live items, else the printed code.
int receiveSessions(Connection& c, bool json, const std::string& invalid, const std::string& timeout,
                    const std::string& errorFrame, const char* ignoredWarning, std::vector<TerminalSessionItem>& live) {
    // Holds the exit code of a failure the handler has printed; 0 after a finished wait means that
    // the list arrived, even if it is empty. `live` is added to and not cleared, so callers pass
    // an empty vector.
    int printed = 0;
    const WaitResult result = waitForPackets(c, kManagementWait, 10ms, [&](const TerminalPacket& packet) -> std::optional<int> {
        if (std::holds_alternative<InvalidPacket>(packet)) return printed = printTerminalError(json, 105, invalid);
        const Frame* f = frameOf(packet);
        if (f == nullptr) {
            // A null `ignoredWarning` skips such packets without a log entry.
            if (ignoredWarning != nullptr) ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5) << ignoredWarning;
            return std::nullopt;
        }
        if (f->type == type(FrameType::error)) {
            const auto answer = readTerminalAnswer(f->payload);
            if (answer && answer->message) return printed = printTerminalError(json, 105, *answer->message);
            return printed = printTerminalError(json, 105, errorFrame);
        }
        if (f->type != type(FrameType::list_sessions_resp)) return std::nullopt;
        nlohmann::json value;
        std::vector<TerminalSessionItem> items;
        std::string error;
        const bool parsed = utils::json::parseValue(f->payload, value, error);
        // Replaces the parser's own text by a fixed one, while errors of parseTerminalSessions are
        // passed on to the user.
        if (!parsed) error = "invalid JSON";
        if (!parsed || !parseTerminalSessions(value, items, error)) {
            return printed = printTerminalError(json, 105, "invalid terminal session response: " + error);
        }
        for (auto& item : items) {
            // Sessions that isLiveSession turns down are dropped here, so list and has work from
            // the same selection. Moving is fine because `items` is not used again.
            if (isLiveSession(item)) live.push_back(std::move(item));
        }
        return 0;
    });
    switch (result.end) {
        case WaitEnd::Finished: return printed != 0 ? printed : 0;
        case WaitEnd::Timeout: return printTerminalError(json, 105, timeout);
        case WaitEnd::Closed: return printTerminalError(json, 105, "terminal disconnected");
        case WaitEnd::Broken: return printTerminalError(json, 105, invalid);
    }
    return 105;
}

int listTerminalSessions(Connection& c, bool json, const std::string& deviceId, const std::string& deviceName) {
    // The frame's session id is 0, as the request concerns the device and not one session.
    if (!sendRequest(c, json, type(FrameType::list_sessions_req), 0, "", "failed to send list-sessions request")) return 102;
    std::vector<TerminalSessionItem> live;
    if (const int code = receiveSessions(c, json, "invalid list-sessions response",
                                         "Timeout waiting for list-sessions response", "invalid list-sessions error frame",
                                         "terminal_list packet=ignored reason=unexpected_control_packet", live)) {
        return code;
    }
    if (!json) {
        if (live.empty()) printLine("No terminal sessions");
        for (const auto& item : live) {
            printLine(item.name + ": " + item.shell + " (created " + localTime(item.createdAtMs) + ") (" + item.state + ")");
        }
        return 0;
    }
    Json items = Json::array();
    for (const auto& item : live) {
        // A session without a creation time gets null in JSON, where the text output says
        // "unknown". A time that cannot be formatted fails the whole command, before anything of
        // the list is printed.
        Json created = nullptr;
        if (item.createdAtMs) {
            const auto text = formatUtcTimestamp(*item.createdAtMs);
            if (!text) return printTerminalError(true, 105, "Invalid terminal creation time");
            created = *text;
        }
        items.push_back(Json{{"name", item.name}, {"deviceId", deviceId}, {"deviceName", deviceName},
                             {"shell", item.shell}, {"state", item.state}, {"createdAt", created}});
    }
    // Taken before the move in the next statement, after which the array's size could no longer be
    // relied on.
    const std::size_t total = items.size();
    printSuccessJson(Json{{"items", std::move(items)}, {"total", total}});
    return 0;
}

int hasTerminalSession(Connection& c, const std::string& name, bool json) {
    if (!sendRequest(c, json, type(FrameType::list_sessions_req), 0, "", "failed to send has request")) return 102;
    std::vector<TerminalSessionItem> live;
    if (const int code = receiveSessions(c, json, "invalid terminal session response",
                                         "Timeout waiting for terminal session response",
                                         "invalid terminal session error frame", nullptr, live)) {
        return code;
    }
    bool found = false;
    // The name has to match exactly, including case.
    for (const auto& item : live) found = found || item.name == name;
    if (json) printSuccessJson(Json{{"exists", found}, {"attachable", found}});
    else printLine(found ? "true" : "false");
    // 1 is the answer "no" and not a failure: no error is printed, and runTerminalCommand leaves
    // this code as it is.
    return found ? 0 : 1;
}

// Serves two cases of kill with the same output: the probe finds no such session, or the session
// is gone by the time the request arrives.
void printSessionNoChange(bool json) {
    if (json) printSuccessJson(Json{{"operation", "term.kill"}, {"session", nullptr}, {"changed", false}});
    else printLine("No changes: session not found");
}

// The target travels as session_id in the payload, with 0 in the frame itself. The name and the
// device's id and name are used just for the printed result. The handler prints success itself;
// `printed` stays 0 then and carries the exit code after a failure.
int killTerminalSession(Connection& c, std::uint32_t sessionId, bool json, const std::string& name,
                        const std::string& deviceId, const std::string& deviceName) {
    if (!sendRequest(c, json, type(FrameType::kill_session_req), 0, Json{{"session_id", sessionId}}.dump(),
                     "failed to send kill-session request")) {
        return 102;
    }
    int printed = 0;
    const WaitResult result = waitForPackets(c, kManagementWait, 10ms, [&](const TerminalPacket& packet) -> std::optional<int> {
        if (std::holds_alternative<InvalidPacket>(packet)) {
            return printed = printTerminalError(json, 105, "invalid kill-session response");
        }
        const Frame* f = frameOf(packet);
        if (f == nullptr) {
            ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5) << "terminal_kill packet=ignored reason=unexpected_control_packet";
            return std::nullopt;
        }
        if (f->type == type(FrameType::error)) {
            const auto answer = readTerminalAnswer(f->payload);
            if (answer && answer->message) return printed = printTerminalError(json, 105, *answer->message);
            return printed = printTerminalError(json, 105, "invalid kill-session error frame");
        }
        if (f->type != type(FrameType::kill_session_resp)) return std::nullopt;
        const auto answer = readTerminalAnswer(f->payload);
        // Here the message is required, unlike in the unlock answer, because the 404 test below
        // depends on it.
        if (!answer || !answer->code || !answer->message) {
            return printed = printTerminalError(json, 105, "invalid kill-session response");
        }
        const int code = *answer->code;
        const std::string message = *answer->message;
        if (code == 0) {
            if (json) {
                printSuccessJson(Json{{"operation", "term.kill"},
                                      {"session", Json{{"name", name}, {"deviceId", deviceId}, {"deviceName", deviceName}}},
                                      {"changed", true}});
            } else {
                printLine("Session terminated: " + deviceName + " (" + name + ")");
            }
            return 0;
        }
        // The session can end between the probe and this request. The wanted state is reached, so
        // this is reported as no change with exit code 0.
        if (code == 404 && message == "session_not_found") {
            printSessionNoChange(json);
            return 0;
        }
        return printed = printTerminalError(json, 105, message.empty() ? "kill-session failed" : message);
    });
    switch (result.end) {
        case WaitEnd::Finished: return printed != 0 ? printed : 0;
        case WaitEnd::Timeout: return printTerminalError(json, 105, "Timeout waiting for kill-session response");
        case WaitEnd::Closed: return printTerminalError(json, 105, "terminal disconnected");
        case WaitEnd::Broken: return printTerminalError(json, 105, "invalid kill-session response");
    }
    return 105;
}

// Prints nothing and returns 0 or an exit code, which runSubcommand turns into a message. The
// request goes out as a protobuf message, unlike list and kill, so a failure to deliver it may
// come back as a local status packet with request kind 2.
int renameTerminalSession(Connection& c, std::uint32_t sessionId, const std::string& newName) {
    qz_pb::Message message;
    auto* request = message.mutable_rpc_request();
    request->mutable_request_header()->set_request_id(kRenameRequestId);
    auto* rename = request->mutable_terminal_rename_session_req();
    rename->set_session_id(sessionId);
    rename->set_name(newName);
    std::string bytes;
    if (!message.SerializeToString(&bytes) || !writeTerminalPacket(*c.socket, bytes)) return 102;
    const WaitResult result = waitForPackets(c, kManagementWait, 5ms, [&](const TerminalPacket& packet) -> std::optional<int> {
        if (const auto* status = std::get_if<LocalStatusPacket>(&packet)) {
            if (status->requestId == kRenameRequestId && status->requestKind == 2) return status->failure == 1 ? 105 : 102;
            return std::nullopt;
        }
        if (std::holds_alternative<InvalidPacket>(packet)) return 105;
        // The explicit optional is needed because int and nullopt have no common type for the
        // conditional operator.
        if (const Frame* f = frameOf(packet)) return f->type == type(FrameType::error) ? std::optional<int>(105) : std::nullopt;
        if (const auto* pb = std::get_if<std::shared_ptr<qz_pb::Message>>(&packet)) {
            const qz_pb::Message& m = **pb;
            // The session id must match as well as the request id and the response type. Anything
            // else is skipped and the wait goes on.
            if (!m.has_rpc_response() || m.rpc_response().response_header().request_id() != kRenameRequestId ||
                !m.rpc_response().has_terminal_rename_session_resp() ||
                m.rpc_response().terminal_rename_session_resp().session_id() != sessionId) {
                return std::nullopt;
            }
            // Answer codes 2 and 4 become 106, which the caller words as not found, and 1 and 3
            // become 104, an invalid or conflicting name. Unknown codes give 105.
            switch (m.rpc_response().terminal_rename_session_resp().code()) {
                case 0: return 0;
                case 2:
                case 4: return 106;
                case 1:
                case 3: return 104;
                default: return 105;
            }
        }
        return std::nullopt;
    });
    // A timeout, a closed connection and a broken buffer are not told apart; all three give 105.
    return result.end == WaitEnd::Finished ? result.value : 105;
}

// The order matters: the device name is fetched first, so a failed lookup changes nothing on the
// device. Then the environment is checked, with an unlock if needed, and just after that are
// sessions queried or changed.
int runSubcommand(Connection& c, const std::string& deviceId, const TerminalOptions& o) {
    const bool json = o.jsonOutput;
    std::string deviceName;
    // Kill names the device in its plain text too; list and rename need the name in JSON alone.
    // The other commands skip the lookup.
    const bool needsName = o.subcommand == 6 || (json && (o.subcommand == 3 || o.subcommand == 5));
    if (needsName) {
        const std::optional<std::string> name = lookUpDeviceName(deviceId);
        if (!name) return printTerminalError(json, 105, "Unable to get terminal device information");
        deviceName = *name;
    }
    EnvironmentAnswer environment;
    if (const int failed = checkTerminalEnvironment(c, json, environment)) return failed;
    // Codes 2 and 3 can be cured with a password. Code 4 has the same message as 3 but is reported
    // as a failed check below.
    if (environment.code == 2 || environment.code == 3) {
        printErrorLine(terminalText(environment.code == 2 ? 15 : 16));
        // Session id 0, as no session is involved yet. Strict mode keeps shell output away from
        // the command's own output.
        if (const int failed = unlockTerminalDevice(c, 0, environment.message, /*strict=*/true, json)) return failed;
    } else if (environment.code != 0) {
        return printTerminalError(json, 105, "Terminal environment check failed: " + environment.message);
    }
    std::uint32_t sessionId = 0;
    if (o.subcommand == 5 || o.subcommand == 6) {
        const std::optional<ResumeCandidate> probe = probeResumableSession(c, o.sessionName);
        // Killing a session that does not exist succeeds without a change, while rename treats the
        // same 106 as an error below.
        if (o.subcommand == 6 && probe && probe->code == 106) {
            printSessionNoChange(json);
            return 0;
        }
        // A code from the probe, such as 125 for an ambiguous choice, becomes the exit code. No
        // answer at all, or code 0 without an id, gives 105.
        if (!probe || probe->code != 0 || probe->sessionId == 0) {
            const int code = probe && probe->code != 0 ? probe->code : 105;
            return printTerminalError(json, code,
                                      code == 106 ? "terminal session not found" : "terminal session query failed");
        }
        sessionId = probe->sessionId;
    }
    switch (o.subcommand) {
        case 1:
        case 2: return openTerminalSession(c, o);
        case 3: return listTerminalSessions(c, json, deviceId, deviceName);
        case 4: return hasTerminalSession(c, o.sessionName, json);
        case 6: return killTerminalSession(c, sessionId, json, o.sessionName, deviceId, deviceName);
        case 5: {
            const int result = renameTerminalSession(c, sessionId, o.newSessionName);
            if (result == 0) {
                if (json) {
                    printSuccessJson(Json{{"operation", "term.rename"},
                                          {"target", Json{{"id", deviceId}, {"name", deviceName}}},
                                          {"oldName", o.sessionName},
                                          {"newName", o.newSessionName}});
                } else {
                    printLine("Renamed session: " + o.sessionName + " -> " + o.newSessionName);
                }
                return 0;
            }
            return printTerminalError(json, result,
                                      result == 106   ? "terminal session not found"
                                      : result == 104 ? "invalid or conflicting terminal session name"
                                                      : "terminal rename failed or timed out");
        }
        default: return 105;
    }
}

}  // namespace

// Runs one command from the checks to the exit code. Everything that can be judged locally is
// tested before connecting, so a wrong shell or a missing terminal does not reach the GUI client.
// The handshake must succeed before runSubcommand, which expects a connection that has switched to
// packets.
int runTerminalCommand(std::string deviceId, const TerminalOptions& o) {
    const bool interactive = o.subcommand == 1 || o.subcommand == 2;
    if (interactive) {
        if (!stdinIsTerminal()) {
            printErrorLine("Error: term new/attach requires an interactive terminal");
            return 108;
        }
        // Checked for an attach as well, although the shell is sent for a new session alone.
        if (o.shell != "powershell" && o.shell != "cmd" && o.shell != "zsh" && o.shell != "bash") {
            printErrorLine("Error: shell must be powershell, cmd, zsh, or bash");
            return 3;
        }
        printErrorLine(terminalText(0));
        if (!o.localHostToken.empty() && !o.localWindowName.empty()) setTerminalWindowTitle(o.localWindowName);
    }
    Connection connection;
    if (const int failed = handshake(connection, deviceId, o)) return failed;
    // The window name set above is replaced by the session name once the attach has been accepted.
    if (interactive && !o.localHostToken.empty()) setTerminalWindowTitle(o.localSessionName);
    int result = runSubcommand(connection, deviceId, o);
    connection.socket->close();
    // For the management commands these four codes are folded into 105. The 1 of has stays, and
    // interactive commands are left out because their result may be the remote shell's own status.
    if (!interactive && (result == 2 || result == 5 || result == 6 || result == 7)) result = 105;
    return result;
}

}  // namespace cli
