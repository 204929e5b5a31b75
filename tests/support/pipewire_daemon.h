#pragma once

#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orvo_test {

// A PipeWire daemon with WirePlumber (which links streams to their target
// nodes) on a private runtime folder and session bus, and video producers
// (GStreamer's test source into a PipeWire node) standing in for a screen
// cast. Killed when the object goes away. Not thread-safe.
//
//   PipeWireDaemon pipewire;
//   if (!pipewire.ok()) GTEST_SKIP() << pipewire.error();
//   auto source = pipewire.startVideoSource("cast", 0x00ff00, 320, 240);
//   int fd = pipewire.connect();  // what a screen-cast back-end hands over
class PipeWireDaemon {
public:
    PipeWireDaemon();
    // Runs the daemons as this user (root callers only), as a desktop
    // session's PipeWire runs.
    explicit PipeWireDaemon(std::optional<uid_t> user);
    ~PipeWireDaemon();
    PipeWireDaemon(const PipeWireDaemon&) = delete;
    PipeWireDaemon& operator=(const PipeWireDaemon&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& runtimeDir() const { return runtimeDir_; }

    // A new connection to the daemon; the caller closes it. -1 on failure.
    int connect() const;

    struct VideoSource {
        std::unique_ptr<BackgroundProcess> process;  // reset it to remove the node
        std::uint32_t node = 0;                      // 0 when it did not come up
    };
    // A node named `name` that sends frames of one colour (0xRRGGBB) as BGRx.
    VideoSource startVideoSource(const std::string& name, std::uint32_t rgb, int width, int height) const;
    // The id of the node named `name`; 0 when there is none.
    std::uint32_t nodeId(const std::string& name) const;
    // `pw-dump`'s JSON of every object the daemon holds; empty on failure.
    std::string dump() const;
    // Destroys the daemon's object `id`, as an administrator would with
    // `pw-cli destroy`; false when the daemon refused.
    bool destroy(std::uint32_t id) const;

private:
    ProcessOptions clientOptions() const;
    std::vector<std::string> asUser(const char* program) const;
    bool listed(const std::string& kind, const std::string& text) const;

    TempDir dir_{"orvo-pipewire-"};
    std::filesystem::path runtimeDir_;
    DbusDaemon bus_{DbusDaemon::Kind::Session};
    std::unique_ptr<BackgroundProcess> pipewire_;
    std::unique_ptr<BackgroundProcess> wireplumber_;
    std::optional<uid_t> user_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace orvo_test
