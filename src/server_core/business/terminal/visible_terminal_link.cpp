#include "server_core/business/terminal/visible_terminal_link.h"

#include <algorithm>
#include <optional>

#include "shared/protocols/ipc/local_socket.h"

namespace host::business::terminal {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kCloseWriteTimeoutMs = 500;
constexpr int64_t kReadySliceMs = 100;
constexpr std::size_t kFramedBareMessage = 10;

}  // namespace

bool sendVisibleAttachMessage(utils::LocalSocket& connection, VisibleAttachKind kind) {
    const std::optional<std::string> frame = frameVisibleAttachMessage(VisibleAttachMessage::of(kind));
    return frame && connection.write(*frame, kCloseWriteTimeoutMs).ok();
}

bool waitForVisibleReady(utils::LocalSocket& connection, Clock::time_point attemptDeadline,
                         Clock::time_point openDeadline, const utils::thread_runtime::TaskHandle& cancel,
                         std::string& error, std::string* trailing) {
    if (trailing) trailing->clear();
    if (Clock::now() >= attemptDeadline) return false;
    VisibleAttachFrameBuffer buffer;
    std::string received;
    for (;;) {
        if (cancel.isCancelled()) {
            error = "terminal_open_cancelled";
            return false;
        }
        if (Clock::now() >= openDeadline) {
            error = "terminal_open_timeout";
            return false;
        }
        if (const std::optional<std::string> frame = buffer.takeFrame()) {
            if (!trailing && received.size() != kFramedBareMessage) return false;
            const std::optional<VisibleAttachMessage> message = decodeVisibleAttachMessage(*frame);
            if (!message || message->kind != static_cast<uint8_t>(VisibleAttachKind::Ready)) return false;
            if (trailing) *trailing = received.substr(kFramedBareMessage);
            return true;
        }
        if (buffer.protocolError()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(attemptDeadline - Clock::now()).count();
        const utils::LocalSocketResult waited =
            connection.waitForReadyRead(static_cast<uint64_t>(std::clamp<int64_t>(left, 1, kReadySliceMs)));
        if (waited.status == utils::LocalSocketStatus::timeout) {
            if (Clock::now() >= attemptDeadline) return false;
            continue;
        }
        if (!waited.ok()) return false;
        const utils::LocalSocketReadResult read = connection.readAll();
        if (!read.ok()) return false;
        buffer.append(read.bytes);
        received += read.bytes;
    }
}

}  // namespace host::business::terminal
