/*
 * Moves clipboard messages between the controller's connection and the GUI's IPC channel.
 * Controller messages arrive as serialized envelopes: a text change is unpacked, handed to the GUI
 * and answered here, while clipboard requests and responses are only parsed to recognise them and
 * then relayed whole. GUI messages arrive as JSON with Base64 in "data" and leave as envelopes
 * over the current connection. Handlers return true once a message is theirs, even if it had to be
 * dropped, and false lets the next handler try. The entry points load the context once and pass it
 * down, and a null context ends the work.
 */
#include "server_core/business/clipboard/clipboard_module.h"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/i_runtime_context.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"
#include "utils/string/encoding.h"
#include "utils/string/json_utils.h"

namespace host::business::clipboard {
namespace {

constexpr char kTag[] = "Server.Clip";
constexpr int32_t kRpcRequest = qz_pb::Message::kRpcRequest;
constexpr int32_t kRpcResponse = qz_pb::Message::kRpcResponse;
// Of these IPC numbers, 16 and 17 come from the GUI and are listed in kIpcTypes; 11, 18, 19 and 20
// are only sent to it.
constexpr int32_t kIpcRemoteText = 11;
constexpr int32_t kIpcClipboardOpen = 18;
constexpr int32_t kIpcClipRequest = 19;
constexpr int32_t kIpcClipResponse = 20;
constexpr int32_t kIpcClipboardText = 16;
constexpr int32_t kIpcSendRemoteText = 17;
// The controller's clipboard level from which it takes text change requests.
constexpr int32_t kClipboardTextChangeLevel = 3;

// The module hands out spans over these two arrays, so they need static storage.
constexpr std::array<int32_t, 2> kControllerTypes{kRpcRequest, kRpcResponse};
constexpr std::array<int32_t, 2> kIpcTypes{kIpcClipboardText, kIpcSendRemoteText};

// Fails on null data as well as on bytes that do not parse. An envelope that parses may still be
// empty, so callers check for the member they want.
bool parseEnvelope(const foundation::ControllerMessage& message, qz_pb::Message& out) {
    return message.data && out.ParseFromArray(message.data, static_cast<int>(message.size));
}

// Null if any link is absent: the context, its connection object or a current connection.
foundation::IConnectionContext* activeConnection(foundation::BusinessContext* context) {
    return context && context->connection ? context->connection->currentConnection() : nullptr;
}

// Without a current connection the message is dropped silently.
void sendToController(foundation::BusinessContext* context, qz_pb::Message& message) {
    if (foundation::IConnectionContext* connection = activeConnection(context)) {
        connection->sendTextData(message.SerializeAsString());
    }
}

// The answer to a request the GUI cannot take, for the requests a controller
// waits on (format data, a file's bytes), which would otherwise wait for ever.
std::optional<qz_pb::Message> failedAnswer(const qz_pb::RpcRequest& request) {
    // An unset clip_request reads as an empty default message, so such a request leaves through
    // the next line with no answer.
    const qz_pb::ClipboardRequest& clip = request.clip_request();
    if (!clip.has_format_data_ask() && !clip.has_file_contents_request()) return std::nullopt;
    qz_pb::Message answer;
    qz_pb::RpcResponse* response = answer.mutable_rpc_response();
    // The controller's own request id is copied so that it can match the failure to the request it
    // is waiting on.
    response->mutable_response_header()->set_request_id(request.request_header().request_id());
    if (clip.has_format_data_ask()) {
        response->mutable_clip_response()->mutable_format_data_confirm()->set_err(qz_pb::CB_FAILED);
        return answer;
    }
    const qz_pb::ClipboardFileContentsRequest& read = clip.file_contents_request();
    qz_pb::ClipboardFileContentsResponse* failed = response->mutable_clip_response()->mutable_file_contents_response();
    // The fields that identify the read are echoed: a request for task 4, index 0, offset 4096
    // gets an error with the same three values.
    failed->set_task_id(read.task_id());
    failed->set_list_index(read.list_index());
    failed->set_pos_offset(read.pos_offset());
    failed->set_err(qz_pb::CB_FAILED);
    return answer;
}

// Uses context and context->connection unchecked, so call it only after activeConnection() has
// returned a connection. Level 2 gives false, level 3 true; no feature helper counts as false.
bool controllerTakesText(foundation::BusinessContext* context) {
    shared::feature_flags::FeatureHelper* features = context->connection->featureHelper();
    return features && features->peerClipboard() >= kClipboardTextChangeLevel;
}

}  // namespace

bool parseIpcData(const std::string& payload, std::string& data) {
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(payload, root, error)) return false;
    const nlohmann::json* member = utils::json::findMember(root, "data");
    if (!member || !member->is_string()) return false;
    // Written only on success, so a failed parse leaves the caller's string as it was. An empty
    // "data" string is a success, and the callers deal with it themselves.
    data = member->get<std::string>();
    return true;
}

ClipboardModule::ClipboardModule() = default;

ClipboardModule::~ClipboardModule() = default;

void ClipboardModule::initialize(foundation::BusinessContext& context) {
    // Stored before connecting, because onControlledChanged does nothing while the pointer is
    // null.
    context_ = &context;
    if (context.connection) {
        context.connection->activeChangedSignal().connect(
            utils::makeSignalSlot<const bool>(this, &ClipboardModule::onControlledChanged));
    }
}

void ClipboardModule::deinitialize() {
    // Clears the pointer and keeps the old value in one step: handlers that load it from now on
    // see null, while the old value is still needed to reach the signal. The slot is built from
    // the same object and method as in initialize, so that it names the connection made there.
    foundation::BusinessContext* context = context_.exchange(nullptr);
    if (context && context->connection) {
        context->connection->activeChangedSignal().disconnect(
            utils::makeSignalSlot<const bool>(this, &ClipboardModule::onControlledChanged));
    }
}

std::span<const int32_t> ClipboardModule::controllerMessageTypes() const { return kControllerTypes; }

std::span<const int32_t> ClipboardModule::ipcMessageTypes() const { return kIpcTypes; }

void ClipboardModule::onControlledChanged(const bool& open) {
    foundation::BusinessContext* context = context_.load();
    if (!context || !context->ipcSender) return;
    const nlohmann::json payload{{"is_open", open}};
    context->ipcSender->send({kIpcClipboardOpen, 0, payload.dump(), false});
}

bool ClipboardModule::onControllerMessage(const foundation::ControllerMessage& message) {
    // One load serves all the handlers below, so a deinitialize on another thread cannot turn the
    // pointer null between two of them.
    foundation::BusinessContext* context = context_.load();
    if (handleTextChangeRequest(context, message)) return true;
    // These are replies to the requests handleClipboardText sends. Nothing here waits for them, so
    // they are consumed without reaching the GUI.
    if (message.type == kRpcResponse) {
        qz_pb::Message envelope;
        // Answers to our own text change requests end here.
        if (parseEnvelope(message, envelope) && envelope.has_rpc_response() &&
            envelope.rpc_response().has_text_change_response()) {
            return true;
        }
    }
    if (handleClipRequest(context, message)) return true;
    return handleClipResponse(context, message);
}

bool ClipboardModule::handleTextChangeRequest(foundation::BusinessContext* context,
                                              const foundation::ControllerMessage& message) {
    if (!context || message.type != kRpcRequest) return false;
    qz_pb::Message envelope;
    if (!parseEnvelope(message, envelope) || !envelope.rpc_request().has_text_change_request()) return false;
    const qz_pb::RpcRequest& request = envelope.rpc_request();

    // Stays false for an empty text, a missing sender or a failed send, and each of these is
    // answered with CB_FAILED. The controller gets an answer in every case, and the message counts
    // as handled.
    bool sent = false;
    const std::string& text = request.text_change_request().data();
    if (!text.empty() && context->ipcSender) {
        sent = context->ipcSender->send({kIpcRemoteText, 0, utils::string::base64Encode(text, false), false});
    }
    qz_pb::Message answer;
    qz_pb::RpcResponse* response = answer.mutable_rpc_response();
    response->mutable_response_header()->set_request_id(request.request_header().request_id());
    response->mutable_text_change_response()->set_err(sent ? qz_pb::CB_SUCCEEDED : qz_pb::CB_FAILED);
    sendToController(context, answer);
    return true;
}

bool ClipboardModule::handleClipRequest(foundation::BusinessContext* context,
                                        const foundation::ControllerMessage& message) {
    if (!context || message.type != kRpcRequest) return false;
    qz_pb::Message envelope;
    if (!parseEnvelope(message, envelope) || !envelope.rpc_request().has_clip_request()) return false;
    // Only a connected GUI client gets the request, and then the answer is left to it. Otherwise
    // the request ends here, with a failure for the kinds failedAnswer covers and no reply for the
    // others.
    if (context->ipcClientState && context->ipcClientState->isClientConnected()) {
        relayToGui(context, message, kIpcClipRequest);
        return true;
    }
    ORVO_LOG_ERROR(kTag) << "client not connected";
    if (std::optional<qz_pb::Message> answer = failedAnswer(envelope.rpc_request())) sendToController(context, *answer);
    return true;
}

bool ClipboardModule::handleClipResponse(foundation::BusinessContext* context,
                                         const foundation::ControllerMessage& message) {
    if (!context || message.type != kRpcResponse) return false;
    qz_pb::Message envelope;
    if (!parseEnvelope(message, envelope) || !envelope.rpc_response().has_clip_response()) return false;
    if (context->ipcClientState && context->ipcClientState->isClientConnected()) {
        relayToGui(context, message, kIpcClipResponse);
    } else {
        // The message is itself an answer, so nothing goes back to the controller when it cannot
        // be delivered.
        ORVO_LOG_ERROR(kTag) << "client not connected";
    }
    return true;
}

void ClipboardModule::relayToGui(foundation::BusinessContext* context, const foundation::ControllerMessage& message,
                                 int32_t cmd) {
    const std::string_view bytes(reinterpret_cast<const char*>(message.data), message.size);
    // The bytes are encoded into a string of their own before the task is posted, so the task does
    // not depend on the buffer behind message.data. The connection handle travels along.
    foundation::IpcMessage ipc{cmd, message.handle, utils::string::base64Encode(bytes, false), false};
    // Captures the context and not the module, so the task may still run after deinitialize,
    // provided the context is alive. The sender is looked up when the task runs.
    context->runtime->mainLoop()->postTask([context, ipc] {
        if (context->ipcSender) context->ipcSender->send(ipc);
    });
}

bool ClipboardModule::onIpcMessage(const foundation::IpcMessage& message) {
    foundation::BusinessContext* context = context_.load();
    if (message.cmd == kIpcSendRemoteText) return handleSendRemoteText(context, message);
    if (message.cmd == kIpcClipboardText) return handleClipboardText(context, message);
    return false;
}

// False means no context or an unusable payload. Empty text, no connection and a controller below
// the text change level all return true: the message was understood, and there is nothing to send.
bool ClipboardModule::handleClipboardText(foundation::BusinessContext* context, const foundation::IpcMessage& message) {
    if (!context) return false;
    std::string data;
    if (!parseIpcData(message.payload, data)) return false;
    if (data.empty()) return true;
    foundation::IConnectionContext* connection = activeConnection(context);
    // The order matters: controllerTakesText dereferences the connection object that the first
    // test has shown to exist.
    if (!connection || !controllerTakesText(context)) return true;
    std::string text = utils::string::base64Decode(data);
    // Cuts the text at its first NUL: the five bytes "ab", NUL, "cd" become "ab". Without a NUL
    // the size stays the same.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    qz_pb::Message request;
    qz_pb::ClipboardTextChangeRequest* change = request.mutable_rpc_request()->mutable_text_change_request();
    change->set_format_id(1);
    change->set_data(text);
    connection->sendTextData(request.SerializeAsString());
    return true;
}

bool ClipboardModule::handleSendRemoteText(foundation::BusinessContext* context,
                                           const foundation::IpcMessage& message) {
    if (!context) return false;
    std::string data;
    if (!parseIpcData(message.payload, data)) {
        ORVO_LOG_ERROR(kTag) << "send to remote text parse failed";
        return false;
    }
    foundation::IConnectionContext* connection = activeConnection(context);
    // The decoded bytes are taken as a complete serialized envelope and sent without parsing.
    // Empty data or no connection sends nothing and still counts as handled.
    if (!data.empty() && connection) connection->sendTextData(utils::string::base64Decode(data));
    return true;
}

}  // namespace host::business::clipboard
