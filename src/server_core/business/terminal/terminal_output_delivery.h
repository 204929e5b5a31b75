#pragma once

// Turns what a terminal's bridge prints into "TERM" frames for the
// controller channel the session is attached to: the open response when a
// channel attaches, the start-up output kept until then, every later chunk
// as an output frame and one exit frame when the bridge ends.
//
// Threading: every operation may run on any thread; one mutex guards the
// state and is held while the sender runs, so a session's frames leave in
// order and the start-up flush cannot be overtaken.
//
// The start-up output is kept up to kMaxStartupOutputBytes: a shell that
// prints fast while the controller's open is still on its way would
// otherwise grow the server without bound. Past it the oldest chunks go,
// since the newest show the screen the user attaches to.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace host::business::terminal {

inline constexpr std::size_t kMaxStartupOutputBytes = 8u << 20;

class TerminalOutputDelivery {
public:
    // Delivers encoded bytes on a channel; false when they could not be sent.
    using Sender = std::function<bool(uint32_t channel, const std::string& bytes)>;

    TerminalOutputDelivery(Sender sender, uint32_t sessionId);

    bool deliverOpenResponse(uint32_t channel, const std::string& openResponse);
    void deliverOutput(const std::string& bytes);
    void deliverExit(int exitStatus);
    void startBuffering();
    void discardBuffer();
    void detach(uint32_t channel);
    void disable();
    bool isAttached() const;

private:
    bool sendFrame(uint32_t channel, uint8_t type, const std::string& payload, const char* encodeStage,
                   const char* sendStage);
    void dropBuffer();
    void keepStartupChunk(const std::string& bytes);

    const Sender sender_;
    const uint32_t sessionId_;
    mutable std::mutex mutex_;
    uint32_t attachedChannel_ = 0;
    bool enabled_ = true;
    bool buffering_ = false;
    std::deque<std::string> startupBuffer_;
    std::size_t startupBytes_ = 0;
};

}  // namespace host::business::terminal
