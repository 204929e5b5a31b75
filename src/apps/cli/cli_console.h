#pragma once

// The console of an attached remote terminal: raw keyboard input, Ctrl-C
// sent as a signal frame instead of stopping orvo-cli, window-size changes
// announced on a notification thread, and everything restored when the
// guard goes away. Also the window-size query and the hidden password line.
//
// Threads: the guard and the forwarder belong to the command's main thread;
// the guard's notification thread writes resize frames on the attached
// connection; the signal handler touches only atomics and one write.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace utils {
class LocalSocket;
}

namespace cli::internal {

class ConsoleModeGuard {
public:
    ConsoleModeGuard();
    ~ConsoleModeGuard();
    ConsoleModeGuard(const ConsoleModeGuard&) = delete;
    ConsoleModeGuard& operator=(const ConsoleModeGuard&) = delete;

    // Ignores SIGPIPE from now on; true when standard output is a terminal.
    bool enableVtOutput();
    // Raw mode on standard input; only while size notifications run.
    bool enableRawInput();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

class StdinForwarder {
public:
    StdinForwarder();
    bool isTerminal() const { return isTerminal_; }
    void enable() { enabled_ = true; }
    // Forwards what standard input holds now; false once input has ended or
    // a frame could not be sent.
    bool pumpOnce(utils::LocalSocket& channel);
    // The relay's pause between passes: returns once standard input has
    // something (or has ended), at the latest after `limit`, so a key goes
    // out at once instead of after the rest of the pause. No pause right
    // after keys went out: the next pass waits for their echo instead.
    void waitForInput(std::chrono::milliseconds limit);

private:
    bool isTerminal_ = false;
    bool enabled_ = false;
    bool justForwarded_ = false;
};

}  // namespace cli::internal

namespace cli {

// Hands the connection and the size just announced to the active guard.
bool attachConsoleChannel(utils::LocalSocket& channel, int columns, int rows);

// 120 x 40 unless the kernel reports a non-zero size for standard input.
bool queryTerminalSize(int& columns, int& rows);
bool stdinIsTerminal();
// One line without echo; none when cancelled or the input ended.
std::optional<std::string> readHiddenLine();

// Encodes and writes one frame; prints `failureText` on failure.
bool sendTerminalFrame(utils::LocalSocket& channel, std::uint8_t type, std::uint32_t sessionId,
                       const std::string& payload, const std::string& failureText);

}  // namespace cli
