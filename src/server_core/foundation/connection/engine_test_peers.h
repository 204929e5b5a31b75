#pragma once

// Test-only helpers: the engine stand-in's relay as a child process and an
// in-process controller holding the engine's controller table, recording
// every callback as a line ("room H S", "peer H S", "control H LEN").

#include <zodizazuvov/zodizazuvov.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace host::testing {

using namespace std::chrono_literals;

class EventLines {
public:
    void add(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
        arrived_.notify_all();
    }
    // The first line beginning with `prefix` (searching all lines so far).
    std::optional<std::string> waitFor(const std::string& prefix, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<std::string> found;
        arrived_.wait_for(lock, timeout, [&] {
            for (const auto& line : lines_) {
                if (line.rfind(prefix, 0) == 0) {
                    found = line;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
};

// The relay program lies in the build's bin folder; the test program sits
// below the build folder, so walk up from it.
inline std::filesystem::path findBuildProgram(const std::string& name) {
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "bin" / name)) return dir / "bin" / name;
    }
    return {};
}

class RelayProcess {
public:
    RelayProcess() {
        const std::filesystem::path portFile = dir_ / "port";
        process_ = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{findBuildProgram("zodizazuvov_relay").string(), "--listen", "127.0.0.1:0",
                                     "--port-file", portFile.string()});
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = std::filesystem::exists(portFile) ? orvo_test::readFile(portFile) : "";
            if (!text.empty() && text.back() == '\n') {
                port_ = std::stoi(text);
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    bool ready() const { return port_ != 0; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    orvo_test::TempDir dir_{"orvo-relay-"};
    std::unique_ptr<orvo_test::BackgroundProcess> process_;
    int port_ = 0;
};

// One per process: the engine keeps a single controller table.
class TestController {
public:
    static EventLines& lines() {
        static EventLines instance;
        return instance;
    }
    static std::mutex& payloadMutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& controlPayloads() {
        static std::vector<std::string> payloads;
        return payloads;
    }
    // Receives the file-data channel's messages while set (engine thread);
    // set it before the session starts and clear it after the session ends.
    static std::function<void(SessionHandle_t, std::string_view)>& fileDataSink() {
        static std::function<void(SessionHandle_t, std::string_view)> sink;
        return sink;
    }

    TestController() {
        static const StreamerControllerCallbacks callbacks = makeCallbacks();
        table_ = ExchangeControllerInterface(&callbacks);
        if (table_) table_->Init("", "streamer-config.json", "test-controller");
    }
    ~TestController() {
        if (table_) table_->Release();
    }
    StreamerControllerInterface* operator->() const { return table_; }

    SessionHandle_t login(const std::string& token, const std::string& server) {
        const char* servers[1] = {server.c_str()};
        const int32_t lengths[1] = {static_cast<int32_t>(server.size())};
        StreamerRoomLoginInfo info{};
        info.token = token.data();
        info.tokenLength = static_cast<int32_t>(token.size());
        info.signalServers = servers;
        info.signalServerLengths = lengths;
        info.signalServerCount = 1;
        info.wsConnectTimeoutMs = 3000;
        info.streamerRetryDeltaMs = 100;
        return table_->LoginRoom(&info);
    }
    // Logs in until the relay reports the room joined (it may not hold the
    // controlled side's room yet); 0 when that did not happen in time.
    SessionHandle_t join(const std::string& token, const std::string& server,
                         std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const SessionHandle_t handle = login(token, server);
            if (handle == 0) return 0;
            if (lines().waitFor("room " + std::to_string(handle) + " 2", 2s)) return handle;
            if (std::chrono::steady_clock::now() > deadline) return 0;
            std::this_thread::sleep_for(100ms);
        }
    }
    int start(SessionHandle_t handle, const std::string& options) {
        StreamerSessionStartInfo info{};
        info.options = options.data();
        info.optionsLength = static_cast<int32_t>(options.size());
        return table_->StartSession(handle, &info);
    }

private:
    static StreamerControllerCallbacks makeCallbacks() {
        StreamerControllerCallbacks c{};
        c.onReceiveControlData = [](SessionHandle_t h, const char* d, int n) {
            {
                std::lock_guard<std::mutex> lock(payloadMutex());
                controlPayloads().emplace_back(d, static_cast<std::size_t>(n));
            }
            lines().add("control " + std::to_string(h) + " " + std::to_string(n));
        };
        c.onReceiveFileData = [](SessionHandle_t h, const char* d, int n) {
            if (fileDataSink()) fileDataSink()(h, std::string_view(d, static_cast<std::size_t>(n)));
        };
        c.onReceiveBinaryData = [](SessionHandle_t h, const char*, int n) {
            lines().add("binary " + std::to_string(h) + " " + std::to_string(n));
        };
        c.onRoomState = [](SessionHandle_t h, ControllerRoomState s) {
            lines().add("room " + std::to_string(h) + " " + std::to_string(s));
        };
        c.onPeerConnectionState = [](SessionHandle_t h, PeerConnectionState s, PeerUnavailableReason) {
            lines().add("peer " + std::to_string(h) + " " + std::to_string(s));
        };
        // "frame H TRACK WxH": the controlled side started capturing a screen on that track.
        c.onFrameSizeChange = [](SessionHandle_t h, int, VideoFrameContent, int, unsigned track, ViewPort* viewport) {
            if (!viewport) return;
            lines().add("frame " + std::to_string(h) + " " + std::to_string(track) + " " +
                        std::to_string(static_cast<int>(viewport->width)) + "x" +
                        std::to_string(static_cast<int>(viewport->height)));
        };
        return c;
    }

    StreamerControllerInterface* table_ = nullptr;
};

}  // namespace host::testing
