#pragma once

// For tests of the controller's terminal code: a scripted control
// connection (records what is sent, lets the test raise engine events), a
// host whose main thread is the test's own with a clock the test advances,
// and a client that records every callback.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>


#include "client_core/terminal/terminal_attach_client.h"
#include "client_core/terminal/terminal_connection_host.h"
#include "client_core/main/manual_task_clock.h"
#include "shared/terminal/terminal_frame.h"

namespace terminal_connection::testing {

class FakeLink : public ITerminalControlLink {
public:
    bool alive = true;
    uint32_t handle = 0;
    bool pbConnected = false;
    bool peerConnected = false;
    uint32_t flags = 0;
    bool refuseSends = false;
    std::vector<std::string> sent;
    std::vector<std::string> sessionStarts;  // attempt ids
    ITerminalLinkEvents* sink = nullptr;

    bool isAlive() const override { return alive; }
    uint32_t sessionHandle() const override { return handle; }
    bool isPbConnected() const override { return pbConnected; }
    bool isPeerConnected() const override { return peerConnected; }
    void addConnectFlags(uint32_t bits) override { flags |= bits; }
    void closeChannel(uint32_t bits) override {
        if ((flags & bits) == bits) flags &= ~bits;
    }
    void startControlSession(const std::string& attemptId) override { sessionStarts.push_back(attemptId); }
    bool sendBinaryData(const std::string& bytes) override {
        if (refuseSends) return false;
        sent.push_back(bytes);
        return true;
    }
    void setEventSink(ITerminalLinkEvents* s) override { sink = s; }

    // The frames among what was sent, decoded.
    std::vector<shared::terminal::Frame> sentFrames() const {
        std::vector<shared::terminal::Frame> frames;
        for (const std::string& bytes : sent) {
            if (auto frame = shared::terminal::decodeFrame(bytes.data(), bytes.size())) frames.push_back(*frame);
        }
        return frames;
    }
    std::vector<qz_pb::Message> sentMessages() const {
        std::vector<qz_pb::Message> messages;
        for (const std::string& bytes : sent) {
            qz_pb::Message message;
            if (!shared::terminal::looksLikeFrame(bytes.data(), bytes.size()) && message.ParseFromString(bytes)) {
                messages.push_back(message);
            }
        }
        return messages;
    }

    // The engine's side: a session up with the peer and the channel open.
    void connectPeer(uint32_t h) {
        handle = h;
        sink->onSessionHandleChanged(h);
        sink->onPeerConnected(h);
        sink->onBinaryChannelOpened();
    }
    void deliver(const std::string& bytes) { sink->onBinaryDataReceived(ConnectionData{handle, bytes}); }
    void deliverFrame(uint8_t type, uint32_t sessionId, const std::string& payload) {
        shared::terminal::Frame frame;
        frame.type = type;
        frame.session_id = sessionId;
        frame.payload = payload;
        std::string bytes;
        shared::terminal::encodeFrame(frame, bytes);
        deliver(bytes);
    }
    void deliverMessage(const qz_pb::Message& message) { deliver(message.SerializeAsString()); }
};

class FakeHost : public ITerminalConnectionHost, public client_core::testing::ManualTaskClock {
public:
    bool controlledByRemote = false;
    TerminalDeviceLookup device{true, true, std::string("CONNECTED")};
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    bool linkMissing = false;
    std::vector<std::string> takeovers;
    std::function<void(const RoomTakeoverReply&)> pendingTakeover;

    bool isControlledByRemote() override { return controlledByRemote; }
    TerminalDeviceLookup lookupDevice(const std::string&) override { return device; }
    std::shared_ptr<ITerminalControlLink> controlLink(const std::string&, bool) override {
        return linkMissing ? nullptr : link;
    }
    void requestRoomTakeover(const std::string& deviceId,
                             std::function<void(const RoomTakeoverReply&)> onReply) override {
        takeovers.push_back(deviceId);
        pendingTakeover = std::move(onReply);
    }
    void postMainThreadTask(std::function<void()> task, uint32_t delayMs) override { post(std::move(task), delayMs); }
};

class RecordingClient : public TerminalAttachClient {
public:
    std::vector<std::string> events;
    std::vector<shared::terminal::Frame> frames;
    std::vector<qz_pb::Message> messages;
    std::vector<TerminalRequestFailure> failures;
    std::optional<std::string> closedMessage;
    int closedCode = 0;
    int closedReject = 0;
    int closedCount = 0;
    std::function<void(const char*)> onProgress;
    // Set by whoever attached the client: a client detaches before it goes.
    std::function<void(RecordingClient*)> detachOnDestruction;

    RecordingClient() = default;
    RecordingClient(const RecordingClient&) = delete;
    RecordingClient& operator=(const RecordingClient&) = delete;
    ~RecordingClient() override {
        if (detachOnDestruction) detachOnDestruction(this);
    }

    void onTerminalReady() override { events.push_back("ready"); }
    void onTerminalProgress(const char* stage) override {
        events.emplace_back(stage);
        if (onProgress) onProgress(stage);
    }
    void onTerminalFrame(const shared::terminal::Frame& frame) override { frames.push_back(frame); }
    void onTerminalMessage(const qz_pb::Message& message) override { messages.push_back(message); }
    void onTerminalRequestFailed(const TerminalRequestFailure& failure) override { failures.push_back(failure); }
    void onTerminalClosed(const std::string& message, int code, int rejectReason) override {
        closedMessage = message;
        closedCode = code;
        closedReject = rejectReason;
        ++closedCount;
    }
    bool ready() const { return std::find(events.begin(), events.end(), "ready") != events.end(); }
};

inline shared::terminal::Frame makeFrame(shared::terminal::FrameType type, uint32_t sessionId = 0,
                                         std::string payload = {}) {
    shared::terminal::Frame frame;
    frame.type = static_cast<uint8_t>(type);
    frame.session_id = sessionId;
    frame.payload = std::move(payload);
    return frame;
}

inline qz_pb::Message checkEnvRequest(int64_t id) {
    qz_pb::Message message;
    message.mutable_rpc_request()->mutable_request_header()->set_request_id(id);
    message.mutable_rpc_request()->mutable_terminal_check_env_req();
    return message;
}

inline qz_pb::Message renameRequest(int64_t id, uint32_t sessionId, const std::string& name) {
    qz_pb::Message message;
    message.mutable_rpc_request()->mutable_request_header()->set_request_id(id);
    auto* rename = message.mutable_rpc_request()->mutable_terminal_rename_session_req();
    rename->set_session_id(sessionId);
    rename->set_name(name);
    return message;
}

inline qz_pb::Message checkEnvAnswer(int64_t id, int32_t code, const std::string& text) {
    qz_pb::Message message;
    message.mutable_rpc_response()->mutable_response_header()->set_request_id(id);
    auto* answer = message.mutable_rpc_response()->mutable_terminal_check_env_resp();
    answer->set_code(code);
    answer->set_message(text);
    return message;
}

inline qz_pb::Message renameAnswer(int64_t id, uint32_t sessionId, int32_t code, const std::string& text) {
    qz_pb::Message message;
    message.mutable_rpc_response()->mutable_response_header()->set_request_id(id);
    auto* answer = message.mutable_rpc_response()->mutable_terminal_rename_session_resp();
    answer->set_session_id(sessionId);
    answer->set_code(code);
    answer->set_message(text);
    return message;
}

}  // namespace terminal_connection::testing
