#include "platform/audio_linux.h"

#include "tests/support/child_process.h"
#include "tests/support/no_sound_server.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

#include <gtest/gtest.h>

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform;
using orvo_test::PulseDaemon;

// For the whole program, before any test: once started, the process volume
// worker tries the default server again every half second until the process
// ends, while later tests change XDG_RUNTIME_DIR for ends of their own (it
// then linked a runtime folder into root's home). Tests that want a server
// export a daemon's.
const bool kNoSoundServerByDefault = [] {
    orvo_test::useNoSoundServerForProcess();
    return true;
}();

bool sinkMuted(const PulseDaemon& pulse) {
    return pulse.pactl({"get-sink-mute", "test_sink"}).out.find("yes") != std::string::npos;
}

bool sinkRunning(const PulseDaemon& pulse) {
    return pulse.pactl({"list", "sinks", "short"}).out.find("RUNNING") != std::string::npos;
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// The variables a test points at the desktop user's daemon, put back as the
// test ends. Left set, a later sound client of this process (the process
// volume worker, as root) would take that user's runtime folder as none of
// its own and fall back to one it links into root's home.
class DesktopVariablesRestored {
    static std::optional<std::string> now(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    orvo_test::ScopedEnvironment runtime_{"XDG_RUNTIME_DIR", now("XDG_RUNTIME_DIR")};
    orvo_test::ScopedEnvironment cookie_{"ORVO_DESKTOP_PULSE_COOKIE", now("ORVO_DESKTOP_PULSE_COOKIE")};
    orvo_test::ScopedEnvironment configHome_{"ORVO_DESKTOP_CONFIG_HOME", now("ORVO_DESKTOP_CONFIG_HOME")};
};

TEST(SystemAudioMute, RootWithoutADesktopUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "the identity path is the root path";
    const DesktopVariablesRestored restored;
    setenv("XDG_RUNTIME_DIR", "/tmp", 1);
    bool previous = true;
    EXPECT_FALSE(setSystemAudioMute(true, previous));
    EXPECT_TRUE(previous) << "left untouched";
}

// The root path end to end: the desktop user's own daemon in /run/user/<uid>,
// reached through that user's socket and cookie.
TEST(SystemAudioMute, RootMutesTheDesktopUsersDefaultSink) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const DesktopVariablesRestored restored;
    // A user of its own, so that no other test shares its runtime folder.
    auto uid = orvo_test::ensureTestUser("orvoaudio");
    if (!uid) GTEST_SKIP() << "no test user";
    const auto runtime = orvo_test::ensureUserRuntimeDirectory(*uid);
    auto pulse = std::make_unique<PulseDaemon>(PulseDaemon::Options{*uid, runtime});
    if (!pulse->ok()) GTEST_SKIP() << pulse->error();
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("ORVO_DESKTOP_PULSE_COOKIE", pulse->cookiePath().c_str(), 1);
    unsetenv("ORVO_DESKTOP_CONFIG_HOME");

    bool previous = true;
    ASSERT_TRUE(setSystemAudioMute(true, previous));
    EXPECT_FALSE(previous);
    EXPECT_TRUE(sinkMuted(*pulse));
    ASSERT_TRUE(setSystemAudioMute(true, previous)) << "already muted";
    EXPECT_TRUE(previous);
    ASSERT_TRUE(setSystemAudioMute(false, previous));
    EXPECT_TRUE(previous);
    EXPECT_FALSE(sinkMuted(*pulse));

    // The cookie found under the desktop user's configuration folder.
    unsetenv("ORVO_DESKTOP_PULSE_COOKIE");
    setenv("ORVO_DESKTOP_CONFIG_HOME", pulse->configHome().c_str(), 1);
    EXPECT_TRUE(setSystemAudioMute(false, previous));
    EXPECT_FALSE(previous);

    struct Refusal {
        const char* cookie;      // null: unset
        const char* configHome;  // null: unset
    } refusals[] = {
        {"/nonexistent/cookie", nullptr},  // a named cookie must exist
        {"relative/cookie", nullptr},
        {nullptr, ""},                     // an empty configuration folder
        {nullptr, "relative"},
    };
    for (const Refusal& r : refusals) {
        if (r.cookie) setenv("ORVO_DESKTOP_PULSE_COOKIE", r.cookie, 1);
        else unsetenv("ORVO_DESKTOP_PULSE_COOKIE");
        if (r.configHome) setenv("ORVO_DESKTOP_CONFIG_HOME", r.configHome, 1);
        else unsetenv("ORVO_DESKTOP_CONFIG_HOME");
        previous = true;
        EXPECT_FALSE(setSystemAudioMute(true, previous)) << (r.cookie ? r.cookie : r.configHome);
        EXPECT_TRUE(previous);
    }
    EXPECT_FALSE(sinkMuted(*pulse));

    // Muting a suspended sink returns at once; when it resumes unmuted (as
    // some desktops do on resume), it is muted again.
    setenv("ORVO_DESKTOP_PULSE_COOKIE", pulse->cookiePath().c_str(), 1);
    ASSERT_EQ(pulse->pactl({"suspend-sink", "test_sink", "1"}).exitCode, 0);
    ASSERT_TRUE(setSystemAudioMute(true, previous));
    EXPECT_FALSE(previous);
    orvo_test::ProcessOptions player;
    player.environment["PULSE_SERVER"] = pulse->server();
    player.environment["PULSE_COOKIE"] = pulse->cookiePath().string();
    orvo_test::BackgroundProcess stream({"pacat", "--playback", "/dev/zero"}, player);
    ASSERT_EQ(pulse->pactl({"set-sink-mute", "test_sink", "0"}).exitCode, 0);
    ASSERT_EQ(pulse->pactl({"suspend-sink", "test_sink", "0"}).exitCode, 0);
    EXPECT_TRUE(eventually([&] { return sinkMuted(*pulse); })) << "the watch mutes the resumed sink again";
    stream.stop();

    // Unmuting a suspended sink sets no watch: it resumes unmuted, as the
    // user asked. The watch would act within milliseconds of the resume.
    ASSERT_EQ(pulse->pactl({"suspend-sink", "test_sink", "1"}).exitCode, 0);
    ASSERT_TRUE(setSystemAudioMute(false, previous));
    EXPECT_TRUE(previous);
    orvo_test::BackgroundProcess resumedStream({"pacat", "--playback", "/dev/zero"}, player);
    ASSERT_EQ(pulse->pactl({"suspend-sink", "test_sink", "0"}).exitCode, 0);
    ASSERT_TRUE(eventually([&] { return sinkRunning(*pulse); }));
    EXPECT_FALSE(eventually([&] { return sinkMuted(*pulse); }, std::chrono::milliseconds(1000)))
        << "the unmute holds after the sink resumes";
    resumedStream.stop();

    // No server at all: the call fails and leaves the mute flag as it was.
    pulse.reset();
    unsetenv("ORVO_DESKTOP_PULSE_COOKIE");
    setenv("ORVO_DESKTOP_CONFIG_HOME", "/nonexistent-config", 1);  // an optional cookie may be missing
    previous = true;
    EXPECT_FALSE(setSystemAudioMute(false, previous));
    EXPECT_TRUE(previous);
}

// The PulseAudio daemon that setSystemAudioMute reaches: as root the desktop
// user's (a test user's daemon in its runtime folder), else the caller's own.
// A test user of its own per test, since ctest runs the tests side by side.
std::unique_ptr<PulseDaemon> startDesktopPulse(const char* userName) {
    if (geteuid() != 0) {
        auto pulse = std::make_unique<PulseDaemon>();
        if (pulse->ok()) pulse->exportEnvironment();
        return pulse;
    }
    auto uid = orvo_test::ensureTestUser(userName);
    if (!uid) return nullptr;
    const auto runtime = orvo_test::ensureUserRuntimeDirectory(*uid);
    auto pulse = std::make_unique<PulseDaemon>(PulseDaemon::Options{*uid, runtime});
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("ORVO_DESKTOP_PULSE_COOKIE", pulse->cookiePath().c_str(), 1);
    unsetenv("ORVO_DESKTOP_CONFIG_HOME");
    return pulse;
}

TEST(SystemAudioMute, OverlappingCallsAreSerialised) {
    const DesktopVariablesRestored restored;
    auto pulse = startDesktopPulse("orvoaudiomix");
    if (!pulse || !pulse->ok()) GTEST_SKIP() << (pulse ? pulse->error() : "no test user");
    ASSERT_EQ(pulse->pactl({"set-sink-mute", "test_sink", "0"}).exitCode, 0);

    // Serialised calls form one chain: each call's previous state is the
    // state the call before it left (the first sees the initial state). Two
    // calls reading before either writes would both see the same state and
    // break the count below.
    constexpr int kCalls = 8;
    std::vector<std::thread> callers;
    std::vector<int> applied(kCalls, 0);
    std::vector<bool> previous(kCalls, true);
    for (int i = 0; i < kCalls; ++i) {
        callers.emplace_back([i, &applied, &previous] {
            bool was = true;
            applied[i] += setSystemAudioMute(i % 2 == 0, was) ? 1 : 0;
            previous[i] = was;
        });
    }
    for (auto& caller : callers) caller.join();
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(applied[i], 1) << "call " << i;

    const bool final = sinkMuted(*pulse);
    // previous states = {initial (unmuted)} + every requested state - {final}
    const int requestedMuted = kCalls / 2;
    const int expectedPreviousMuted = requestedMuted - (final ? 1 : 0);
    EXPECT_EQ(std::count(previous.begin(), previous.end(), true), expectedPreviousMuted);
    bool unused = false;
    setSystemAudioMute(false, unused);
}

// Whether the mute call's own client (the suspended-sink watch) is still
// connected to the daemon.
bool muteClientConnected(const PulseDaemon& pulse) {
    return pulse.pactl({"list", "clients"}).out.find("\"Default output mute\"") != std::string::npos;
}

// A suspended sink that resumes still muted needs no watch: it lets go of the
// server at once rather than at the end of its five-second window, so an
// unmute the user makes soon after is not muted again.
TEST(SystemAudioMute, ASinkThatResumesStillMutedEndsTheWatchAtOnce) {
    const DesktopVariablesRestored restored;
    auto pulse = startDesktopPulse("orvoaudioresume");
    if (!pulse || !pulse->ok()) GTEST_SKIP() << (pulse ? pulse->error() : "no test user");
    ASSERT_EQ(pulse->pactl({"set-sink-mute", "test_sink", "0"}).exitCode, 0);
    ASSERT_EQ(pulse->pactl({"suspend-sink", "test_sink", "1"}).exitCode, 0);

    bool previous = true;
    ASSERT_TRUE(setSystemAudioMute(true, previous));
    const auto muted = std::chrono::steady_clock::now();
    ASSERT_TRUE(muteClientConnected(*pulse)) << "the watch runs";

    orvo_test::ProcessOptions player;
    player.environment["PULSE_SERVER"] = pulse->server();
    player.environment["PULSE_COOKIE"] = pulse->cookiePath().string();
    orvo_test::BackgroundProcess stream({"pacat", "--playback", "/dev/zero"}, player);
    ASSERT_EQ(pulse->pactl({"suspend-sink", "test_sink", "0"}).exitCode, 0);
    ASSERT_TRUE(eventually([&] { return sinkRunning(*pulse); }));
    EXPECT_TRUE(sinkMuted(*pulse));
    // Well inside the watch's window, counted from the mute call.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(
        muted + std::chrono::milliseconds(4000) - std::chrono::steady_clock::now());
    EXPECT_TRUE(eventually([&] { return !muteClientConnected(*pulse); }, limit))
        << "the watch still runs after the sink resumed muted";
    stream.stop();
    bool unused = false;
    setSystemAudioMute(false, unused);
}

// A playback stream of this process on the default server.
class OwnStream {
public:
    explicit OwnStream(const char* sink = nullptr) {
        pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        stream_ = pa_simple_new(nullptr, "orvo-test", PA_STREAM_PLAYBACK, sink, "own stream", &spec, nullptr,
                                nullptr, nullptr);
        if (stream_) {
            static const char silence[4410 * 4] = {};
            pa_simple_write(stream_, silence, sizeof(silence), nullptr);
        }
    }
    ~OwnStream() {
        if (stream_) pa_simple_free(stream_);
    }
    bool ok() const { return stream_ != nullptr; }

private:
    pa_simple* stream_ = nullptr;
};

TEST(ProcessAudioVolume, TargetFollowsOwnStreams) {
    PulseDaemon pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.error();
    pulse.exportEnvironment();

    // With no stream a get reads the target (a fresh process's 1.0 is
    // checked below, as any earlier set in this process is kept).
    float volume = -1;
    ASSERT_TRUE(setProcessAudioVolume(0.3f));
    ASSERT_TRUE(getProcessAudioVolume(volume));
    EXPECT_FLOAT_EQ(volume, 0.3f);

    for (float bad : {1.0000001f, -0.5f, std::numeric_limits<float>::infinity(), std::nanf("")})
        EXPECT_FALSE(setProcessAudioVolume(bad)) << bad;
    // -0 is taken as 0: the target read back carries no sign.
    ASSERT_TRUE(setProcessAudioVolume(-0.0f));
    ASSERT_TRUE(getProcessAudioVolume(volume));
    EXPECT_EQ(volume, 0.0f);
    EXPECT_FALSE(std::signbit(volume));
    ASSERT_TRUE(setProcessAudioVolume(1.0f));
    ASSERT_TRUE(getProcessAudioVolume(volume));
    EXPECT_EQ(volume, 1.0f) << "the top of the range is taken";
    ASSERT_TRUE(setProcessAudioVolume(0.3f));

    // A stream that starts later is brought to the target.
    OwnStream stream;
    ASSERT_TRUE(stream.ok());
    EXPECT_TRUE(eventually([&] { return getProcessAudioVolume(volume) && std::fabs(volume - 0.3f) < 0.01f; }))
        << volume;

    ASSERT_TRUE(setProcessAudioVolume(0.5f));
    ASSERT_TRUE(getProcessAudioVolume(volume));
    EXPECT_NEAR(volume, 0.5f, 0.01f);

    // A volume another program gives the handled stream later is kept.
    auto inputs = pulse.pactl({"list", "short", "sink-inputs"}).out;
    const std::string index = inputs.substr(0, inputs.find('\t'));
    ASSERT_EQ(pulse.pactl({"set-sink-input-volume", index, "0.8"}).exitCode, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(getProcessAudioVolume(volume));
    EXPECT_NEAR(volume, 0.8f, 0.01f);

    // Calls from several threads at once are queued, each gets its answer
    // once, and the stream ends at one of the volumes asked for, the one the
    // client reads back.
    std::vector<std::thread> callers;
    std::vector<int> answers(12, 0);
    for (int i = 0; i < 12; ++i) {
        callers.emplace_back([i, &answers] {
            float read = -1;
            answers[i] += i % 2 == 0 ? setProcessAudioVolume(0.1f * static_cast<float>(i / 2 + 1))
                                     : getProcessAudioVolume(read);
        });
    }
    for (auto& caller : callers) caller.join();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(answers[i], 1) << "call " << i;
    ASSERT_TRUE(getProcessAudioVolume(volume));
    const int tenths = static_cast<int>(std::lround(volume * 10));
    EXPECT_TRUE(tenths >= 1 && tenths <= 6 && std::fabs(volume - 0.1f * static_cast<float>(tenths)) < 0.01f) << volume;
    // The server's own figure (a linear volume is stored as its cube root).
    inputs = pulse.pactl({"list", "sink-inputs"}).out;
    const std::size_t left = inputs.find("front-left: ");
    ASSERT_NE(left, std::string::npos) << inputs;
    const long raw = std::stol(inputs.substr(left + 12));
    EXPECT_NEAR(static_cast<double>(raw), std::cbrt(volume) * 65536.0, 3.0) << inputs;
}

// Sink inputs as index -> sink index, from the short listing.
std::map<std::string, std::string> sinkInputs(const PulseDaemon& pulse) {
    std::map<std::string, std::string> inputs;
    std::istringstream lines(pulse.pactl({"list", "short", "sink-inputs"}).out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, sink;
        if (fields >> index >> sink) inputs[index] = sink;
    }
    return inputs;
}

// The server's front-left figure of one sink input.
long frontLeft(const PulseDaemon& pulse, const std::string& index) {
    const std::string listing = pulse.pactl({"list", "sink-inputs"}).out;
    const std::size_t block = listing.find("Sink Input #" + index + "\n");
    const std::size_t left = listing.find("front-left: ", block);
    return block == std::string::npos || left == std::string::npos ? -1 : std::stol(listing.substr(left + 12));
}

// Only this process's streams on the default sink count: a louder stream of
// another program and one of ours on another sink are neither read nor set,
// and a stream reads as its loudest channel.
TEST(ProcessAudioVolume, OnlyOwnStreamsOnTheDefaultSinkCountAtTheirLoudestChannel) {
    PulseDaemon pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.error();
    pulse.exportEnvironment();
    ASSERT_TRUE(setProcessAudioVolume(0.5f));
    OwnStream own;
    ASSERT_TRUE(own.ok());
    float volume = -1;
    EXPECT_TRUE(eventually([&] { return getProcessAudioVolume(volume) && std::fabs(volume - 0.5f) < 0.01f; }))
        << volume;
    ASSERT_EQ(sinkInputs(pulse).size(), 1u);
    const std::string ownIndex = sinkInputs(pulse).begin()->first;

    ASSERT_EQ(pulse.pactl({"load-module", "module-null-sink", "sink_name=other_sink"}).exitCode, 0);
    orvo_test::BackgroundProcess foreignPlayer({"pacat", "--raw", "/dev/zero"});
    OwnStream elsewhere("other_sink");
    ASSERT_TRUE(elsewhere.ok());
    ASSERT_TRUE(eventually([&] { return sinkInputs(pulse).size() == 3; }));
    const auto inputs = sinkInputs(pulse);
    std::string foreignIndex, elsewhereIndex;
    for (const auto& [index, sink] : inputs) {
        if (index == ownIndex) continue;
        (sink == inputs.at(ownIndex) ? foreignIndex : elsewhereIndex) = index;
    }
    ASSERT_FALSE(foreignIndex.empty());
    ASSERT_FALSE(elsewhereIndex.empty());
    for (const std::string& index : {foreignIndex, elsewhereIndex})
        ASSERT_EQ(pulse.pactl({"set-sink-input-volume", index, "0.9"}).exitCode, 0);
    const long foreignBefore = frontLeft(pulse, foreignIndex);
    const long elsewhereBefore = frontLeft(pulse, elsewhereIndex);

    ASSERT_TRUE(getProcessAudioVolume(volume));
    EXPECT_NEAR(volume, 0.5f, 0.01f) << "the louder streams are not ours to read";
    ASSERT_TRUE(setProcessAudioVolume(0.4f));
    EXPECT_NEAR(static_cast<double>(frontLeft(pulse, ownIndex)), std::cbrt(0.4) * 65536.0, 3.0);
    EXPECT_EQ(frontLeft(pulse, foreignIndex), foreignBefore) << "another program's stream";
    EXPECT_EQ(frontLeft(pulse, elsewhereIndex), elsewhereBefore) << "our stream on another sink";

    ASSERT_EQ(pulse.pactl({"set-sink-input-volume", ownIndex, "0.2", "0.7"}).exitCode, 0);
    ASSERT_TRUE(getProcessAudioVolume(volume));
    EXPECT_NEAR(volume, 0.7f, 0.01f) << "the loudest channel";

    // A stream another program turned past full volume reads as full.
    const std::pair<const char*, float> levels[] = {{"1.5", 1.0f}, {"1.0", 1.0f}, {"0", 0.0f}};
    for (const auto& [level, read] : levels) {
        ASSERT_EQ(pulse.pactl({"set-sink-input-volume", ownIndex, level}).exitCode, 0);
        ASSERT_TRUE(getProcessAudioVolume(volume));
        EXPECT_FLOAT_EQ(volume, read) << level;
    }
}

// What a process that has set no volume reads with no stream of its own on a
// daemon of its own: 0 for 1.0, kNoDaemon without pulseaudio, else 1 (with
// the volume read on stderr).
constexpr int kNoDaemon = 77;
int readVolumeBeforeAnySet() {
    // The child ends in _exit, which destroys no static: the runtime folder
    // it would make for itself is this scope's instead.
    const orvo_test::TempDir runtime("orvo-runtime-");
    const orvo_test::ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());
    bool ok = false;
    float volume = -1;
    {
        PulseDaemon pulse;
        if (!pulse.ok()) {
            std::fprintf(stderr, "%s\n", pulse.error().c_str());
            return kNoDaemon;
        }
        pulse.exportEnvironment();
        ok = getProcessAudioVolume(volume);
    }
    if (ok && volume == 1.0f) return 0;
    std::fprintf(stderr, "read ok=%d volume=%g\n", ok, volume);
    return 1;
}

// The target outlives every stream and server for the rest of the process,
// so the 1.0 of a process that never set a volume shows only in a fresh
// one: the test program started again for this test alone.
TEST(ProcessAudioVolume, WithNoVolumeSetYetAProcessWithoutStreamsReadsFullVolume) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    bool noDaemon = false;
    EXPECT_EXIT(::_exit(readVolumeBeforeAnySet()),
                [&noDaemon](int status) {
                    noDaemon = WIFEXITED(status) && WEXITSTATUS(status) == kNoDaemon;
                    return noDaemon || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
                },
                "")
        << "a fresh process reads 1.0 with no stream and no volume set";
    if (noDaemon) GTEST_SKIP() << "no pulseaudio";
}

// While there is no server the worker tries again on its own every half
// second. A server that comes up between two of those tries takes a volume
// asked for at once: it reaches the stream, and is not refused (and lost)
// until the worker's next try.
TEST(ProcessAudioVolume, AVolumeSetJustAfterTheServerCameUpIsApplied) {
    PulseDaemon pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.error();
    {
        const orvo_test::ScopedEnvironment noServer("PULSE_SERVER", orvo_test::kNoSoundServer);
        ASSERT_FALSE(setProcessAudioVolume(0.2f)) << "no server yet";
    }
    pulse.exportEnvironment();
    OwnStream stream;
    ASSERT_TRUE(stream.ok());

    ASSERT_TRUE(setProcessAudioVolume(0.4f));
    float volume = -1;
    ASSERT_TRUE(getProcessAudioVolume(volume));
    EXPECT_NEAR(volume, 0.4f, 0.01f);
}

}  // namespace
