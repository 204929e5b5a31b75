// The cursor reader on a real PipeWire daemon, reading a test producer's
// cursor metadata while a stand-in capture engine consumes its frames.

#include "platform/desktop_access/linux_cursor_pipewire_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <mutex>
#include <thread>

#include "platform/desktop_access/pipewire_test_stream.h"
#include "tests/support/pipewire_daemon.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace platform {
namespace {

using testing::PipeWirePeer;
using testing::TestCursor;

class CursorReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        daemon_ = std::make_unique<orvo_test::PipeWireDaemon>();
        if (!daemon_->ok()) GTEST_SKIP() << daemon_->error();
        producer_ = std::make_unique<PipeWirePeer>(daemon_->connect(), true);
        engine_ = std::make_unique<PipeWirePeer>(daemon_->connect(), false);
        ASSERT_TRUE(orvo_test::waitFor([&] { return engine_->buffers() > 0; }, std::chrono::seconds(10)))
            << "the engine stand-in never got frames";
    }

    LinuxCursorCallback recorder() {
        return [this](LinuxCursorSnapshot snapshot) {
            std::lock_guard lock(mutex_);
            snapshots_.push_back(std::move(snapshot));
        };
    }
    // Waits for a snapshot that satisfies `match`.
    bool snapshotWhere(const std::function<bool(const LinuxCursorSnapshot&)>& match) {
        return orvo_test::waitFor([&] {
            std::lock_guard lock(mutex_);
            return !snapshots_.empty() && match(snapshots_.back());
        });
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return snapshots_.size();
    }
    void waitForProducerBuffers(int more) {
        const int target = producer_->buffers() + more;
        ASSERT_TRUE(orvo_test::waitFor([&] { return producer_->buffers() >= target; }));
    }

    std::unique_ptr<orvo_test::PipeWireDaemon> daemon_;
    std::unique_ptr<PipeWirePeer> producer_;
    std::unique_ptr<PipeWirePeer> engine_;
    std::mutex mutex_;
    std::vector<LinuxCursorSnapshot> snapshots_;
};

TEST_F(CursorReaderTest, FollowsTheCursorOfTheNode) {
    LinuxCursorPipewireReader reader;
    std::error_code error;
    ASSERT_TRUE(reader.start(daemon_->connect(), producer_->nodeId(), recorder(), error)) << error.message();
    ASSERT_TRUE(snapshotWhere([](const auto& s) { return s.x == 10; }));
    {
        std::lock_guard lock(mutex_);
        const LinuxCursorSnapshot& s = snapshots_.back();
        EXPECT_EQ(s.y, 20);
        EXPECT_EQ(s.serial, 1u);
        EXPECT_EQ(s.width, testing::kTestCursorSide);
        EXPECT_EQ(s.hotspotX, 1u);
        EXPECT_EQ(s.hotspotY, 2u);
        EXPECT_EQ(s.visible, true);
        ASSERT_EQ(s.bgra.size(), testing::kTestCursorSide * testing::kTestCursorSide * 4);
        EXPECT_EQ(s.bgra.substr(0, 4), "\x42\x41\x40\x43") << "RGBA read as BGRA";
    }
    waitForProducerBuffers(10);
    EXPECT_EQ(count(), 1u) << "an unchanged cursor is reported once";

    producer_->setCursor({.x = 30});
    EXPECT_TRUE(snapshotWhere([](const auto& s) { return s.x == 30 && !s.bgra.empty(); })) << "moved alone";
    producer_->setCursor({.x = 31, .bitmap = false});
    EXPECT_TRUE(snapshotWhere([](const auto& s) { return s.x == 31 && s.bgra.size() == 256; }))
        << "no bitmap: the last image at the new place";
    producer_->setCursor({.x = 32, .format = SPA_VIDEO_FORMAT_RGBx});
    EXPECT_TRUE(snapshotWhere([](const auto& s) { return s.x == 32 && s.bgra.substr(0, 4) == "\x42\x41\x40\xFF"; }));
    producer_->setCursor({.hidden = true});
    EXPECT_TRUE(snapshotWhere([](const auto& s) { return s.visible == false && s.bgra.empty(); }));

    reader.stop();
    const std::size_t stopped = count();
    producer_->setCursor({.x = 50});
    waitForProducerBuffers(10);
    EXPECT_EQ(count(), stopped) << "nothing after stop";
}


// A worker started with its standard input closed may be handed the
// PipeWire connection as descriptor 0.
TEST_F(CursorReaderTest, AConnectionOnDescriptorZeroIsRead) {
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    const int connection = daemon_->connect();
    ASSERT_EQ(::dup2(connection, 0), 0);
    ::close(connection);
    std::error_code error;
    {
        LinuxCursorPipewireReader reader;
        EXPECT_TRUE(reader.start(0, producer_->nodeId(), recorder(), error)) << error.message();
        EXPECT_TRUE(snapshotWhere([](const auto& s) { return s.x == 10; }));
    }
    ASSERT_EQ(::dup2(savedStdin, 0), 0);
    ::close(savedStdin);
}

// The reader follows nodes whose frames come in a 32-bit RGB layout; a node
// of any other layout gives no cursor.
TEST_F(CursorReaderTest, OnlyFourByteRgbNodesAreRead) {
    struct Case {
        std::uint32_t videoFormat;
        bool read;
    };
    const Case cases[] = {
        {SPA_VIDEO_FORMAT_RGBx, true}, {SPA_VIDEO_FORMAT_BGRx, true}, {SPA_VIDEO_FORMAT_RGBA, true},
        {SPA_VIDEO_FORMAT_BGRA, true}, {SPA_VIDEO_FORMAT_RGB, false}, {SPA_VIDEO_FORMAT_xRGB, false},
    };
    for (const Case& c : cases) {
        // A daemon of its own for each node, so no node id of an earlier case is reused.
        engine_.reset();
        producer_.reset();
        daemon_ = std::make_unique<orvo_test::PipeWireDaemon>();
        ASSERT_TRUE(daemon_->ok()) << daemon_->error();
        producer_ = std::make_unique<PipeWirePeer>(daemon_->connect(), true, c.videoFormat);
        engine_ = std::make_unique<PipeWirePeer>(daemon_->connect(), false, c.videoFormat);
        ASSERT_TRUE(orvo_test::waitFor([&] { return engine_->buffers() > 0; }, std::chrono::seconds(10)))
            << "format " << c.videoFormat << ": the engine stand-in never got frames";
        {
            std::lock_guard lock(mutex_);
            snapshots_.clear();
        }
        LinuxCursorPipewireReader reader;
        std::error_code error;
        const bool started = reader.start(daemon_->connect(), producer_->nodeId(), recorder(), error);
        if (c.read) {
            ASSERT_TRUE(started) << "format " << c.videoFormat << ": " << error.message();
            EXPECT_TRUE(snapshotWhere([](const auto& s) { return s.x == 10; })) << "format " << c.videoFormat;
        } else if (!started) {
            // The port's format was known before start returned.
            EXPECT_EQ(error, std::errc::operation_not_supported) << "format " << c.videoFormat;
        } else {
            waitForProducerBuffers(20);
            EXPECT_EQ(count(), 0u) << "format " << c.videoFormat;
        }
        reader.stop();
    }
}

// A node whose frames would take 2 GiB a buffer (four bytes a pixel) is
// not consumed, and so gives no cursor; the log says why, and the clean-up
// that follows is not reported as failed. The reader finds out once its own
// stream is offered the node's format, which on a loaded machine may come
// before start has returned: start then says so.
TEST_F(CursorReaderTest, ANodeOfFramesTooLargeToBufferGivesNoCursor) {
    engine_.reset();
    producer_.reset();
    const spa_rectangle size = SPA_RECTANGLE(16384, 32768);
    producer_ = std::make_unique<PipeWirePeer>(daemon_->connect(), true, SPA_VIDEO_FORMAT_BGRx, size);
    engine_ = std::make_unique<PipeWirePeer>(daemon_->connect(), false, SPA_VIDEO_FORMAT_BGRx, size);
    ASSERT_TRUE(orvo_test::waitFor([&] { return engine_->buffers() > 0; }, std::chrono::seconds(10)))
        << "the engine stand-in never got frames";
    orvo_test::StderrCapture log;
    LinuxCursorPipewireReader reader;
    std::error_code error;
    if (reader.start(daemon_->connect(), producer_->nodeId(), recorder(), error)) {
        EXPECT_TRUE(orvo_test::waitFor([&] { return log.text().find("reason=format_too_large") != std::string::npos; }));
        waitForProducerBuffers(20);
        EXPECT_EQ(count(), 0u);
    } else {
        EXPECT_EQ(error, std::errc::operation_not_supported) << error.message();
    }
    reader.stop();
    const std::string text = log.finish();
    EXPECT_EQ(text.find("cleanup_failed"), std::string::npos) << text;
}

// A removed node ends delivery, and the reader takes its own stream down
// with it; stopping afterwards is still safe.
TEST_F(CursorReaderTest, NodeRemovedEndsDelivery) {
    LinuxCursorPipewireReader reader;
    std::error_code error;
    ASSERT_TRUE(reader.start(daemon_->connect(), producer_->nodeId(), recorder(), error)) << error.message();
    ASSERT_TRUE(snapshotWhere([](const auto&) { return true; }));
    producer_.reset();
    const std::size_t before = count();
    engine_.reset();
    EXPECT_EQ(count(), before);
    // The reader's stream, like the engine stand-in's, is a node named after
    // this program.
    EXPECT_TRUE(orvo_test::waitFor([&] { return daemon_->nodeId(program_invocation_short_name) == 0; },
                                    std::chrono::seconds(10)))
        << "the reader kept its stream after the node went away";
    reader.stop();
}

// A stream the daemon takes away from under the reader (its node destroyed,
// the node it reads left alone) ends delivery, and the log says the cursor
// is lost and why.
TEST_F(CursorReaderTest, AStreamTakenAwayIsGivenUp) {
    orvo_test::StderrCapture log;
    LinuxCursorPipewireReader reader;
    std::error_code error;
    ASSERT_TRUE(reader.start(daemon_->connect(), producer_->nodeId(), recorder(), error)) << error.message();
    ASSERT_TRUE(snapshotWhere([](const auto&) { return true; }));
    // The reader's stream is the node named after this program once the
    // engine stand-in's has gone.
    const std::uint32_t engineNode = engine_->nodeId();
    engine_.reset();
    std::uint32_t stream = 0;
    ASSERT_TRUE(orvo_test::waitFor([&] {
        stream = daemon_->nodeId(program_invocation_short_name);
        return stream != 0 && stream != engineNode;
    }));
    ASSERT_TRUE(daemon_->destroy(stream));
    EXPECT_TRUE(orvo_test::waitFor([&] {
        return log.text().find("result=unavailable node=" + std::to_string(producer_->nodeId())) != std::string::npos;
    }));
    // Frames flow again, to a new engine stand-in only.
    const std::size_t before = count();
    engine_ = std::make_unique<PipeWirePeer>(daemon_->connect(), false);
    ASSERT_TRUE(orvo_test::waitFor([&] { return engine_->buffers() > 0; }, std::chrono::seconds(10)));
    producer_->setCursor({.x = 30});
    waitForProducerBuffers(20);
    EXPECT_EQ(count(), before);
    reader.stop();
    const std::string text = log.finish();
    EXPECT_NE(text.find("stage=consumer reason=stream_state"), std::string::npos) << text;
}

TEST_F(CursorReaderTest, StartRefusals) {
    LinuxCursorPipewireReader reader;
    std::error_code error;
    const int fd = daemon_->connect();
    EXPECT_FALSE(reader.start(-1, producer_->nodeId(), recorder(), error));
    EXPECT_EQ(error, std::errc::invalid_argument);
    EXPECT_FALSE(reader.start(fd, 0, recorder(), error));
    EXPECT_EQ(error, std::errc::invalid_argument);
    EXPECT_FALSE(reader.start(fd, producer_->nodeId(), {}, error));
    EXPECT_EQ(error, std::errc::invalid_argument);
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the descriptor is left alone";
    EXPECT_FALSE(reader.start(fd, 9999, recorder(), error));
    EXPECT_EQ(error, std::errc::no_such_device);
}

// A peer that takes the connection but never answers must not hold the
// caller (the desktop worker) for ever.
TEST_F(CursorReaderTest, SilentPeerTimesOut) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    struct Attempt {
        LinuxCursorPipewireReader reader;
        std::error_code error;
        std::promise<bool> started;
    };
    auto attempt = std::make_shared<Attempt>();
    std::future<bool> started = attempt->started.get_future();
    // Detached, so that a start that never returns fails the test instead of hanging it.
    std::thread([attempt, fd = pair[0]] {
        attempt->started.set_value(attempt->reader.start(fd, 7, [](LinuxCursorSnapshot) {}, attempt->error));
    }).detach();
    ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "start never gave up";
    EXPECT_FALSE(started.get());
    EXPECT_EQ(attempt->error, std::errc::timed_out);
    ::close(pair[1]);
}

}  // namespace
}  // namespace platform
