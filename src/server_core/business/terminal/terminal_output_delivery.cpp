#include "server_core/business/terminal/terminal_output_delivery.h"

#include <nlohmann/json.hpp>

#include "shared/terminal/terminal_frame.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace host::business::terminal {
namespace {

constexpr const char* kTag = "Server.Terminal";

void logFailure(const char* stage, uint32_t sessionId) {
    ORVO_LOG_WARN(kTag) << "terminal output delivery result=failed stage=" << stage << " session_id=" << sessionId;
}

}  // namespace

TerminalOutputDelivery::TerminalOutputDelivery(Sender sender, uint32_t sessionId)
    : sender_(std::move(sender)), sessionId_(sessionId) {}

bool TerminalOutputDelivery::sendFrame(uint32_t channel, uint8_t type, const std::string& payload,
                                       const char* encodeStage, const char* sendStage) {
    shared::terminal::Frame frame;
    frame.type = type;
    frame.session_id = sessionId_;
    frame.payload = payload;
    std::string bytes;
    if (!shared::terminal::encodeFrame(frame, bytes)) {
        logFailure(encodeStage, sessionId_);
        return false;
    }
    if (!sender_(channel, bytes)) {
        logFailure(sendStage, sessionId_);
        return false;
    }
    return true;
}

void TerminalOutputDelivery::dropBuffer() {
    buffering_ = false;
    startupBuffer_.clear();
    startupBytes_ = 0;
}

void TerminalOutputDelivery::keepStartupChunk(const std::string& bytes) {
    startupBuffer_.push_back(bytes);
    startupBytes_ += bytes.size();
    bool dropped = false;
    while (startupBytes_ > kMaxStartupOutputBytes && startupBuffer_.size() > 1) {
        startupBytes_ -= startupBuffer_.front().size();
        startupBuffer_.pop_front();
        dropped = true;
    }
    if (dropped)
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "terminal output delivery startup_output trimmed session_id=" << sessionId_;
}

bool TerminalOutputDelivery::deliverOpenResponse(uint32_t channel, const std::string& openResponse) {
    std::lock_guard lock(mutex_);
    if (channel == 0 || !enabled_ || !sender_) return false;
    if (!sender_(channel, openResponse)) {
        logFailure("open_response", sessionId_);
        return false;
    }
    if (buffering_) {
        for (const std::string& chunk : startupBuffer_) {
            if (!sendFrame(channel, static_cast<uint8_t>(shared::terminal::FrameType::stdout_data), chunk,
                           "startup_output", "startup_output")) {
                dropBuffer();
                return false;
            }
        }
    }
    dropBuffer();
    attachedChannel_ = channel;
    return true;
}

void TerminalOutputDelivery::deliverOutput(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    if (!enabled_ || bytes.empty()) return;
    if (buffering_) {
        keepStartupChunk(bytes);
        return;
    }
    if (attachedChannel_ == 0 || !sender_) return;
    sendFrame(attachedChannel_, static_cast<uint8_t>(shared::terminal::FrameType::stdout_data), bytes,
              "stdout_encode", "stdout_send");
}

void TerminalOutputDelivery::deliverExit(int exitStatus) {
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    if (attachedChannel_ != 0 && sender_) {
        const std::string payload = utils::json::dump(nlohmann::json{{"exit_code", exitStatus}});
        sendFrame(attachedChannel_, static_cast<uint8_t>(shared::terminal::FrameType::exit), payload, "exit_encode",
                  "exit_send");
    }
    enabled_ = false;
    attachedChannel_ = 0;
    dropBuffer();
}

void TerminalOutputDelivery::startBuffering() {
    std::lock_guard lock(mutex_);
    if (!enabled_ || attachedChannel_ != 0) return;
    dropBuffer();
    buffering_ = true;
}

void TerminalOutputDelivery::discardBuffer() {
    std::lock_guard lock(mutex_);
    dropBuffer();
}

void TerminalOutputDelivery::detach(uint32_t channel) {
    std::lock_guard lock(mutex_);
    if (channel == attachedChannel_) attachedChannel_ = 0;
}

void TerminalOutputDelivery::disable() {
    std::lock_guard lock(mutex_);
    enabled_ = false;
    attachedChannel_ = 0;
    dropBuffer();
}

bool TerminalOutputDelivery::isAttached() const {
    std::lock_guard lock(mutex_);
    return attachedChannel_ != 0 && enabled_;
}

}  // namespace host::business::terminal
