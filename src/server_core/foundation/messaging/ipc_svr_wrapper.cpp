/*
 * Carries JSON commands between the GUI client and the server. Calls from the IPC library are
 * moved to the main loop, where handleCommand parses the object, offers it to the dispatcher and
 * then runs the part that belongs to the wrapper itself. In the other direction the typed
 * notifications and send build an object and end in sendObject, which adds the number and
 * addresses the one current client. The client id and the GUI's desktop session id have a mutex
 * each, as they are read from other threads. The backlog is opened before the server starts and
 * closed before it stops.
 */
#include "server_core/foundation/messaging/ipc_svr_wrapper.h"

#include <nlohmann/json.hpp>

#include "server_core/foundation/connection/streamer_controlled_wrapper.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_controlled_state.h"
#include "server_core/foundation/i_runtime_context.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/user_login.h"
#include "shared/reporting/reporting_config.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.IPC";

using utils::json::ReadMode;

// Readers of received members; each throws on a missing or unconvertible
// value so one handler rejects the whole message.
struct InvalidPayload {};

// A member that is present but null counts as missing. The reference points into `object`, so it
// is good only as long as that object lives.
const nlohmann::json& require(const nlohmann::json& object, const char* key) {
    const nlohmann::json* member = utils::json::findNonNull(object, key);
    if (!member) throw InvalidPayload{};
    return *member;
}

int32_t readInt(const nlohmann::json& value) {
    // A JSON boolean is taken as 1 or 0 before the lenient reader sees it, so {"state": true}
    // reads as 1.
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    int32_t out = 0;
    std::string error;
    if (!utils::json::readInteger(value, out, error, ReadMode::Lenient)) throw InvalidPayload{};
    return out;
}

bool readBool(const nlohmann::json& value) {
    bool out = false;
    std::string error;
    if (!utils::json::readBool(value, out, error, ReadMode::Lenient)) throw InvalidPayload{};
    return out;
}

std::string readText(const nlohmann::json& value) {
    std::string out;
    std::string error;
    if (!utils::json::readString(value, out, error, ReadMode::Lenient)) throw InvalidPayload{};
    return out;
}

template <typename T, typename Reader>
T optional(const nlohmann::json& object, const char* key, T fallback, Reader read) {
    // Only an absent or null member gives the fallback. One that is present but does not convert
    // still throws from `read`, so a malformed optional member rejects the whole message just as a
    // required one does.
    const nlohmann::json* member = utils::json::findNonNull(object, key);
    return member ? read(*member) : fallback;
}

uint64_t readUnsigned64(const nlohmann::json& value) {
    uint64_t out = 0;
    std::string error;
    if (!utils::json::readUint64(value, out, error, ReadMode::Lenient)) throw InvalidPayload{};
    return out;
}

// A text sent as is when it survives the round trip through wide
// characters; text that is not valid UTF-8 goes out empty.
std::string validUtf8(const std::string& text) {
    std::wstring wide;
    return utils::string::utf8ToWide(text, wide) ? utils::string::wideToUtf8(wide) : std::string();
}

// The two error lines of one re-typed notification: the payload is no
// object, or a required member is missing or does not convert.
struct RetypeErrors {
    const char* invalidPayload;
    const char* invalidField;
};

RetypeErrors retypeErrors(int32_t cmd) {
    switch (cmd) {
        case 16:
            return {"file transfer result parse failed reason=invalid_payload",
                    "file transfer result parse failed reason=invalid_field"};
        case 18:
            return {"open clipboard parse result=failed reason=invalid_payload",
                    "open clipboard parse result=failed reason=invalid_payload"};
        case 21:
            return {"wol setting parse result=failed reason=invalid_json",
                    "wol setting parse result=failed reason=invalid_field"};
        case 26:
            return {"plugin update config parse failed reason=invalid_payload",
                    "plugin update config parse failed reason=invalid_field"};
        // Stands for 27, the one re-typed number without a case of its own; send passes no number
        // here beyond 16, 18, 21, 26 and 27. A newly re-typed number needs a case both here and in
        // retypedObject, or it is treated as 27.
        default:
            return {"plugin install result parse failed reason=invalid_payload",
                    "plugin install result parse failed reason=invalid_field"};
    }
}

// Builds the outgoing object of notifications 16, 18, 21, 26 and 27 from a
// module's payload, member by member; throws InvalidPayload on a missing or
// unconvertible required member.
nlohmann::json retypedObject(int32_t cmd, const nlohmann::json& in) {
    switch (cmd) {
        case 16: {
            // The four members are read before anything is logged, so a payload that lacks one is
            // rejected without leaving a transfer result in the log.
            const bool isSend = readBool(require(in, "is_send"));
            const bool success = readBool(require(in, "success"));
            const std::string path = validUtf8(readText(require(in, "path")));
            const std::string fileName = validUtf8(readText(require(in, "file_name")));
            const char* direction = isSend ? "send" : "receive";
            if (success) {
                ORVO_LOG_INFO(kTag) << "file_transfer_notify result=success direction=" << direction;
            } else {
                ORVO_LOG_WARN(kTag) << "file_transfer_notify result=failed direction=" << direction;
            }
            return {{"is_send", isSend}, {"path", path}, {"file_name", fileName}, {"success", success}};
        }
        case 18: {
            const bool open = readBool(require(in, "is_open"));
            ORVO_LOG_INFO(kTag) << "open clipboard: " << (open ? 1 : 0);
            // nlohmann::json makes an object of a brace list whose elements are all pairs headed
            // by a string, so this single pair becomes {"is_open": true} and not an array.
            return {{"is_open", open}};
        }
        case 21:
            // Input and output names are the same but for one: allow_s5_wake_on_lan is read in
            // lower case and sent as allow_S5_wake_on_lan. The board and router members may be
            // absent and then go out as empty text or false, so the client finds the same set of
            // members each time.
            return {{"req_id", readText(require(in, "req_id"))},
                    {"wol_supported", readBool(require(in, "wol_supported"))},
                    {"cable_connected", readBool(require(in, "cable_connected"))},
                    {"allow_S5_wake_on_lan", readBool(require(in, "allow_s5_wake_on_lan"))},
                    {"allow_wake_on_magic_packet", readBool(require(in, "allow_wake_on_magic_packet"))},
                    {"allow_wake_up_this_device", readBool(require(in, "allow_wake_up_this_device"))},
                    {"board_manufacturer", optional(in, "board_manufacturer", std::string(), readText)},
                    {"router_support_wol", optional(in, "router_support_wol", false, readBool)},
                    {"router_model", optional(in, "router_model", std::string(), readText)},
                    {"router_name", optional(in, "router_name", std::string(), readText)},
                    {"router_type", optional(in, "router_type", std::string(), readText)},
                    {"router_sn", optional(in, "router_sn", std::string(), readText)}};
        case 26:
            // The size goes through the 64-bit reader, so a file of 4 GiB or more keeps its value;
            // readInt would reject or lose it.
            return {{"plugin_id", readText(require(in, "plugin_id"))},
                    {"download_url", readText(require(in, "download_url"))},
                    {"md5", readText(require(in, "md5"))},
                    {"download_dir", readText(require(in, "download_dir"))},
                    {"file_size", readUnsigned64(require(in, "file_size"))},
                    {"update_type", readInt(require(in, "update_type"))}};
        default:
            return {{"plugin_id", readText(require(in, "plugin_id"))},
                    {"local_path", readText(require(in, "local_path"))},
                    {"state", readInt(require(in, "state"))},
                    {"update_type", readInt(require(in, "update_type"))}};
    }
}

bool isUnknownCommand(int32_t cmd) {
    // The numbers outside 1 to 52 are unknown, and so are the gaps inside: 35 passes, 36 to 41 do
    // not, 42 passes again. A command that gets a number in a gap has to be taken out of this
    // test, or handleOwnCommand is never reached for it.
    return cmd < 1 || cmd > 52 || cmd == 3 || (cmd >= 36 && cmd <= 41) || cmd == 50 || cmd == 51;
}

// These are numbers of commands received from the client, counted apart from those of outgoing
// notifications: 18 is an upgrade request here but the clipboard notification in retypedObject.
// Null means that a known command without a taker, such as 16, passes without a warning.
const char* unhandledWarning(int32_t cmd) {
    switch (cmd) {
        case 10:
            return "disable privacy mode request ignored, no business handler";
        case 14:
            return "save file recv path ignored, no business handler";
        case 17:
            return "send to remote text ignored, no business handler";
        case 18:
            return "launch upgrade request ignored, no business handler";
        case 19:
            return "acquire update decompressed ignored, no business handler";
        case 21:
            return "remote assist code refresh ignored, no business handler";
        case 22:
            return "remote assist file transfer state ignored, no business handler";
        case 23:
            return "wol setting check ignored, no business handler";
        case 24:
            return "wol setting enable ignored, no business handler";
        case 27:
            return "network card check ignored, no business handler";
        case 29:
            return "input method info ignored, no business handler";
        case 30:
            return "plugin install state ignored, no business handler";
        case 32:
            return "remote assist allow result ignored, no business handler";
        case 33:
            return "display capture setting ignored, no business handler";
        case 34:
            return "display flip screen ignored, no business handler";
        case 35:
            return "drag drop paste ignored, no business handler";
        case 46:
            return "display bitrate limit ignored, no business handler";
        case 52:
            return "file_receive_path_query result=ignored reason=business_handler_unavailable";
        default:
            return nullptr;
    }
}

}  // namespace

IpcSvrWrapper::IpcSvrWrapper(foundation::BusinessContext& context, foundation::BusinessModules& modules,
                             ControlledWrapper* engine, shared::ipc::IPCApi& api)
    : context_(&context), modules_(&modules), engine_(engine), api_(api), dispatcher_(&modules) {
    // Registered in the body, after the members are built, because the library can call in through
    // this pointer from its own threads. The engine may be null, which handleLitePunch checks;
    // context and modules are kept by address and have to outlive the wrapper.
    api_.setServerDispatch(this);
}

IpcSvrWrapper::~IpcSvrWrapper() {
    // Only its own registration is removed: if another dispatch has been set since, that one stays
    // in place.
    if (api_.serverDispatch() == this) api_.clearServerDispatch();
    backlog_->close();
    // Tasks already posted capture `this` through weakCallback, so they are invalidated before the
    // members are destroyed.
    invalidateWeakCallbacks();
}

void IpcSvrWrapper::startServer(const std::string& initKey) {
    // Needed for a start that follows stopServer, which left the backlog closed. While it is
    // closed reserve hands out no ticket, and commands would be posted without being counted, so
    // it opens before the first client can send.
    backlog_->open();
    api_.initServer(kEndpointName, utils::string::utf8ToWide(initKey));
}

// Held readers go first: closing joins them, and runs on the main loop they wait for.
void IpcSvrWrapper::stopServer() {
    backlog_->close();
    api_.closeServer();
}

std::string IpcSvrWrapper::currentClient() const {
    // The id is copied out under the lock, so callers such as sendObject can go on to the library
    // without holding it. The client may close in the meantime; the copy then names a client that
    // is no longer current.
    std::lock_guard<std::mutex> lock(clientMutex_);
    return currentClientId_;
}

bool IpcSvrWrapper::hasClient() const { return !currentClient().empty(); }

bool IpcSvrWrapper::guiSessionId(uint32_t& sessionId) const {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    // The output is written only when a valid id is held; on false the caller's variable keeps its
    // old value. The cast loses nothing, since handleGuiSessionUpdate stores no negative id as
    // valid.
    if (guiSessionValid_) sessionId = static_cast<uint32_t>(guiSessionId_);
    return guiSessionValid_;
}

// ---- dispatch operations (IPC library threads) ----

template <typename Body>
void IpcSvrWrapper::onMainLoop(Body body) {
    utils::thread_runtime::ILoopRunner* loop = context_->runtime->mainLoop();
    // On the main loop itself the body runs before the call returns; from a library thread it is
    // posted and the call returns at once. Bodies therefore have to capture their arguments by
    // value.
    if (loop->runsTasksOnCurrentThread()) return body();
    loop->postTask(weakCallback(std::move(body)));
}

void IpcSvrWrapper::newClientConnection(const std::string& connectionId) {
    onMainLoop([this, connectionId] {
        ORVO_LOG_INFO(kTag) << "ipc_connection state=established";
        // Readiness belongs to the client that reported it, so a new client starts as not ready
        // even when the old one never closed. This runs before clientMutex_ is taken because it
        // calls the modules: one that sends from that callback locks the same non-recursive mutex
        // in currentClient.
        setClientUiReady(false);
        std::lock_guard<std::mutex> lock(clientMutex_);
        currentClientId_ = connectionId;
    });
}

void IpcSvrWrapper::clientConnectionClose(const std::string& connectionId) {
    onMainLoop([this, connectionId] {
        ORVO_LOG_INFO(kTag) << "ipc_connection state=closed";
        {
            std::lock_guard<std::mutex> lock(clientMutex_);
            // A close can arrive after its client was replaced. With A connected, then B, then the
            // close of A, the current id is B: the close is ignored and B keeps its connection,
            // readiness and session id.
            if (connectionId != currentClientId_) {
                ORVO_LOG_WARN(kTag) << "ipc_connection_close result=ignored reason=stale_client";
                return;
            }
            currentClientId_.clear();
        }
        // Both locks are confined to their blocks, so the modules and the session handler are
        // called with neither held and may ask for the client or the session id. By then the id is
        // already empty, so a send from those callbacks returns false.
        setClientUiReady(false);
        {
            // The session id was reported by the client that has just gone, so it must not be
            // handed out for the next one.
            std::lock_guard<std::mutex> lock(sessionMutex_);
            guiSessionValid_ = false;
            guiSessionId_ = 0;
        }
        // The controlled session hears of the close before the modules do.
        dispatcher_.onIpcClientClosed();
        modules_->onIpcClientDisconnected();
    });
}

void IpcSvrWrapper::onRecvData(const std::string&, const std::string& payload) {
    utils::thread_runtime::ILoopRunner* loop = context_->runtime->mainLoop();
    // Inline handling skips the backlog: reserve may block until the main loop frees room, and a
    // wait on that very thread would never end.
    if (loop->runsTasksOnCurrentThread()) return handleCommand(payload);
    // Held until the command has been handled, or dropped with its task.
    std::shared_ptr<void> waiting = backlog_->reserve(payload.size());
    // The task owns a copy of the payload and the ticket. A null ticket, handed out while the
    // backlog is closed, does not hold the command back; it is posted uncounted.
    loop->postTask(weakCallback([this, payload, waiting] { handleCommand(payload); }));
}

void IpcSvrWrapper::onClientSignatureVerificationFailed() {
    onMainLoop([] {
        shared::reporting::reportFields("event_certificate_validation");
        ORVO_LOG_WARN(kTag) << "ipc_connection result=rejected reason=signature_verification_failed";
    });
}

// ---- received commands (main loop) ----

void IpcSvrWrapper::handleCommand(const std::string& payload) {
    // The readers below throw InvalidPayload from any depth, and this one handler turns it into a
    // single log line. An exception that left this function would escape into the main loop or the
    // library.
    try {
        nlohmann::json command;
        std::string error;
        if (!utils::json::parseObject(payload, command, error)) throw InvalidPayload{};
        const int32_t cmd = readInt(require(command, "cmd"));
        // The dispatcher gets the raw payload first, so the session and the modules have already
        // acted when handleOwnCommand reads its own members. A member missing there ends the
        // command with an error but does not undo what they did.
        const bool handled = dispatcher_.dispatch(cmd, payload);
        // Checked after the dispatch, so even a number in a gap was offered to the session and the
        // modules. The wrapper's own handling is skipped for it whatever they answered.
        if (isUnknownCommand(cmd)) {
            ORVO_LOG_ERROR(kTag) << "unknown cmd: " << cmd;
            return;
        }
        handleOwnCommand(cmd, command, handled);
    } catch (const InvalidPayload&) {
        // Only the size is logged, not the text: the payload of a proxy command, for one, holds a
        // password.
        ORVO_LOG_ERROR(kTag) << "ipc_message_dispatch result=failed reason=invalid_payload payload_size="
                             << payload.size();
    }
}

// Runs the commands the wrapper answers itself, whether or not the dispatcher found a taker. Cases
// that return here never reach the warning at the end; the others fall out of the switch and
// return what the dispatcher reported.
bool IpcSvrWrapper::handleOwnCommand(int32_t cmd, const nlohmann::json& command, bool handled) {
    switch (cmd) {
        case 9:
            if (context_->connection) context_->connection->disconnect();
            return true;
        case 11:
            // The answer is false while no session is bound as well as before the room exists, so
            // the client gets notification 15 only for a room that is there.
            if (dispatcher_.isRoomCreated()) {
                notifyRoomCreated();
            } else {
                ORVO_LOG_INFO(kTag) << "Room has not create success, send data later";
            }
            return true;
        case 15:
            readBool(require(command, "status"));
            return true;
        case 17:
            // The text is checked only when nobody took the command. If it is missing, the throw
            // reports an invalid payload in place of the unhandled warning.
            if (!handled) readText(require(command, "data"));
            break;
        case 20: {
            const std::string data = readText(require(command, "data"));
            ORVO_LOG_INFO(kTag) << "onRefreshSensorConfig";
            shared::reporting::setEventLimits(shared::reporting::reportingConfigFor(1), data);
            return true;
        }
        case 26:
            ORVO_LOG_INFO(kTag) << "Received query controlled state request";
            // The reply to 26 goes out as notification 23.
            respondCurrentControlledState();
            return true;
        case 31:
            handleGuiSessionUpdate(command);
            return true;
        case 47:
            handleLitePunch(readBool(require(command, "enabled")));
            return true;
        case 48:
            handleProxyConfig(command);
            return true;
        case 49:
            setClientUiReady(readBool(require(command, "ready")));
            return true;
        default:
            break;
    }
    if (!handled) {
        if (const char* warning = unhandledWarning(cmd)) ORVO_LOG_WARN(kTag) << warning;
    }
    return handled;
}

void IpcSvrWrapper::handleGuiSessionUpdate(const nlohmann::json& command) {
    // Both members are read before the lock and before any change, so a malformed update throws
    // and leaves the previous id in force. session_id is required only when ok is true; a reported
    // failure may leave it out.
    const bool ok = readBool(require(command, "ok"));
    const int32_t sessionId = ok ? readInt(require(command, "session_id")) : 0;
    std::lock_guard<std::mutex> lock(sessionMutex_);
    if (!ok) {
        guiSessionValid_ = false;
        guiSessionId_ = 0;
        ORVO_LOG_WARN(kTag) << "ipc_session_update result=failed session_id=unknown reason=peer_reported_failure";
    } else if (sessionId < 0) {
        guiSessionValid_ = false;
        guiSessionId_ = 0;
        ORVO_LOG_WARN(kTag) << "ipc_session_update result=failed session_id=" << sessionId
                            << " reason=invalid_session_id";
    } else {
        guiSessionValid_ = true;
        guiSessionId_ = sessionId;
        ORVO_LOG_INFO(kTag) << "ipc_session_update result=success session_id=" << sessionId;
    }
}

void IpcSvrWrapper::handleLitePunch(bool enabled) {
    ORVO_LOG_INFO(kTag) << "Received enable_lite_punch: " << (enabled ? "true" : "false");
    if (!engine_) return;
    // The engine is given the setting first, with or without a connection; a live connection is
    // then updated on its own. Handle 0 stands for no connection.
    engine_->setLitePunchEnabled(enabled);
    const uint32_t handle = context_->connection ? context_->connection->currentHandle() : 0;
    if (handle != 0) {
        // The update of the live connection is an operand of this log statement, so the statement
        // does more than log and cannot be dropped as mere output.
        ORVO_LOG_INFO(kTag) << "UpdateIceConnectionConfig for lite_punch, result="
                            << engine_->updateIceConnectionConfig(handle, enabled);
    } else {
        ORVO_LOG_INFO(kTag) << "No active connection, setting will be applied on next room creation";
    }
}

void IpcSvrWrapper::handleProxyConfig(const nlohmann::json& command) {
    const int32_t seqNo = optional(command, "seq_no", 0, readInt);
    shared::business_api::ProxyConfig config;
    config.settingType = optional(command, "setting_type", 0, readInt);
    config.type = optional(command, "type", 0, readInt);
    config.host = optional(command, "host", std::string(), readText);
    const int32_t port = optional(command, "port", 0, readInt);
    // The port is read as a full integer and checked before it is narrowed. 70000 becomes 0; a
    // bare cast would have turned it into 4464, a port nobody asked for.
    config.port = port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
    config.username = optional(command, "username", std::string(), readText);
    config.password = optional(command, "password", std::string(), readText);
    config.bypass = optional(command, "bypass", std::string(), readText);

    auto& manager = shared::business_api::NetworkProxyManager::instance();
    // Taken before updateConfig, since afterwards the manager could no longer tell what was in
    // force. The comparison below needs it.
    const shared::business_api::ProxyConfig before = manager.getConfig(false);
    std::string error;
    const bool success = manager.updateConfig(config, &error);
    ORVO_LOG_INFO(kTag) << "kIpcReqProxyConfigSet: seq_no=" << seqNo << ", success=" << (success ? 1 : 0)
                        << ", setting_type=" << config.settingType << ", type=" << config.type;
    // The client gets its answer on success and on failure alike, and before the room may be
    // recreated.
    notifyProxyConfigSetResult(seqNo, success, error);
    // Each of the seven settings is compared; seq_no is left out because it names the request and
    // not the proxy. Sending the same settings again is answered but leaves the room alone. A
    // setting added to the configuration has to be added here too, or a change to it alone will
    // not recreate the room.
    const bool changed = before.settingType != config.settingType || before.type != config.type ||
                         before.host != config.host || before.port != config.port ||
                         before.username != config.username || before.password != config.password ||
                         before.bypass != config.bypass;
    if (success && changed) dispatcher_.handleRecreateRoomRequest();
}

void IpcSvrWrapper::setClientUiReady(bool ready) {
    // exchange stores the new value and returns the old one in a single step, so the modules hear
    // of changes only. A second ready=true from the same client, or a close after it was never
    // ready, ends here.
    if (clientUiReady_.exchange(ready) == ready) return;
    ORVO_LOG_INFO(kTag) << "ipc_client_ui_ready state=" << (ready ? 1 : 0);
    modules_->onUiReadyChanged(ready);
}

// ---- sending ----

bool IpcSvrWrapper::sendObject(nlohmann::json& object, int32_t cmd) {
    const std::string client = currentClient();
    // Without a client nothing is queued for later: the notification is dropped and false is
    // returned. True means that the text was handed to the library, not that the client has read
    // it.
    if (client.empty()) return false;
    // Set last, so it replaces any "cmd" member that came with a module's own payload; the number
    // passed to send decides.
    object["cmd"] = cmd;
    // By default dump throws on text that is not valid UTF-8. The replace handler writes U+FFFD
    // for the bad bytes instead, so one broken string cannot fail the send. The indent of -1 keeps
    // the output on one line.
    api_.sendToClient(client, object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return true;
}

bool IpcSvrWrapper::send(const foundation::IpcMessage& message) {
    const int32_t cmd = message.cmd;
    // Takes numbers 9 to 47 only. Those from 2 to 8 are sent by the typed notifications further
    // down, which call sendObject directly and so do not pass this check.
    if (!hasClient() || cmd < 9 || cmd > 47) return false;
    switch (cmd) {
        // Refused here; 13, 15, 22, 23 and 44 have typed notifications of their own that build
        // their members.
        case 13:
        case 15:
        case 22:
        case 23:
        case 40:
        case 41:
        case 44:
        case 45:
            return false;
        case 11: {
            // The payload travels as one string under "data" and is not parsed, so it need not be
            // JSON.
            nlohmann::json object{{"data", message.payload}};
            return sendObject(object, cmd);
        }
        case 16:
        case 18:
        case 21:
        case 26:
        case 27:
            return sendRetyped(cmd, message.payload);
        case 17: {
            ORVO_LOG_INFO(kTag) << "stop acquire update";
            // Any payload is left out; the client receives the number alone.
            nlohmann::json object = nlohmann::json::object();
            return sendObject(object, cmd);
        }
        case 19:
        case 20: {
            // Handle and payload are copied because the task may run after the caller's message is
            // gone. True here means only that the task was posted: if the client has left by the
            // time it runs, sendObject drops the notification and the caller does not learn of it.
            const int32_t handle = message.handle;
            const std::string data = message.payload;
            context_->runtime->mainLoop()->postTask(weakCallback([this, cmd, handle, data] {
                nlohmann::json object{{"handle", handle}, {"data", data}};
                sendObject(object, cmd);
            }));
            return true;
        }
        default:
            break;
    }
    nlohmann::json object = nlohmann::json::object();
    std::string error;
    // An empty payload is allowed and goes out as the number alone, for instance {"cmd":9}.
    // Anything else has to be a JSON object, to which the number can be added.
    if (!message.payload.empty() && !utils::json::parseObject(message.payload, object, error)) {
        ORVO_LOG_ERROR(kTag) << "generic ipc payload parse result=failed";
        return false;
    }
    return sendObject(object, cmd);
}

bool IpcSvrWrapper::sendRetyped(int32_t cmd, const std::string& payload) {
    const RetypeErrors errors = retypeErrors(cmd);
    nlohmann::json in;
    std::string error;
    if (!utils::json::parseObject(payload, in, error)) {
        ORVO_LOG_ERROR(kTag) << errors.invalidPayload;
        return false;
    }
    nlohmann::json object;
    try {
        // The outgoing object is rebuilt member by member, so what a module adds beyond the listed
        // names does not reach the client. A throw leaves `object` empty and returns before the
        // send, so no half-built notification goes out.
        object = retypedObject(cmd, in);
    } catch (const InvalidPayload&) {
        ORVO_LOG_ERROR(kTag) << errors.invalidField;
        return false;
    }
    return sendObject(object, cmd);
}

// ---- typed notifications ----

void IpcSvrWrapper::notifyDeviceInitialized(bool initialized, const std::string& clientId,
                                            const std::string& deviceId) {
    ORVO_LOG_INFO(kTag) << "ipc_device_initialized_notify result=queued initialized=" << (initialized ? 1 : 0);
    nlohmann::json object{{"isDeviceInited", initialized}, {"clientId", clientId}, {"deviceId", deviceId}};
    sendObject(object, 2);
}

void IpcSvrWrapper::respondLogin(const shared::misc::user_login::UserLoginInfo& info) {
    nlohmann::json object{{"loginType", info.loginType},
                          {"loginResultCategory", info.loginResultCategory},
                          {"isLoginSuccess", info.isLoginSuccess},
                          {"isDeviceInited", info.isDeviceInited},
                          {"token", info.token},
                          {"userId", info.userId},
                          {"guestToken", info.guestToken},
                          {"guestId", info.guestId},
                          {"nickName", info.nickName},
                          {"clientId", info.clientId},
                          {"deviceId", info.deviceId},
                          {"errorMsg", info.errorMsg},
                          {"serverVersion", shared::business_state::getAppVersion()},
                          {"errorCode", info.errorCode}};
    const bool sent = sendObject(object, 3);
    // Level and text both follow whether a client was there to take the answer. The line names
    // type, success and code and leaves out the tokens that the object carries.
    ORVO_LOG(sent ? utils::kLogInfo : utils::kLogWarn, kTag)
        << (sent ? "ipc_response operation=login result=dispatched type="
                 : "ipc_response operation=login result=skipped reason=client_disconnected type=")
        << info.loginType << " success=" << (info.isLoginSuccess ? 1 : 0) << " code=" << info.errorCode;
}

void IpcSvrWrapper::respondLogout() {
    nlohmann::json object = nlohmann::json::object();
    if (sendObject(object, 4)) {
        ORVO_LOG_INFO(kTag) << "ipc_response operation=logout result=dispatched";
    } else {
        ORVO_LOG_WARN(kTag) << "ipc_response operation=logout result=skipped reason=client_disconnected";
    }
}

void IpcSvrWrapper::notifyRelogin() {
    ORVO_LOG_INFO(kTag) << "ipc_relogin_notify result=queued";
    nlohmann::json object = nlohmann::json::object();
    sendObject(object, 5);
}

void IpcSvrWrapper::notifySignalServerState(bool state, int32_t errorCode) {
    if (state) {
        ORVO_LOG_INFO(kTag) << "ipc_signal_server_state result=success";
    } else {
        ORVO_LOG_ERROR(kTag) << "ipc_signal_server_state result=failed code=" << errorCode;
    }
    nlohmann::json object{{"state", state}, {"errorCode", errorCode}};
    sendObject(object, 6);
}

void IpcSvrWrapper::notifyControlledConnected() {
    ORVO_LOG_INFO(kTag) << "IpcServerWrapper::notifyControlledConnected";
    nlohmann::json object = nlohmann::json::object();
    sendObject(object, 7);
}

void IpcSvrWrapper::notifyControlledDisconnected() {
    ORVO_LOG_INFO(kTag) << "IpcServerWrapper::notifyControlledDisconnected";
    nlohmann::json object = nlohmann::json::object();
    sendObject(object, 8);
}

void IpcSvrWrapper::notifyLaunchApp(const std::string& commandLine, const std::string& arguments,
                                    const std::string& workingDirectory) {
    nlohmann::json object{{"cmdline", commandLine}, {"arg", arguments}, {"current_work_dir", workingDirectory}};
    const bool sent = sendObject(object, 13);
    ORVO_LOG(sent ? utils::kLogInfo : utils::kLogWarn, kTag)
        << (sent ? "launch_app_notify result=dispatched executable="
                 : "launch_app_notify result=skipped reason=client_unavailable executable=")
        << commandLine << " args=" << arguments << " working_dir=" << workingDirectory;
}

void IpcSvrWrapper::notifyRoomCreated() {
    nlohmann::json object = nlohmann::json::object();
    if (sendObject(object, 15)) {
        ORVO_LOG_INFO(kTag) << "ipc_room_created_notify result=queued";
    } else {
        ORVO_LOG_ERROR(kTag) << "ipc_room_created_notify result=failed reason=no_client";
    }
}

void IpcSvrWrapper::notifyAppList(const std::string& appList) {
    nlohmann::json object{{"app_list", appList}};
    sendObject(object, 22);
}

void IpcSvrWrapper::respondControlledState(bool controlled) {
    nlohmann::json object{{"is_controlled", controlled}};
    if (sendObject(object, 23)) ORVO_LOG_INFO(kTag) << "Respond controlled state: " << (controlled ? 1 : 0);
}

void IpcSvrWrapper::respondCurrentControlledState() {
    // Only the Controlled phase counts; any other phase, or no state object at all, is answered
    // with false.
    const bool controlled =
        context_->controlledState && context_->controlledState->sessionPhase() == foundation::SessionPhase::Controlled;
    // The value was read when the request was handled and travels with the task, so the answer
    // describes that moment and not the one in which it is sent.
    context_->runtime->mainLoop()->postTask(weakCallback([this, controlled] {
        ORVO_LOG_INFO(kTag) << "respond controlled state on main thread, current: " << (controlled ? 1 : 0);
        respondControlledState(controlled);
    }));
}

void IpcSvrWrapper::notifyProxyConfigSetResult(int32_t seqNo, bool success, const std::string& error) {
    ORVO_LOG_INFO(kTag) << "notifyProxyConfigSetResult: seq_no=" << seqNo << ", success=" << (success ? 1 : 0);
    // seq_no repeats the number from the client's request, so the client can match the answer to
    // it; it is 0 when the request had none.
    nlohmann::json object{{"seq_no", seqNo}, {"success", success}, {"error_msg", error}};
    sendObject(object, 44);
}

}  // namespace host
