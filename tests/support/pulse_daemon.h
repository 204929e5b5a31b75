#pragma once

#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvo_test {

// A PulseAudio daemon with one null sink ("test_sink", the default sink) and
// the native protocol on <runtime>/pulse/native, optionally run as another
// user (root callers only). Its cookie lands in <home>/.config/pulse/cookie.
// Killed when the object goes away, which also puts back the environment
// exportEnvironment() changed: a client that tries again later (the audio
// worker of the code under test) then makes none of the removed folders
// again. Not thread-safe.
//
//   PulseDaemon pulse;
//   if (!pulse.ok()) GTEST_SKIP() << pulse.error();
//   pulse.exportEnvironment();   // this process now talks to it by default
//   pulse.pactl({"suspend-sink", "test_sink", "1"});
class PulseDaemon {
public:
    struct Options {
        std::optional<uid_t> user;          // run as this uid; empty: as the caller
        std::filesystem::path runtimeDir;   // empty: a fresh private directory
    };

    PulseDaemon();
    explicit PulseDaemon(const Options& options);
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& runtimeDir() const { return runtimeDir_; }
    std::filesystem::path configHome() const { return home_ / ".config"; }
    std::filesystem::path cookiePath() const { return configHome() / "pulse" / "cookie"; }
    std::string server() const { return "unix:" + (runtimeDir_ / "pulse" / "native").string(); }

    // XDG_RUNTIME_DIR, HOME and PULSE_SERVER/PULSE_COOKIE for this process,
    // until the daemon goes away.
    void exportEnvironment();
    // pactl against this daemon (as the caller, with the daemon's cookie).
    ProcessResult pactl(const std::vector<std::string>& arguments) const;

private:
    void stopDaemon();

    TempDir dir_{"orvo-pulse-"};
    std::filesystem::path runtimeDir_;
    std::filesystem::path home_;
    std::string error_;
    pid_t pid_ = -1;
    std::vector<std::unique_ptr<ScopedEnvironment>> exported_;  // put back last first
};

}  // namespace orvo_test
