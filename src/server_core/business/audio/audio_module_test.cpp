#include "server_core/business/audio/audio_module.h"

#include <gtest/gtest.h>

#include "server_core/business/testing/module_test_context.h"
#include "utils/log/log_test_util.h"

namespace host::business::audio {
namespace {

using foundation::SessionPhase;

class AudioModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_.connection_.connect(4);
        module_.initialize(test_.context());
    }
    std::vector<std::pair<int32_t, int32_t>> starts() { return test_.connection_.context_.media_.starts(); }
    std::vector<uint32_t> stops() { return test_.connection_.audioStops(); }

    testing::ModuleTestContext test_;
    AudioModule module_;
};

TEST_F(AudioModuleTest, CaptureStartsOnceWithControlAndStopsWithTheConnection) {
    module_.onControllerConnectionClosed(4);  // not capturing: nothing to stop
    module_.onControlledStateChanged(SessionPhase::Controlled);
    module_.onControlledStateChanged(SessionPhase::Controlled);
    module_.onControlledStateChanged(SessionPhase::RoomCreated);
    EXPECT_EQ(starts(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
    module_.onControllerConnectionClosed(4);
    module_.onControllerConnectionClosed(4);
    EXPECT_EQ(stops(), std::vector<uint32_t>{4});
}

// A room that is dropped closes its connection after the session let go of
// its handle; a late close of that old connection arrives once the next
// controller captures, and must leave that capture running.
TEST_F(AudioModuleTest, ALateCloseOfAnEarlierConnectionLeavesTheCurrentCapture) {
    module_.onControlledStateChanged(SessionPhase::Controlled);
    test_.connection_.connect(0);
    module_.onControllerConnectionClosed(4);
    test_.connection_.connect(5);
    module_.onControlledStateChanged(SessionPhase::Controlled);
    EXPECT_EQ(starts().size(), 2u);

    module_.onControllerConnectionClosed(4);
    EXPECT_EQ(stops(), std::vector<uint32_t>{4}) << "the old connection's capture is already stopped";
    module_.onControlledStateChanged(SessionPhase::Controlled);
    EXPECT_EQ(starts().size(), 2u) << "the current capture is still known as running";
    module_.onControllerConnectionClosed(5);
    EXPECT_EQ(stops(), (std::vector<uint32_t>{4, 5}));
}

// The same, with no close at all before the next controller takes control:
// the capture still running belongs to the old connection, so the new one
// gets its own, and the old connection's late close leaves it running.
TEST_F(AudioModuleTest, ANextControllerBeforeTheOldConnectionClosesGetsItsOwnCapture) {
    module_.onControlledStateChanged(SessionPhase::Controlled);
    test_.connection_.connect(0);
    test_.connection_.connect(5);
    module_.onControlledStateChanged(SessionPhase::Controlled);
    EXPECT_EQ(starts().size(), 2u) << "the new controller's capture is started";

    module_.onControllerConnectionClosed(4);
    EXPECT_TRUE(stops().empty()) << "the old connection's close leaves the current capture";
    module_.onControllerConnectionClosed(5);
    EXPECT_EQ(stops(), std::vector<uint32_t>{5});
}

TEST_F(AudioModuleTest, FailedStartLeavesNothingToStop) {
    test_.connection_.context_.media_.startResult_ = 3;
    module_.onControlledStateChanged(SessionPhase::Controlled);
    module_.onControllerConnectionClosed(4);
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_TRUE(stops().empty());

    test_.connection_.connect(0);
    module_.onControlledStateChanged(SessionPhase::Controlled);
    EXPECT_EQ(starts().size(), 1u);
}

TEST_F(AudioModuleTest, RuntimeStopAndDeinitializeStopTheCurrentCapture) {
    module_.onControlledStateChanged(SessionPhase::Controlled);
    test_.runtime_.runtime().stoppingSignal().emit(nullptr);
    EXPECT_EQ(stops(), std::vector<uint32_t>{4});

    module_.onControlledStateChanged(SessionPhase::Controlled);
    module_.deinitialize();
    EXPECT_EQ(stops(), (std::vector<uint32_t>{4, 4}));
    module_.onControlledStateChanged(SessionPhase::Controlled);  // detached: logged only
    EXPECT_EQ(starts().size(), 2u);
}

// A module taken down leaves the runtime's stopping signal: set up again
// on another server's context, it is not stopped by the first runtime.
TEST_F(AudioModuleTest, DeinitializeLeavesTheRuntimesStoppingSignal) {
    utils::Signal<>& stopping = test_.runtime_.runtime().stoppingSignal();
    const auto slot = utils::makeSignalSlot<>(&module_, &AudioModule::onRuntimeStopping);
    ASSERT_TRUE(stopping.isConnected(slot));
    testing::ModuleTestContext next;
    next.connection_.connect(6);
    module_.initialize(next.context());  // already set up: stays on the first context
    module_.onControlledStateChanged(SessionPhase::Controlled);
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_TRUE(next.connection_.context_.media_.starts().empty());
    module_.deinitialize();
    EXPECT_FALSE(stopping.isConnected(slot));
    EXPECT_EQ(stops(), std::vector<uint32_t>{4});

    module_.initialize(next.context());
    module_.onControlledStateChanged(SessionPhase::Controlled);
    stopping.emit(nullptr);
    EXPECT_TRUE(next.connection_.audioStops().empty()) << "another runtime's stop ends no capture";
    next.runtime_.runtime().stoppingSignal().emit(nullptr);
    EXPECT_EQ(next.connection_.audioStops(), std::vector<uint32_t>{6});
    module_.deinitialize();
}

// A close without a handle cannot be sent on, but ends the capture all the
// same: the next control starts it again. A connection without media starts nothing.
TEST_F(AudioModuleTest, CloseWithoutAHandleEndsTheCaptureAndMedialessConnectionsStartNothing) {
    for (const SessionPhase earlier : {SessionPhase::None, SessionPhase::LoggedIn, SessionPhase::RoomCreated}) {
        module_.onControlledStateChanged(earlier);
    }
    EXPECT_TRUE(starts().empty()) << "only control starts the capture";
    module_.onControlledStateChanged(SessionPhase::Controlled);
    module_.onControllerConnectionClosed(0);
    EXPECT_TRUE(stops().empty());
    module_.onControlledStateChanged(SessionPhase::Controlled);
    EXPECT_EQ(starts().size(), 2u);
    module_.onControllerConnectionClosed(4);
    EXPECT_EQ(stops(), std::vector<uint32_t>{4});

    test_.connection_.context_.withMedia_ = false;
    module_.onControlledStateChanged(SessionPhase::Controlled);
    EXPECT_EQ(starts().size(), 2u);
    module_.onControllerConnectionClosed(4);
    EXPECT_EQ(stops(), std::vector<uint32_t>{4}) << "nothing started, nothing to stop";
}

// A context without a connection starts nothing and is left without a stop.
TEST(AudioModuleBareTest, AContextWithoutAConnectionStartsNothing) {
    foundation::BusinessContext bare;
    AudioModule module;
    module.initialize(bare);
    orvo_test::StderrCapture capture;
    module.onControlledStateChanged(SessionPhase::Controlled);
    EXPECT_NE(capture.finish().find("startAudioCapture failed, connection handle is invalid"), std::string::npos);
    module.onControllerConnectionClosed(4);
    module.deinitialize();
}

}  // namespace
}  // namespace host::business::audio
