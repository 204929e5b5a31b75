/*
 * Carries one connection between a local socket and the terminal registry, with the work split
 * over two threads. The reader thread only waits for bytes and posts them as GUI tasks; buffer_ is
 * parsed and the registry is called on the GUI thread. start() attaches first and launches the
 * reader only when that succeeded, then whole packets go from handleBuffered() to the registry,
 * while the registry's callbacks go out through writePacket(). Every ending meets in close(),
 * which acts once.
 */
#pragma once

// For tests: the client's side of one "cmd:terminal:" connection of
// orvo-cli, as the terminal window's bridge serves it: a terminal client
// of the registry that reports progress lines, answers "resp:OK" once the
// terminal is ready, then relays length-prefixed payloads both ways ("TERM"
// frames and terminal requests from orvo-cli; frames, answers and failed
// requests back). A reader thread takes the socket's bytes and hands them
// to the GUI thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "client_core/main/test_gui_thread.h"
#include "client_core/terminal/terminal_connection_registry.h"
#include "shared/protocols/ipc/local_socket.h"

namespace terminal_connection::testing {

// Holds plain references to the GUI thread and the registry, so both must outlive it. start() is
// for one call: assigning to reader_ while it is still joinable would end the program.
class TestTerminalBridge final : public TerminalAttachClient {
public:
    TestTerminalBridge(client_core::testing::TestGuiThread& gui, TerminalConnectionRegistry& registry,
                       std::shared_ptr<utils::LocalSocket> socket, std::string deviceId, std::string pending)
        : gui_(gui), registry_(registry), socket_(std::move(socket)), deviceId_(std::move(deviceId)),
          buffer_(std::move(pending)) {}
    // GUI thread.
    ~TestTerminalBridge() override {
        *alive_ = false;
        // Must come before the join: closed_ is what ends the reader's loop, at the latest after
        // its current 100 ms wait. Tasks already posted find *alive_ false and leave the dead
        // bridge alone.
        close();
        if (reader_.joinable()) reader_.join();
    }

    // GUI thread.
    void start() {
        std::string error;
        const int code = registry_.attachClient({deviceId_, true}, this, error);
        if (code != 0) {
            socket_->write("resp:error:" + nlohmann::json{{"code", code}, {"message", error}}.dump() + "\n", 3000);
            close();
            return;
        }
        reader_ = std::thread([this] { read(); });
        // The bytes given to the constructor may already hold whole packets, and no later read
        // would announce them.
        handleBuffered();
    }

    void onTerminalReady() override {
        if (closed_) return;
        attached_ = true;
        // Unlike the progress and error answers this has no line end: the next bytes on the socket
        // are a packet's length prefix.
        socket_->write("resp:OK", 3000);
    }
    void onTerminalProgress(const char* stage) override {
        // Stops once attached, since a text line between packets would be taken for a length.
        if (!closed_ && !attached_) socket_->write(std::string("progress:") + stage + "\n", 3000);
    }
    void onTerminalFrame(const shared::terminal::Frame& frame) override {
        std::string bytes;
        if (shared::terminal::encodeFrame(frame, bytes)) writePacket(bytes);
    }
    void onTerminalMessage(const qz_pb::Message& message) override { writePacket(message.SerializeAsString()); }
    void onTerminalRequestFailed(const TerminalRequestFailure& failure) override {
        std::string packet = "TLOC";
        packet += {1, 1, static_cast<char>(failure.kind), static_cast<char>(failure.reason)};
        // Lowest byte first: request 258 (0x0102) becomes 02 01 and six zero bytes, which makes
        // the packet 16 bytes long.
        for (int i = 0; i < 8; ++i) packet.push_back(static_cast<char>(static_cast<uint64_t>(failure.request_id) >> (8 * i)));
        writePacket(packet);
    }
    void onTerminalClosed(const std::string& message, int code, int) override {
        // Keeps close() from detaching a client the registry has itself closed. Both frames must
        // be written before close(), as writePacket() drops everything afterwards.
        gone_ = true;
        shared::terminal::Frame error{static_cast<uint8_t>(shared::terminal::FrameType::error), 0, 0,
                                      nlohmann::json{{"code", 2001}, {"message", message}}.dump()};
        onTerminalFrame(error);
        shared::terminal::Frame exit{static_cast<uint8_t>(shared::terminal::FrameType::exit), 0, 0,
                                     nlohmann::json{{"exit_code", code}}.dump()};
        onTerminalFrame(exit);
        close();
    }

private:
    void writePacket(const std::string& payload) {
        if (closed_) return;
        std::string packet;
        // The prefix is little-endian and does not count itself: 300 bytes of payload give 2C 01
        // 00 00.
        for (int i = 0; i < 4; ++i) packet.push_back(static_cast<char>(payload.size() >> (8 * i)));
        socket_->write(packet + payload, 3000);
    }
    void close() {
        if (closed_) return;
        // Set before the detach, so a call that comes back in here returns at once.
        closed_ = true;
        if (!gone_) registry_.detachClient(deviceId_, this);
        socket_->close();
    }
    // Reader thread.
    void read() {
        while (!closed_) {
            const auto waited = socket_->waitForReadyRead(100);
            if (!waited.ok() && waited.status != utils::LocalSocketStatus::timeout) break;
            const auto read = socket_->readAll();
            if (read.bytes.empty()) {
                // An empty read that succeeded just means waiting again; only a failed one ends
                // the loop.
                if (!read.ok()) break;
                continue;
            }
            gui_.postUiTask(
                [this, alive = alive_, bytes = read.bytes] {
                    if (!*alive) return;
                    buffer_ += bytes;
                    handleBuffered();
                },
                0);
        }
        // Posted rather than called, because close() uses the registry and gone_, which belong to
        // the GUI thread.
        gui_.postUiTask(
            [this, alive = alive_] {
                if (*alive) close();
            },
            0);
    }
    // GUI thread.
    void handleBuffered() {
        while (!closed_ && buffer_.size() >= 4) {
            uint32_t length = 0;
            for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(buffer_[i]);
            // An incomplete packet stays in buffer_ until more bytes come: an announced 300 needs
            // 304 in all.
            if (buffer_.size() < 4 + length) return;
            const std::string payload = buffer_.substr(4, length);
            buffer_.erase(0, 4 + length);
            std::string error;
            // Frames are recognised first, "TLOC" payloads are ignored and the rest is parsed as a
            // message. A payload that does not decode is dropped and the connection goes on.
            if (shared::terminal::looksLikeFrame(payload.data(), payload.size())) {
                const auto frame = shared::terminal::decodeFrame(payload.data(), payload.size());
                if (frame) registry_.sendTerminalFrame(deviceId_, *frame, this, error);
            } else if (payload.rfind("TLOC", 0) != 0) {
                qz_pb::Message message;
                if (message.ParseFromString(payload)) registry_.sendTerminalMessage(deviceId_, message, this, error);
            }
        }
    }

    client_core::testing::TestGuiThread& gui_;
    TerminalConnectionRegistry& registry_;
    std::shared_ptr<utils::LocalSocket> socket_;
    std::string deviceId_;
    std::string buffer_;
    std::thread reader_;
    std::atomic<bool> closed_{false};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool attached_ = false;
    bool gone_ = false;
};

}  // namespace terminal_connection::testing
