/*
 * Drives the video module through fake connection, streaming, system and IPC services, and checks
 * what it hands to the engine, the controller and the GUI. The fixture builds a module per test;
 * connect() emits the signals of a new controller, and controllerMessage() feeds in serialized
 * protobuf records. Results are read from the recordings the fakes keep, such as capture starts,
 * control and text data. Work posted to the main runner waits until a test calls runAll(). Tests
 * unplug, move or resize screens by editing outputs_ and the desktop access's sizes_, then trigger
 * a refresh, a layout check or a failure. Three tests draw on an Xvfb display and are skipped
 * where it cannot start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <set>

#include "server_core/business/video/video_module.h"
#include "server_core/business/video/video_test_fakes.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"
#include "utils/log/log_test_util.h"
#include "utils/string/encoding.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib names its null resource None, as the capture modes name theirs.
#undef None

namespace host::business::video {
namespace {

using shared::streaming::ScreenSource;

// Builds a screen with its top edge at 0 that runs at its full size. Its modes are that size and
// 1280x720, and the tests of refused sizes rely on there being no others: 1920x720 takes each of
// its sides from a mode of DP-1, yet is no mode itself.
ScreenSource output(const wchar_t* name, int left, int width, int height, bool primary) {
    ScreenSource screen;
    screen.identity.name = name;
    screen.isPrimary = primary;
    screen.current = {left, 0, width, height, width, height};
    screen.resolutions = {{0, 0, width, height, width, height}, {0, 0, 1280, 720, 1280, 720}};
    screen.fps = 60;
    return screen;
}

// Serializes the options a Windows controller on a normal connection sends: 60 fps, HD quality,
// and a decoder that takes H.265 at 1920x1080 and no other codec. With ffCaptureSetting 0 the peer
// lacks the capture-setting feature. A test that needs some other field changed parses the bytes,
// sets the field and serializes again.
std::string connectOptions(qz_pb::ConnectOptions::Type type, int ffCaptureSetting = 0,
                           qz_pb::ChromaFormat decoderChroma = qz_pb::ChromaFormat_420) {
    qz_pb::ConnectOptions options;
    options.set_capture_type(type);
    options.set_device_id("controller-1");
    options.set_client_type(qz_pb::Client_WINDOWS);
    options.set_control_connect_type(qz_pb::ControlConnectType_Normal);
    options.mutable_feature_flag()->set_ff_capture_setting(ffCaptureSetting);
    options.mutable_capture_params()->set_fps(qz_pb::FPS_60);
    options.mutable_capture_params()->set_video_quality(qz_pb::VideoQuality_HD);
    qz_pb::DecoderCap* cap = options.add_decoder_cap_list();
    cap->set_codec_type(qz_pb::CodecType_H265);
    cap->set_resolution_width(1920);
    cap->set_resolution_height(1080);
    cap->set_fps(60);
    cap->set_chroma_format(decoderChroma);
    return options.SerializeAsString();
}

// The video module on a controller connection, with two outputs (DP-1
// primary 1920x1080, DP-2 1280x1024) that the desktop access can open.
class VideoSessionTest : public ::testing::Test {
protected:
    // Fills the context before the module is built, because the module gets it in its constructor
    // and again in initialize(). The data directory is redirected first of all, so that nothing
    // the module does while it is being built goes to the machine's own directory. No controller
    // is connected yet when a test body starts.
    VideoSessionTest() {
        shared::business_state::setMachineDataDirectoryOverride(home_.path());
        context_.runtime = &runtime_;
        context_.connection = &connection_;
        context_.streaming = &streaming_;
        context_.system = &system_;
        context_.ipcSender = &ipc_;
        context_.ipcClientState = &ipc_;
        // Both codecs reach 3840x2160, above the fixture's screens and the decoder's 1920x1080, so
        // the encoder's size does not limit the captures. A test about chroma replaces the whole
        // text before it connects.
        streaming_.encodeCapability_ =
            R"({"h264":[{"width":3840,"height":2160,"chroma_sampling":1}],)"
            R"("h265":[{"width":3840,"height":2160,"chroma_sampling":1}]})";
        auto access = std::make_unique<testing::RecordingDesktopAccess>();
        // Ownership moves to the module a few lines below. The plain pointer is kept so that tests
        // can still edit sizes_, set openError_ and read inputs_; it must not be used once module_
        // has been reset.
        desktop_ = access.get();
        DisplayLayout::Environment env;
        // The scan copies outputs_ at the moment it is called. Editing outputs_ therefore changes
        // nothing by itself; the module sees the new layout at its next scan.
        env.scan = [this](std::vector<ScreenSource>& list) { list = outputs_; };
        env.saveSettings = [] { return std::vector<support::display::DisplaySetting>{}; };
        module_ = std::make_unique<VideoModule>(context_, modules_, nullptr, nullptr, std::move(access),
                                                std::move(env));
        module_->initialize(context_);
        session_ = module_->videoSession();
    }
    // The module is destroyed before the override is lifted, so that whatever it does while
    // stopping still happens in the temporary directory. One test stops the module itself, so
    // deinitialize() has to bear a second call here.
    ~VideoSessionTest() override {
        module_->deinitialize();
        module_.reset();
        shared::business_state::setMachineDataDirectoryOverride({});
    }

    // Plays a controller arriving on handle 5, in three steps: the connection becomes current,
    // activeChanged_ announces it, and newControl_ delivers the connect options, from which the
    // capture starts. The last field of ConnectionData, the engine's report about the stream,
    // stays empty here. Calling it again without a disconnect delivers new options to the same
    // session.
    void connect(qz_pb::ConnectOptions::Type type = qz_pb::ConnectOptions::CT_DESKTOP, int ff = 0) {
        connection_.connect(5);
        connection_.activeChanged_.emit(nullptr, true);
        foundation::ConnectionData data{5, connectOptions(type, ff), ""};
        streaming_.newControl_.emit(nullptr, data);
    }

    // Passes the message on as a record whose type is the envelope's own case number, since the
    // module wants the two to agree. The record points into bytes, which lives until the call has
    // returned. The result tells whether the module took the message.
    bool controllerMessage(const qz_pb::Message& message) {
        const std::string bytes = message.SerializeAsString();
        foundation::ControllerMessage record{static_cast<int32_t>(message.which_case()), 5, bytes.size(),
                                             reinterpret_cast<const uint8_t*>(bytes.data())};
        return module_->onControllerMessage(record);
    }
    // The error code of the one answer a toggle or stroke request gets; -1
    // for no answer or more than one.
    int drawAnswer(const qz_pb::Message& message) {
        // Clearing first makes the count below cover the answers to this one message.
        connection_.context_.control_.clear();
        controllerMessage(message);
        if (connection_.context_.control_.size() != 1) return -1;
        const qz_pb::DrawResponse& response = connection_.context_.control_[0].rpc_response().draw_resp();
        return response.has_toggle_response() ? response.toggle_response().error_code()
                                              : response.stroke_response().error_code();
    }

    // Copies the messages that the predicate accepts, in the order they were sent, so back() of
    // the result is the latest of them and its size tells how often that kind went out.
    template <typename Predicate>
    std::vector<qz_pb::Message> sent(const std::vector<qz_pb::Message>& from, Predicate predicate) {
        std::vector<qz_pb::Message> out;
        std::copy_if(from.begin(), from.end(), std::back_inserter(out), predicate);
        return out;
    }
    // Takes the latest answer, as the tests send several configurations without clearing the
    // recording. Where there is none the test fails, but an empty response is returned so that the
    // caller can go on without reading from an empty list.
    qz_pb::CaptureConfigResponse lastConfigResponse() {
        auto replies =
            sent(connection_.context_.control_, [](const auto& m) { return m.has_capture_config_response(); });
        EXPECT_FALSE(replies.empty());
        return replies.empty() ? qz_pb::CaptureConfigResponse() : replies.back().capture_config_response();
    }

    // Members are initialized in the order they are declared: home_ has to stand before dataHome_,
    // which reads its path, and both environment settings are in place before the constructor's
    // body builds the module. The fakes stand before module_, so they outlive it.
    orvo_test::TempDir home_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", home_.path().string()};
    orvo_test::ScopedEnvironment sessionType_{"XDG_SESSION_TYPE", std::string("tty")};  // no X11 drawing overlay here
    // The position in this list gives the screen its id, counted from 1: DP-1 is screen 1 and
    // DP-2, whose left edge is at 1920 where DP-1 ends, is screen 2.
    std::vector<ScreenSource> outputs_{output(L"DP-1", 0, 1920, 1080, true), output(L"DP-2", 1920, 1280, 1024, false)};
    testing::FakeRuntime runtime_;
    testing::FakeConnection connection_;
    testing::FakeStreamingServices streaming_;
    testing::FakeSystemServices system_;
    testing::RecordingIpcSender ipc_;
    foundation::BusinessContext context_;
    foundation::BusinessModules modules_;
    testing::RecordingDesktopAccess* desktop_ = nullptr;
    std::unique_ptr<VideoModule> module_;
    VideoSession* session_ = nullptr;
};

// Follows one connection through all that it should cause: a single capture start, the platform
// noted on the connection, the screen list, and the capture change. The values compared come from
// connectOptions() and from DP-1 in outputs_, so a change to either has to be carried over here.
TEST_F(VideoSessionTest, ADesktopConnectionCapturesThePrimaryScreenAndTellsTheController) {
    connect();
    ASSERT_EQ(streaming_.starts_.size(), 1u);
    const StreamerVideoCaptureParam& start = streaming_.starts_.front();
    EXPECT_EQ(streaming_.startHandles_.front(), 5u);
    EXPECT_EQ(start.captureType, 0);
    EXPECT_EQ(start.videoTrackIndex, 0u);
    EXPECT_EQ(start.screenId, 0) << "source id of the prepared DP-1";
    EXPECT_EQ(start.resolutionWidth, 1920);
    EXPECT_EQ(start.resolutionHeight, 1080);
    EXPECT_EQ(start.codec, 2) << "both sides offer H.265";
    EXPECT_EQ(start.fps, 60);
    // HD in the connect options comes out as level 3 for the engine. Further down, Bluray comes
    // out as 4 and Fast as 1.
    EXPECT_EQ(start.frameQuality, 3);
    EXPECT_EQ(start.sourceKind, 0);
    EXPECT_EQ(connection_.platform_, "Windows");

    // A peer without the capture-setting feature gets the lists as text data.
    auto screens = sent(streaming_.text_, [](const auto& m) { return m.has_screens(); });
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens.back().screens().screens_size(), 2);
    // The controller's list counts screens from 1, so DP-1 is 1 here although the engine was given
    // source id 0 for it. Mixing up the two numberings would point one screen off.
    EXPECT_EQ(screens.back().screens().current_screen_id(), 1);
    EXPECT_EQ(screens.back().screens().screens(0).video_track_index(), 0) << "DP-1 is on track 0";
    EXPECT_EQ(screens.back().screens().screens(1).video_track_index(), -1) << "DP-2 on none";
    EXPECT_EQ(streaming_.signals_, 1) << "the first list goes out as signal data too";
    // Lets the work that connecting posted to the main runner happen before the capture change is
    // looked for.
    runtime_.main_.runAll();
    auto changes = sent(streaming_.text_, [](const auto& m) { return m.has_capture_change(); });
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().capture_change().capture_type(), qz_pb::CaptureChange::CT_DESKTOP);
    EXPECT_EQ(changes.back().capture_change().type_value(), 1);
}

// A terminal and a file transfer start no capture. The starts are not cleared between the two
// cases, so a capture begun by the first would fail the second as well.
TEST_F(VideoSessionTest, ConnectionKindsThatCaptureNothing) {
    struct Case {
        qz_pb::ConnectOptions::Type type;
        int32_t joinType;
    };
    for (const Case c : {Case{qz_pb::ConnectOptions::CT_TERMINAL, 0}, Case{qz_pb::ConnectOptions::CT_FILETRANSFER, 1}}) {
        // Back to 0 for each case, so that the join type found afterwards was set by this
        // connection and not by the one before.
        connection_.joinType_ = 0;
        connect(c.type);
        EXPECT_TRUE(streaming_.starts_.empty()) << c.type;
        EXPECT_EQ(connection_.joinType_, c.joinType) << c.type;
    }
}

// Only connections that show the screen set the display up; the rows that
// skip it come first, since the layout stays open once opened.
TEST_F(VideoSessionTest, OnlyScreenConnectionsOpenTheDisplay) {
    const struct {
        qz_pb::ConnectOptions::Type type;
        bool opensDisplay;
    } rows[] = {{qz_pb::ConnectOptions::CT_FILETRANSFER, false},
                {qz_pb::ConnectOptions::CT_QUICKLAUNCH, false},
                {qz_pb::ConnectOptions::CT_PORTMAPPING, false},
                {qz_pb::ConnectOptions::CT_DESKTOP, true}};
    for (const auto& row : rows) {
        // No disconnect stands between the rows: they share one module, and the last row opens the
        // layout on a connection that showed no screen until then.
        connect(row.type);
        EXPECT_EQ(module_->displayLayout()->isOpen(), row.opensDisplay) << row.type;
    }
}

// Level 1 of the feature flag is enough to move the screen list from text data to control data.
// Looking at both channels shows that the list is moved and not sent twice.
TEST_F(VideoSessionTest, ACapturePeerWithTheFeatureGetsTheListAsControlData) {
    connect(qz_pb::ConnectOptions::CT_DESKTOP, 1);
    EXPECT_FALSE(sent(streaming_.control_, [](const auto& m) { return m.has_screens(); }).empty());
    EXPECT_TRUE(sent(streaming_.text_, [](const auto& m) { return m.has_screens(); }).empty());
}

// The engine's answer is set through startResult_. A refusal, 7 here, is passed on to the caller
// as it is, while kCaptureResultUnchanged counts as a start and becomes 0. stopCapture(-1) empties
// the track list before each of these two, because a track that still has a screen is answered 1,
// as the last line shows.
TEST_F(VideoSessionTest, AnEngineRefusalIsAFailureAndUnchangedIsSuccess) {
    connect();
    session_->stopCapture(-1);
    ASSERT_TRUE(session_->captureController().tracks().empty());
    streaming_.startResult_ = 7;
    EXPECT_EQ(session_->startVideoCapture(0, -1, {}), 7) << "a refused start carries the engine's code";
    session_->stopCapture(-1);
    streaming_.startResult_ = kCaptureResultUnchanged;
    EXPECT_EQ(session_->startVideoCapture(0, -1, {}), 0);
    EXPECT_EQ(session_->captureController().screenOfTrack(0), 1) << "the primary screen is picked";
    EXPECT_EQ(session_->startVideoCapture(0, 2, {}), 1) << "track already assigned";
}

// Why the desktop could not be opened decides the code the controller gets.
TEST_F(VideoSessionTest, ACaptureTargetThatCannotBeOpenedAnswersWhy) {
    // The connection's own capture is stopped first, so that track 0 is free and each start below
    // gets as far as opening the desktop.
    connect();
    session_->stopCapture(-1);
    const std::pair<std::errc, int> rows[] = {
        {std::errc::permission_denied, 32},
        {std::errc::resource_unavailable_try_again, 26},
        {std::errc::connection_reset, 104},
        {std::errc::no_such_device, 104},
        {std::errc::invalid_argument, 4},
        {std::errc::operation_not_supported, 3},
        {std::errc::io_error, 3},
    };
    // The rows can follow one another because a failed open leaves no track behind, which is
    // checked in each pass; a leftover track would turn the next answer into 1. Different errors
    // may share a code: connection_reset and no_such_device are both answered 104.
    for (const auto& [error, code] : rows) {
        desktop_->openError_ = std::make_error_code(error);
        EXPECT_EQ(session_->startVideoCapture(0, -1, {}), code) << std::make_error_code(error).message();
        EXPECT_TRUE(session_->captureController().tracks().empty()) << code;
    }
    desktop_->openError_.clear();
    EXPECT_EQ(session_->startVideoCapture(0, -1, {}), 0) << "the same screen opens once the desktop allows it";
}

// config_flag chooses the part of the configuration that applies: 0 for all of it, 1 the frame
// rate, 2 the quality, 4 the cursor, 8 the screen and 16 the size. The values look like bits, but
// 3 is refused, so rate and quality cannot be asked for together that way.
TEST_F(VideoSessionTest, CaptureConfigAnswersEveryFlag) {
    connect();
    struct Case {
        int64_t flag;
        int32_t screen;
        int32_t expectedCode;
        const char* expectedMessage = "";
    };
    // The rows run in order on one session and add up, and what they leave behind is checked after
    // the loop. Moving a row can therefore break a later check, above all the switch to DP-2,
    // which has to come after the rows meant for screen 1.
    const Case cases[] = {
        {3, 1, -1, "invalid argument"},   // applies nothing
        {0, 9, 0},                        // the only track takes it, on the primary screen
        {0, 1, 0},                        // the captured screen
        {1, 1, 0},                        // fps
        {2, 1, 0},                        // frame quality
        {4, 1, 0},                        // cursor
        {8, 9, -1, "invalid argument"},   // unknown screen
        {8, 2, 0},                        // switch to DP-2
        {16, 1, -1, "invalid argument"},  // no size
    };
    // Sends one configuration and returns the code and text of its answer. The sequence number is
    // 40 plus the flag, so the answer can be matched to its request: flag 8 is sent as 48. Every
    // message carries a rate, a quality and a cursor choice, whichever flag it has, so a flag that
    // applied more than its own part would show after the loop.
    auto send = [&](int64_t flag, int32_t screen) {
        qz_pb::Message message;
        message.set_seq(40 + flag);
        message.mutable_capture_config()->set_config_flag(flag);
        message.mutable_capture_config()->set_screen_id(screen);
        message.mutable_capture_config()->set_fps(qz_pb::CaptureConfig::FPS_30);
        // Bluray goes out with flag 2 alone and Fast with the others. The later rows carry Fast
        // without being allowed to apply it, so level 4 must survive them.
        message.mutable_capture_config()->set_frame_quality(flag == 2 ? qz_pb::CaptureConfig::QUALITY_Bluray
                                                                       : qz_pb::CaptureConfig::QUALITY_Fast);
        message.mutable_capture_config()->set_cursor_capture(flag != 0);
        EXPECT_TRUE(controllerMessage(message));
        const qz_pb::CaptureConfigResponse response = lastConfigResponse();
        EXPECT_EQ(response.request_seq(), 40 + flag);
        EXPECT_EQ(response.config_flag(), flag);
        return std::make_pair(response.err_code(), response.error_message());
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send(c.flag, c.screen), std::make_pair(c.expectedCode, std::string(c.expectedMessage)))
            << "flag " << c.flag << " screen " << c.screen;
    }
    // The refused rows for screen 9 and for a missing size changed nothing, so the state is the
    // one the switch to DP-2 left: screen 2 on track 0, 1280 wide, still with the quality and the
    // cursor set before the switch.
    EXPECT_EQ(session_->captureController().screenOfTrack(0), 2);
    EXPECT_EQ(streaming_.starts_.back().resolutionWidth, 1280);
    EXPECT_EQ(streaming_.starts_.back().frameQuality, 4) << "the frame-quality flag applied its level";
    EXPECT_TRUE(streaming_.starts_.back().cursorCapture) << "the cursor flag applied its choice";
    std::vector<bool> told;
    // Registered after the loop, so told holds the outcome of the single cursor configuration sent
    // next and not those of the table.
    session_->setCursorCaptureCallback([&](bool enabled) { told.push_back(enabled); });
    EXPECT_EQ(send(4, 2).first, 0);
    EXPECT_EQ(told, std::vector<bool>{true}) << "the input side hears the cursor's new state";
    session_->stopCapture(-1);
    // The same message was answered 0 in the table. With the track gone there is nothing it could
    // apply to, so it is refused.
    EXPECT_EQ(send(0, 1).first, -1) << "a screen without a track applies nothing";
    connection_.context_.control_.clear();
    // The RPC form of the request takes another route to the same outcome: the message is taken
    // and answered, and the refusal stands in the answer's error list.
    qz_pb::Message setting;
    setting.mutable_rpc_request()->mutable_capture_setting()->set_screen_id(1);
    ASSERT_TRUE(controllerMessage(setting));
    auto responses = sent(connection_.context_.control_, [](const auto& m) { return m.has_rpc_response(); });
    ASSERT_EQ(responses.size(), 1u);
    const qz_pb::CaptureSettingResponse& unapplied = responses[0].rpc_response().capture_setting();
    ASSERT_EQ(unapplied.errors_size(), 1) << "nor does a capture setting for it";
    EXPECT_EQ(unapplied.errors(0).error_code(), -1);
    EXPECT_EQ(unapplied.errors(0).error_message(), "invalid argument");
}

// A capture configuration's size is width by height: the screen's own size
// is no change and answered 0, where its transpose is a mode DP-1 lacks. The
// configuration of everything applies its cursor choice too.
TEST_F(VideoSessionTest, ACaptureConfigsSizeIsWidthByHeightAndAllOfItAppliesTheCursor) {
    connect();
    // No screen is named in this message, and the frame rate still reaches the captured track.
    qz_pb::Message fps;
    fps.mutable_capture_config()->set_config_flag(1);
    fps.mutable_capture_config()->set_fps(qz_pb::CaptureConfig::FPS_30);
    ASSERT_TRUE(controllerMessage(fps));
    EXPECT_EQ(streaming_.starts_.back().fps, 30) << "the frame-rate flag applies its rate";
    // First the size alone, then the whole configuration with the same size. The cursor is looked
    // at after the loop, because flag 16 leaves it alone and flag 0 is what applies it.
    for (const int64_t flag : {int64_t{16}, int64_t{0}}) {
        SCOPED_TRACE(flag);
        qz_pb::Message message;
        message.mutable_capture_config()->set_config_flag(flag);
        message.mutable_capture_config()->set_screen_id(1);
        message.mutable_capture_config()->set_resolution_width(1920);
        message.mutable_capture_config()->set_resolution_height(1080);
        message.mutable_capture_config()->set_cursor_capture(true);
        ASSERT_TRUE(controllerMessage(message));
        EXPECT_EQ(lastConfigResponse().err_code(), 0);
    }
    EXPECT_TRUE(streaming_.starts_.back().cursorCapture);
}

// A controller that speaks the capture-setting protocol (level 3 and up)
// sends its chroma only there: a capture configuration from it keeps the
// current chroma, one from an older controller sets its own.
TEST_F(VideoSessionTest, CaptureConfigKeepsTheChromaOfAControllerWithCaptureSettings) {
    // The fixture's encoder stops at chroma_sampling 1. Here the encoder offers 3 and the decoder
    // 4:4:4, so neither side rules out the chroma that the test wants to see kept.
    streaming_.encodeCapability_ =
        R"({"h264":[{"width":3840,"height":2160,"chroma_sampling":3}],)"
        R"("h265":[{"width":3840,"height":2160,"chroma_sampling":3}]})";
    // Takes the steps of connect() by hand, since the options need a decoder chroma that connect()
    // has no parameter for.
    connection_.connect(5);
    connection_.activeChanged_.emit(nullptr, true);
    foundation::ConnectionData data{5, connectOptions(qz_pb::ConnectOptions::CT_DESKTOP, 0, qz_pb::ChromaFormat_444), ""};
    streaming_.newControl_.emit(nullptr, data);
    // An echo request carries the feature level, which the module stores as the peer's. Level 2
    // lies just below the change and 3 and 4 at and above it, so a comparison for equality with 3
    // would fail on the last pair.
    for (const auto& [level, kept] : {std::pair{2, false}, std::pair{3, true}, std::pair{4, true}}) {
        qz_pb::Message echo;
        echo.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST);
        echo.mutable_simple_action()->mutable_feature_flag()->set_ff_capture_setting(level);
        ASSERT_TRUE(controllerMessage(echo));
        ASSERT_EQ(connection_.features_.peerCaptureSetting(), level);
        // Set again for each level, as the configuration sent under level 2 has replaced it. The
        // message below names no chroma, so a 3 found afterwards is the one stored here.
        session_->captureSettings().currentConfig().chroma_sampling = 3;
        qz_pb::Message message;
        message.mutable_capture_config()->set_config_flag(0);
        message.mutable_capture_config()->set_screen_id(1);
        // The rates run 60, 30, 60 over the three levels. Levels 3 and 4 keep their chroma, so the
        // rate is what gives their configurations something to change.
        message.mutable_capture_config()->set_fps(level == 3 ? qz_pb::CaptureConfig::FPS_30 : qz_pb::CaptureConfig::FPS_60);
        ASSERT_TRUE(controllerMessage(message));
        EXPECT_EQ(session_->captureSettings().currentConfig().chroma_sampling == 3, kept)
            << "level " << level << " chroma " << session_->captureSettings().currentConfig().chroma_sampling;
    }
    // Its capture setting does carry the chroma, which is applied.
    session_->captureSettings().currentConfig().chroma_sampling = 1;
    // The chroma was put back to 1 just above so that asking for 4:4:4 is a change. It is answered
    // with -6, which is no failure here: the detail text inside carries an error_code of its own,
    // and that is 0.
    qz_pb::Message request;
    request.mutable_rpc_request()->mutable_capture_setting()->set_screen_id(1);
    request.mutable_rpc_request()->mutable_capture_setting()->set_chorma_format(qz_pb::ChromaFormat_444);
    connection_.context_.control_.clear();
    ASSERT_TRUE(controllerMessage(request));
    EXPECT_EQ(session_->captureSettings().currentConfig().chroma_sampling, 3u);
    auto responses = sent(connection_.context_.control_, [](const auto& m) { return m.has_rpc_response(); });
    ASSERT_EQ(responses.size(), 1u);
    const qz_pb::CaptureSettingResponse& result = responses[0].rpc_response().capture_setting();
    ASSERT_GE(result.errors_size(), 1);
    EXPECT_EQ(result.errors(0).error_code(), -6);
    EXPECT_EQ(result.errors(0).error_detail(), R"({"error_code":0})") << "true colour newly reached";
}

// A capture setting's scale limits and frame count reach the capture as
// they were sent; a negative limit is none and leaves the last one in force.
TEST_F(VideoSessionTest, ACaptureSettingCarriesItsScaleLimits) {
    // All rows run on one session, so the second and third are judged by what the first one set. A
    // negative side drops the whole limit and not just that side: after -5x600 the capture still
    // has 720 and not 600.
    connect();
    const struct {
        int32_t width;
        int32_t height;
        std::pair<uint32_t, uint32_t> captured;
    } rows[] = {
        {1280, 720, {1280u, 720u}},
        {-5, 600, {1280u, 720u}},
        {800, -5, {1280u, 720u}},
    };
    for (const auto& row : rows) {
        qz_pb::Message request;
        qz_pb::CaptureSettingRequest* setting = request.mutable_rpc_request()->mutable_capture_setting();
        setting->set_screen_id(1);
        setting->set_max_scale_width(row.width);
        setting->set_max_scale_height(row.height);
        setting->set_fpscount(45);
        ASSERT_TRUE(controllerMessage(request));
        ASSERT_FALSE(streaming_.starts_.empty());
        const StreamerVideoCaptureParam& start = streaming_.starts_.back();
        EXPECT_EQ(std::make_pair(start.maxScaleWidth, start.maxScaleHeight), row.captured)
            << row.width << "x" << row.height;
        EXPECT_EQ(start.fps, 45) << "the requested frame count, under the screen's 60";
    }
}

// A capture setting for all screens (-2) or none named (-1) with one track
// applies to that track's own screen, here the second one, and keeps it
// there; its frame rate is capped at that screen's 60 Hz, which the answer
// tells.
TEST_F(VideoSessionTest, ACaptureSettingWithoutAScreenKeepsTheOnlyTrackOnItsScreen) {
    connect();
    std::vector<CaptureConfigError> errors;
    // The track has to leave the primary screen first. On DP-1 a setting that wrongly fell back to
    // the primary would go unnoticed.
    session_->setCaptureScreen(2, errors);
    ASSERT_EQ(session_->captureController().screenOfTrack(0), 2);
    for (const int32_t screen : {-2, -1}) {
        SCOPED_TRACE(screen);
        connection_.context_.control_.clear();
        qz_pb::Message request;
        request.mutable_rpc_request()->mutable_capture_setting()->set_screen_id(screen);
        // 90 is more than DP-2's 60 Hz, so the start must go out with 60 and the answer must hold
        // -3.
        request.mutable_rpc_request()->mutable_capture_setting()->set_fps(qz_pb::FPS_90);
        ASSERT_TRUE(controllerMessage(request));
        EXPECT_EQ(session_->captureController().screenOfTrack(0), 2);
        EXPECT_EQ(streaming_.starts_.back().resolutionWidth, 1280);
        EXPECT_EQ(streaming_.starts_.back().fps, 60);
        auto responses = sent(connection_.context_.control_, [](const auto& m) { return m.has_rpc_response(); });
        ASSERT_EQ(responses.size(), 1u);
        // The answer may hold entries for other parts of the setting, so the code is searched for
        // instead of being expected at a fixed place.
        const auto& answer = responses[0].rpc_response().capture_setting().errors();
        EXPECT_TRUE(std::any_of(answer.begin(), answer.end(), [](const auto& e) { return e.error_code() == -3; }))
            << "the frame rate was lowered";
    }
}

// A capture setting's size in pixels wins over its logical size: here the
// pixels are DP-1's own size, the logical sizes a mode DP-1 lacks.
TEST_F(VideoSessionTest, ACaptureSettingsPixelSizeWinsOverItsLogicalSize) {
    connect();
    // Each logical size has one side of DP-1's current mode and one that is in none of its modes.
    // Taking over even a single side from the logical size would therefore ask for a mode that is
    // not there, and the answer would no longer be 0.
    for (const auto& [width, height] : {std::pair{333, 1080}, std::pair{1920, 222}}) {
        connection_.context_.control_.clear();
        qz_pb::Message request;
        qz_pb::CaptureSettingRequest* setting = request.mutable_rpc_request()->mutable_capture_setting();
        setting->set_screen_id(1);
        setting->set_resolution_type(qz_pb::ChooseType_RESOLUTION);
        setting->set_resolution_width(width);
        setting->set_resolution_height(height);
        setting->set_resolution_pixel_width(1920);
        setting->set_resolution_pixel_height(1080);
        ASSERT_TRUE(controllerMessage(request));
        auto responses = sent(connection_.context_.control_, [](const auto& m) { return m.has_rpc_response(); });
        ASSERT_EQ(responses.size(), 1u);
        const qz_pb::CaptureSettingResponse& result = responses[0].rpc_response().capture_setting();
        ASSERT_GE(result.errors_size(), 1);
        EXPECT_EQ(result.errors(0).error_code(), 0) << width << "x" << height << " " << result.errors(0).error_message();
    }
}

// A pixel size counts only with both of its sides; with one of them zero
// the logical size is the one asked for, and a logical size with a side of
// zero asks for no change. DP-1 lacks 1280x1080 and 1920x720.
TEST_F(VideoSessionTest, ACaptureSettingsPixelSizeOfOneSideIsNoPixelSize) {
    connect();
    // In the first row the pixel size 1280x0 is put aside and the logical 1920x1080 is the current
    // size, hence 0. Were the missing side filled in from the logical size, that row would ask for
    // 1280x1080 and be refused. The third row asks for just that size as its logical one and is
    // answered -2.
    const struct {
        int32_t pixelWidth;
        int32_t pixelHeight;
        int32_t width;
        int32_t height;
        int32_t code;
    } rows[] = {
        {1280, 0, 1920, 1080, 0},
        {0, 720, 1920, 1080, 0},
        {1280, 0, 1280, 1080, -2},
        {0, 720, 1280, 1080, -2},
        {0, 0, 1280, 0, 0},
        {0, 0, 0, 720, 0},
        {1920, 1080, 1280, 1080, 0},
        {1920, 1080, 1920, 720, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.pixelWidth) + "x" + std::to_string(row.pixelHeight) + " pixels, " +
                     std::to_string(row.width) + "x" + std::to_string(row.height));
        connection_.context_.control_.clear();
        qz_pb::Message request;
        qz_pb::CaptureSettingRequest* setting = request.mutable_rpc_request()->mutable_capture_setting();
        setting->set_screen_id(1);
        setting->set_resolution_type(qz_pb::ChooseType_RESOLUTION);
        setting->set_resolution_width(row.width);
        setting->set_resolution_height(row.height);
        setting->set_resolution_pixel_width(row.pixelWidth);
        setting->set_resolution_pixel_height(row.pixelHeight);
        // The rows answered 0 leave the size as it was and the refused ones change nothing, so
        // each row starts from 1920x1080.
        ASSERT_TRUE(controllerMessage(request));
        auto responses = sent(connection_.context_.control_, [](const auto& m) { return m.has_rpc_response(); });
        ASSERT_EQ(responses.size(), 1u);
        const qz_pb::CaptureSettingResponse& result = responses[0].rpc_response().capture_setting();
        ASSERT_GE(result.errors_size(), 1);
        EXPECT_EQ(result.errors(0).error_code(), row.code) << result.errors(0).error_message();
    }
}

// DP-2 stays in the layout but vanishes from the desktop access, so the switch is accepted as a
// known screen and then fails at opening it. The track must end on DP-1 again, with a running
// capture and one error for the caller.
TEST_F(VideoSessionTest, ASwitchToAScreenThatCannotBeOpenedSwitchesBack) {
    connect();
    desktop_->sizes_.erase("DP-2");
    std::vector<CaptureConfigError> errors;
    // Counted here because the width alone proves little: the very first start was 1920 wide too.
    // A higher count shows that DP-1 was started afresh after the failed switch.
    const std::size_t starts = streaming_.starts_.size();
    session_->setCaptureScreen(2, errors);
    ASSERT_GT(streaming_.starts_.size(), starts) << "the capture of DP-1 starts again";
    EXPECT_EQ(streaming_.starts_.back().resolutionWidth, 1920);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error_code, -2);
    EXPECT_EQ(errors[0].error_message, "config failed");
    EXPECT_EQ(session_->captureController().screenOfTrack(0), 1);
}

// A resolution request names a mode of the captured screen by width and
// height; the current size is no change.
TEST_F(VideoSessionTest, AResolutionRequestNeedsBothSidesOfAModeTheScreenHas) {
    connect();
    // A size with a zero side gets one entry, while a size that is no mode gets two, the reason
    // first and the general failure after it. 1920x720 is refused although 1920 and 720 both occur
    // among the modes, so the two sides have to belong to the same mode.
    const struct {
        int width;
        int height;
        std::vector<std::pair<int32_t, std::string>> errors;
    } rows[] = {
        {1920, 1080, {{0, ""}}},
        {1920, 0, {{-1, "invalid argument"}}},
        {0, 1080, {{-1, "invalid argument"}}},
        {1920, 720, {{-2, "unsupported physical display mode"}, {-2, "config failed"}}},
        {333, 1080, {{-2, "unsupported physical display mode"}, {-2, "config failed"}}},
    };
    // The refused sizes must leave the capture as it is, so the rows do not depend on one another.
    for (const auto& row : rows) {
        std::vector<CaptureConfigError> errors;
        session_->setCaptureResolution(row.width, row.height, errors);
        std::vector<std::pair<int32_t, std::string>> got;
        for (const CaptureConfigError& e : errors) got.emplace_back(e.error_code, e.error_message);
        EXPECT_EQ(got, row.errors) << row.width << "x" << row.height;
    }
}

// The screen's rate is the upper limit of a request. A rate above it is lowered and answered -3,
// the rate in force is answered 0 without a restart, and with no screen captured the request is
// refused.
TEST_F(VideoSessionTest, FrameRateRequestsFollowTheScreen) {
    connect();
    outputs_[0].fps = 30;
    session_->refreshScreenState();
    // Taken after the refresh, so that a restart caused by the screen's new rate would not be
    // counted as one caused by the request.
    const std::size_t starts = streaming_.starts_.size();
    std::vector<CaptureConfigError> errors;
    session_->setCaptureFps(60, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error_code, -3) << "lowered to the 30 Hz screen";
    EXPECT_EQ(streaming_.starts_.back().fps, 30);
    EXPECT_EQ(streaming_.starts_.size(), starts + 1);
    // The setter adds to the list it is given, so the list is emptied before each call to leave
    // that call's entries alone in it.
    errors.clear();
    session_->setCaptureFps(30, errors);
    EXPECT_EQ(errors[0].error_code, 0);
    EXPECT_EQ(streaming_.starts_.size(), starts + 1) << "same rate, nothing restarted";
    session_->stopCapture(-1);
    errors.clear();
    session_->setCaptureFps(30, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error_code, -1) << "no captured screen to set a rate for";
}

// When the engine refuses a restart the answer is -2. A capture
// configuration and a frame rate put back what was captured before, so the
// next restart asks for it again; the single cursor and quality settings
// keep the value they stored.
TEST_F(VideoSessionTest, ARefusedRestartAnswersFailedAndPutsBackWhatWasCaptured) {
    connect();
    std::vector<bool> told;
    session_->setCursorCaptureCallback([&](bool enabled) { told.push_back(enabled); });
    // A copy of the settings, taken while the engine still accepts, to compare with after each
    // refusal.
    const VideoCaptureConfig before = session_->captureSettings().currentConfig();
    // From here on each start is refused with 7. The setters do not pass that number on as
    // startVideoCapture() does, but answer -2.
    streaming_.startResult_ = 7;

    qz_pb::Message message;
    message.mutable_capture_config()->set_config_flag(0);
    message.mutable_capture_config()->set_screen_id(1);
    message.mutable_capture_config()->set_fps(qz_pb::CaptureConfig::FPS_30);
    message.mutable_capture_config()->set_frame_quality(qz_pb::CaptureConfig::QUALITY_Bluray);
    // Rate, quality and cursor all differ from what is in force, so any one of them that was not
    // put back would show in the comparisons below.
    message.mutable_capture_config()->set_cursor_capture(!before.cursor_capture);
    const auto screenLists = [&] { return sent(streaming_.text_, [](const auto& m) { return m.has_screens(); }).size(); };
    // Connecting has already sent a list, so the check is that the count stays the same and not
    // that it is zero.
    const std::size_t listsBefore = screenLists();
    ASSERT_TRUE(controllerMessage(message));
    EXPECT_EQ(lastConfigResponse().err_code(), -2);
    EXPECT_EQ(screenLists(), listsBefore) << "a refused configuration sends no new screen list";
    EXPECT_EQ(session_->captureSettings().currentConfig().fps, before.fps);
    EXPECT_EQ(session_->captureSettings().currentConfig().frame_quality, before.frame_quality);
    EXPECT_EQ(session_->captureSettings().currentConfig().cursor_capture, before.cursor_capture);
    EXPECT_EQ(streaming_.starts_.back().fps, 60) << "the restart after the refusal asks for the old rate";

    std::vector<CaptureConfigError> errors;
    // The frame rate on its own behaves like the whole configuration: 30 is refused, 60 is stored
    // again, and the last start asks for 60.
    session_->setCaptureFps(30, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error_code, -2);
    EXPECT_EQ(session_->captureSettings().currentConfig().fps, before.fps);
    EXPECT_EQ(streaming_.starts_.back().fps, 60);

    errors.clear();
    // Answered -2 like the ones above, but neither value is compared with the old one afterwards,
    // because these two setters keep what was asked for.
    session_->setCaptureCursorCapture(!before.cursor_capture, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error_code, -2);
    errors.clear();
    session_->setCaptureFrameQuality(1, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error_code, -2);
    EXPECT_TRUE(told.empty()) << "the input side hears of no cursor setting that was refused";

    // An engine that finds nothing to change has applied the request, and
    // the answer says so (-4).
    streaming_.startResult_ = kCaptureResultUnchanged;
    errors.clear();
    // The quality asked for is the same 1 as in the refused call above. What differs is the
    // engine's answer, and with it the code: -2 for refused, -4 for nothing to change.
    session_->setCaptureFrameQuality(1, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error_code, -4);
    // The rest of the message is unchanged, so it still asks for 30 fps, and this time the rate
    // stays. Turning just the cursor back gives told its single entry, the value from before.
    message.mutable_capture_config()->set_cursor_capture(before.cursor_capture);
    ASSERT_TRUE(controllerMessage(message));
    EXPECT_EQ(lastConfigResponse().err_code(), -4);
    EXPECT_EQ(session_->captureSettings().currentConfig().fps, 30);
    EXPECT_EQ(told, std::vector<bool>{before.cursor_capture}) << "an applied configuration tells the input side";
}

// With a track on each screen, a configuration for screen -2 restarts every
// track and one for a screen only that screen's track; each answer is
// followed by the screen list.
TEST_F(VideoSessionTest, ACaptureConfigForAllScreensRestartsEveryTrackAndOneScreenOnlyItsOwn) {
    connect();
    // Track 0 is on DP-1 from the connection; this puts track 1 on DP-2 beside it.
    ASSERT_EQ(session_->startVideoCapture(1, 2, {}), 0);
    ASSERT_EQ(session_->captureController().tracks().size(), 2u);
    // Sends one whole configuration and returns which tracks were started and at what rate. The
    // recordings are cleared first, so that earlier starts and lists do not count. A set is used
    // because the order in which tracks restart does not matter, and a track that is missing from
    // it was left alone.
    auto configure = [&](int32_t screen, qz_pb::CaptureConfig_FPSValue fps) {
        streaming_.starts_.clear();
        streaming_.text_.clear();
        qz_pb::Message message;
        message.mutable_capture_config()->set_config_flag(0);
        message.mutable_capture_config()->set_screen_id(screen);
        message.mutable_capture_config()->set_fps(fps);
        EXPECT_TRUE(controllerMessage(message));
        EXPECT_EQ(lastConfigResponse().err_code(), 0) << "screen " << screen;
        EXPECT_FALSE(sent(streaming_.text_, [](const auto& m) { return m.has_screens(); }).empty())
            << "screen " << screen;
        std::set<std::pair<uint32_t, int>> restarted;
        for (const auto& start : streaming_.starts_) restarted.insert({start.videoTrackIndex, start.fps});
        return restarted;
    };
    // The first call takes both tracks to 30. The second names screen 2 and takes track 1 to 60;
    // track 0 must not appear, not even with its old rate.
    EXPECT_EQ(configure(-2, qz_pb::CaptureConfig::FPS_30), (std::set<std::pair<uint32_t, int>>{{0, 30}, {1, 30}}));
    EXPECT_EQ(configure(2, qz_pb::CaptureConfig::FPS_60), (std::set<std::pair<uint32_t, int>>{{1, 60}}));
    EXPECT_EQ(session_->captureController().screenOfTrack(0), 1);
    EXPECT_EQ(session_->captureController().screenOfTrack(1), 2);
}

TEST_F(VideoSessionTest, ALostScreenSwitchesToThePrimaryAndARecoveredTargetRestarts) {
    connect();
    std::vector<CaptureConfigError> errors;
    // Puts the track on DP-2, so that there is a screen other than the primary to lose.
    session_->setCaptureScreen(2, errors);
    ASSERT_EQ(session_->captureController().screenOfTrack(0), 2);

    // DP-2 unplugged: failure 104 with fewer than two requested tracks goes back to the primary.
    outputs_.pop_back();
    // The first field of the failure is the connection's handle and the last its code. The
    // controller has requested no tracks in this test, so the count of requested tracks is below
    // two.
    streaming_.captureFailure_.emit(nullptr, foundation::CaptureFailure{5, 0, 0, 1, 104});
    EXPECT_EQ(session_->captureController().screenOfTrack(0), 1);
    EXPECT_EQ(streaming_.starts_.back().resolutionWidth, 1920);

    // A failure of the captured screen that still exists restarts it at once.
    const std::size_t starts = streaming_.starts_.size();
    // One start more, and no track is left waiting in stoppedTracks(), which holds the ones whose
    // capture ended and could not yet be brought back.
    streaming_.captureFailure_.emit(nullptr, foundation::CaptureFailure{5, 0, 0, 0, 105});
    EXPECT_EQ(streaming_.starts_.size(), starts + 1);
    EXPECT_TRUE(session_->captureController().stoppedTracks().empty());

    // Another handle's failure is ignored.
    streaming_.captureFailure_.emit(nullptr, foundation::CaptureFailure{9, 0, 0, 0, 104});
    EXPECT_EQ(streaming_.starts_.size(), starts + 1);
}

// Contrast to a lost screen: DP-1 is still in the layout but cannot be opened for now. The track
// keeps its screen and waits in stoppedTracks() until a layout check finds that it opens again.
TEST_F(VideoSessionTest, TheLayoutCheckRestartsASuspendedTrack) {
    connect();
    desktop_->sizes_.erase("DP-1");
    streaming_.captureFailure_.emit(nullptr, foundation::CaptureFailure{5, 0, 0, 0, 104});
    ASSERT_EQ(session_->captureController().stoppedTracks().size(), 1u) << "kept for recovery";
    ASSERT_EQ(session_->captureController().screenOfTrack(0), 1);

    const std::size_t starts = streaming_.starts_.size();
    // Putting the size back makes DP-1 openable. Nothing restarts from that alone; the layout
    // check is what tries the waiting track, and it starts it once.
    desktop_->sizes_["DP-1"] = {1920, 1080};
    session_->checkScreenLayout();
    EXPECT_EQ(streaming_.starts_.size(), starts + 1);
    EXPECT_TRUE(session_->captureController().stoppedTracks().empty());

    // Nothing happens without a connected controller.
    connection_.activeChanged_.emit(nullptr, false);
    session_->checkScreenLayout();
    EXPECT_EQ(streaming_.starts_.size(), starts + 1);
}

// The rectangle that the controller's pointer is mapped into is that of the
// main track's screen, also after the desktop moves its screens around and
// while a second track captures another screen. A move keeps the size, so
// the capture itself goes on untouched.
TEST_F(VideoSessionTest, TheCaptureRectFollowsTheMainTracksScreenWhenTheLayoutChanges) {
    // Copies the rectangle into a plain list of left, top, width and height, read afresh at each
    // call.
    auto currentRect = [this] {
        const auto& rect = session_->screenLayoutSnapshot().currentRect;
        return std::vector<int32_t>{rect.left, rect.top, rect.width, rect.height};
    };
    // Swaps the places of the two outputs. With DP-2 first, its 1280 pixels push DP-1 to 1280;
    // otherwise DP-1 starts at 0 and DP-2 at 1920. The layout check then makes the session read
    // the edited list.
    auto placeDp2First = [this](bool first) {
        outputs_[0].current.left = first ? 1280 : 0;
        outputs_[1].current.left = first ? 0 : 1920;
        session_->checkScreenLayout();
    };
    connect();
    ASSERT_EQ(currentRect(), (std::vector<int32_t>{0, 0, 1920, 1080}));
    const std::size_t starts = streaming_.starts_.size();

    placeDp2First(true);
    EXPECT_EQ(currentRect(), (std::vector<int32_t>{1280, 0, 1920, 1080})) << "one track";
    EXPECT_EQ(streaming_.starts_.size(), starts) << "a move restarts no capture";

    // With a second track on DP-2 there are two rectangles to choose from. After the move back,
    // one taken from the wrong track would be 1280x1024 at 1920.
    ASSERT_EQ(session_->startVideoCapture(1, 2, {}), 0);
    ASSERT_EQ(session_->captureController().screenOfTrack(1), 2);
    placeDp2First(false);
    EXPECT_EQ(currentRect(), (std::vector<int32_t>{0, 0, 1920, 1080})) << "DP-2 on the second track";
}

// The handshake runs both ways: the module sends its own echo request at connect, answers those of
// the controller, and takes the controller's response as the sign that the peer is ready. A
// request without flags keeps the stored level, while a response without flags sets it to 0.
TEST_F(VideoSessionTest, EchoHandshakeAndPeerReady) {
    connect(qz_pb::ConnectOptions::CT_DESKTOP, 0);
    auto requests = sent(streaming_.control_, [](const auto& m) {
        return m.has_simple_action() && m.simple_action().action() == qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST;
    });
    ASSERT_EQ(requests.size(), 1u) << "the first echo goes out at connect";

    qz_pb::Message echo;
    echo.set_seq(42);
    echo.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST);
    echo.mutable_simple_action()->mutable_feature_flag()->set_ff_capture_setting(2);
    ASSERT_TRUE(controllerMessage(echo));
    EXPECT_EQ(connection_.features_.peerCaptureSetting(), 2) << "stored before the answer";
    ASSERT_EQ(connection_.context_.control_.size(), 1u);
    const qz_pb::SimpleAction& reply = connection_.context_.control_[0].simple_action();
    EXPECT_EQ(reply.action(), qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE);
    // The answer carries the sequence number of the request as JSON text, 42 here and 43 for the
    // next one.
    EXPECT_EQ(reply.args(), R"({"seq":42})");
    EXPECT_TRUE(reply.has_feature_flag());
    qz_pb::Message bare;
    bare.set_seq(43);
    bare.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST);
    ASSERT_TRUE(controllerMessage(bare));
    EXPECT_EQ(connection_.features_.peerCaptureSetting(), 2) << "a request without flags keeps the stored ones";
    ASSERT_EQ(connection_.context_.control_.size(), 2u);
    EXPECT_EQ(connection_.context_.control_[1].simple_action().args(), R"({"seq":43})");

    // Connecting has sent text data already, so what the response causes is seen as growth beyond
    // this count.
    const std::size_t before = streaming_.text_.size();
    qz_pb::Message response;
    response.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE);
    response.mutable_simple_action()->set_args("{}");
    ASSERT_TRUE(controllerMessage(response));
    EXPECT_EQ(connection_.features_.peerCaptureSetting(), 0) << "a response without flags clears them";
    // Peer ready sends the capture change and the lock state; the remote session goes to the GUI.
    EXPECT_GT(streaming_.text_.size(), before);
    EXPECT_FALSE(sent(streaming_.control_, [](const auto& m) { return m.has_system_state_change(); }).empty());
    EXPECT_TRUE(std::any_of(ipc_.sent_.begin(), ipc_.sent_.end(), [](const auto& m) { return m.cmd == 39; }));
}

// Each action starts from the state the one before it left, so the order of the rows is part of
// the test. After each action the screen on track 0 is compared, with -1 for no capture.
TEST_F(VideoSessionTest, SimpleActions) {
    connect();
    struct Case {
        qz_pb::SimpleAction::ActionType action;
        const char* args;
        int32_t trackZeroScreen;  // after the action
    };
    // The "silent_upgrade" scene restarts nothing. An id may be a number or a string, and
    // 3000000000, more than an int32 holds, captures nothing. Where screen_id and index disagree,
    // screen_id decides: a stop for screen 1 leaves screen 2 captured although its index says 2.
    // Arguments that are no JSON, or a scene that is no string, count as naming nothing, and the
    // primary screen is captured.
    const Case cases[] = {
        {qz_pb::SimpleAction::ACTION_TYPE_STOP_CAPTURE, "", -1},
        {qz_pb::SimpleAction::ACTION_TYPE_RESTART_CAPTURE, R"({"scene":"silent_upgrade","screen_id":1})", -1},
        {qz_pb::SimpleAction::ACTION_TYPE_RESTART_CAPTURE, "{}", 1},
        {qz_pb::SimpleAction::ACTION_TYPE_STOP_CAPTURE, R"({"screen_id":"1"})", -1},
        {qz_pb::SimpleAction::ACTION_TYPE_ACQUIRE_SYSTEM_INFO, "", 1},
        {qz_pb::SimpleAction::ACTION_TYPE_QUIT_CAPTURE, "", -1},
        {qz_pb::SimpleAction::ACTION_TYPE_CAPTURE_DESKTOP, R"({"index":3000000000})", -1},
        {qz_pb::SimpleAction::ACTION_TYPE_CAPTURE_DESKTOP, R"({"index":"2"})", 2},
        {qz_pb::SimpleAction::ACTION_TYPE_STOP_CAPTURE, R"({"screen_id":1,"index":2})", 2},
        {qz_pb::SimpleAction::ACTION_TYPE_STOP_CAPTURE, R"({"screen_id":2,"index":1})", -1},
        // Out of capture, a desktop without an index is the primary one.
        {qz_pb::SimpleAction::ACTION_TYPE_QUIT_CAPTURE, "", -1},
        {qz_pb::SimpleAction::ACTION_TYPE_CAPTURE_DESKTOP, "{}", 1},
        {qz_pb::SimpleAction::ACTION_TYPE_QUIT_CAPTURE, "", -1},
        {qz_pb::SimpleAction::ACTION_TYPE_CAPTURE_DESKTOP, "", 1},
        {qz_pb::SimpleAction::ACTION_TYPE_STOP_CAPTURE, "", -1},
        {qz_pb::SimpleAction::ACTION_TYPE_RESTART_CAPTURE, R"({"screen_id":2,"index":1})", 2},
        {qz_pb::SimpleAction::ACTION_TYPE_STOP_CAPTURE, "", -1},
        {qz_pb::SimpleAction::ACTION_TYPE_RESTART_CAPTURE, "not json", 1},
        {qz_pb::SimpleAction::ACTION_TYPE_STOP_CAPTURE, "", -1},
        {qz_pb::SimpleAction::ACTION_TYPE_RESTART_CAPTURE, R"({"scene":5})", 1},
    };
    for (const Case& c : cases) {
        qz_pb::Message message;
        message.mutable_simple_action()->set_action(c.action);
        message.mutable_simple_action()->set_args(c.args);
        EXPECT_TRUE(controllerMessage(message)) << c.action << " " << c.args;
        EXPECT_EQ(session_->captureController().screenOfTrack(0), c.trackZeroScreen) << c.action << " " << c.args;
        // The silent upgrade row is left out, since it captures nothing and so owes no list.
        if (c.action == qz_pb::SimpleAction::ACTION_TYPE_RESTART_CAPTURE && c.trackZeroScreen != -1) {
            EXPECT_TRUE(streaming_.text_.back().has_screens()) << "a restart ends with the screen list";
        }
    }
    // Showing the desktop is no action of this module, so the record is reported as not taken.
    qz_pb::Message showDesktop;
    showDesktop.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_SHOW_DESKTOP);
    EXPECT_FALSE(controllerMessage(showDesktop));
}

// A record is taken for a simple action only when its type, its size and
// the envelope's own kind all say so; else no echo is answered.
TEST_F(VideoSessionTest, AMalformedRecordIsNoEcho) {
    connect();
    qz_pb::Message echo;
    echo.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST);
    const std::string echoBytes = echo.SerializeAsString();
    // A well-formed message of another kind. Sent under the type of a simple action, it parses
    // without trouble, and just the envelope's own kind gives it away.
    qz_pb::Message other;
    other.mutable_query_system_state()->set_id(qz_pb::QuerySystemState::SS_ID_SECURE_DESKTOP_STATE);
    const std::string otherBytes = other.SerializeAsString();
    const int32_t simpleAction = qz_pb::Message::kSimpleAction;
    // Each case breaks one of the agreements and keeps the others. The oversized one is 2^32 plus
    // the true length: cut down to 32 bits it would be the true length again and the bytes would
    // parse as a proper echo, so the size has to be checked at its full 64 bits.
    struct Case {
        const char* name;
        int32_t type;
        const std::string* bytes;
        uint64_t size;
        bool withData;
    } cases[] = {
        {"the type of another kind", qz_pb::Message::kCaptureConfig, &echoBytes, echoBytes.size(), true},
        {"an envelope of another kind", simpleAction, &otherBytes, otherBytes.size(), true},
        {"a size past what the parser takes", simpleAction, &echoBytes, (uint64_t(1) << 32) + echoBytes.size(), true},
        {"a size without bytes", simpleAction, &echoBytes, echoBytes.size(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connection_.context_.control_.clear();
        foundation::ControllerMessage record{c.type, 5, c.size,
                                             c.withData ? reinterpret_cast<const uint8_t*>(c.bytes->data()) : nullptr};
        // The result is not looked at. What matters is that nothing is sent, and control data is
        // where an echo would be answered.
        module_->onControllerMessage(record);
        EXPECT_TRUE(connection_.context_.control_.empty()) << "no echo and no other answer";
    }
}

TEST_F(VideoSessionTest, AnEchoWithoutFlagsKeepsThePeersFlagsAndAStoppedModuleAnswersNone) {
    connect();
    qz_pb::Message echo;
    echo.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST);
    echo.mutable_simple_action()->mutable_feature_flag()->set_ff_capture_setting(2);
    ASSERT_TRUE(controllerMessage(echo));
    // The same message again with just its flags taken out. It is answered like the first, and the
    // stored level stays 2.
    echo.mutable_simple_action()->clear_feature_flag();
    ASSERT_TRUE(controllerMessage(echo));
    EXPECT_EQ(connection_.features_.peerCaptureSetting(), 2);
    EXPECT_EQ(connection_.context_.control_.size(), 2u);

    // After the stop the object still exists and may still be called. An echo and a track request
    // are declined; the request to stop the updates is still taken, but sends nothing to the GUI.
    module_->deinitialize();
    EXPECT_FALSE(controllerMessage(echo));
    EXPECT_EQ(connection_.context_.control_.size(), 2u);
    qz_pb::Message stop;
    stop.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_STOP_ACQUIRE_UPDATE);
    const std::size_t notices = ipc_.sent_.size();
    EXPECT_TRUE(controllerMessage(stop));
    EXPECT_EQ(ipc_.sent_.size(), notices) << "no GUI notice from a stopped module";
    qz_pb::Message tracks;
    tracks.mutable_rpc_request()->mutable_send_video_track_req()->add_video_track_index(1);
    EXPECT_FALSE(controllerMessage(tracks));
}

// A module built without a connection has no session: its handlers take nothing.
TEST_F(VideoSessionTest, AModuleWithoutASessionTakesNoAction) {
    // The fixture's own module is not used here. A second one is built on an empty context, which
    // gives it no connection, and therefore no session.
    foundation::BusinessContext bare;
    VideoModule module(bare, modules_, nullptr, nullptr, std::make_unique<testing::RecordingDesktopAccess>(),
                       DisplayLayout::Environment{});
    ASSERT_EQ(module.videoSession(), nullptr);
    // Two actions with different results: the echo response is reported as taken even so, the
    // request to quit the capture is not.
    for (const auto action : {qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE, qz_pb::SimpleAction::ACTION_TYPE_QUIT_CAPTURE}) {
        qz_pb::Message message;
        message.mutable_simple_action()->set_action(action);
        const std::string bytes = message.SerializeAsString();
        foundation::ControllerMessage record{qz_pb::Message::kSimpleAction, 5, bytes.size(),
                                             reinterpret_cast<const uint8_t*>(bytes.data())};
        EXPECT_EQ(module.onControllerMessage(record), action == qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE)
            << action;
    }
    // Without a runtime, desktop events have nowhere to go and are dropped.
    module.onLockStateChanged(true);
    // There is nothing to compare after these calls. They pass by returning, with neither a
    // runtime nor a session behind them.
    module.onControlConnectionStateChanged(false);
    module.onControllerConnectionClosed(5);
    module.onControlledSessionEnd();
    module.onDesktopChanged();
}

// The size a screen had when the controller came is kept for that
// connection only: the next connection starts from the size then in force.
TEST_F(VideoSessionTest, TheInitialResolutionsLastForOneConnection) {
    connect();
    EXPECT_EQ(module_->displayLayout()->findScreen(1)->initial.width, 1920);
    // DP-1 changes to 2560x1440 while the controller is connected. The refresh takes over the new
    // current size, but initial has to stay at 1920 for as long as this connection lasts.
    outputs_[0] = output(L"DP-1", 0, 2560, 1440, true);
    session_->refreshScreenState();
    EXPECT_EQ(module_->displayLayout()->findScreen(1)->initial.width, 1920);
    // The disconnect ends the time for which initial was kept, so the connection after it records
    // 2560.
    connection_.activeChanged_.emit(nullptr, false);
    connect();
    EXPECT_EQ(module_->displayLayout()->findScreen(1)->initial.width, 2560);
}

// What the engine reports the stream reaches, sent with the connection,
// shapes the capture started for it.
TEST_F(VideoSessionTest, TheEnginesStreamReportShapesTheFirstCapture) {
    // Takes the steps of connect() by hand to add a report. Its one entry allows codec 1 at
    // quality 1 and 1280x720, while the options ask for HD and offer H.265. The report wins each
    // time: quality 1 instead of 3, codec 1 instead of 2, and scale limits of 1280x720.
    connection_.connect(5);
    connection_.activeChanged_.emit(nullptr, true);
    const std::string report =
        R"({"frame_quality_capability":[{"chroma_sampling":1,"max_frame_quality":1,"result":0,"bit_depth":8,)"
        R"("video_codec":1,"max_width":1280,"max_height":720}]})";
    streaming_.newControl_.emit(nullptr, foundation::ConnectionData{5, connectOptions(qz_pb::ConnectOptions::CT_DESKTOP), report});
    ASSERT_FALSE(streaming_.starts_.empty());
    const StreamerVideoCaptureParam& start = streaming_.starts_.back();
    EXPECT_EQ(start.frameQuality, 1);
    EXPECT_EQ(start.codec, 1) << "the decoder's H.265 is not in the report";
    EXPECT_EQ(std::make_pair(start.maxScaleWidth, start.maxScaleHeight), std::make_pair(1280u, 720u));
}

// The controller's input ends with its own connection, not with another's.
TEST_F(VideoSessionTest, AClosedControllerConnectionEndsOnlyItsOwnInput) {
    connect();
    LinuxDesktopBinding* binding = module_->desktopBinding();
    const std::string key = R"({"action":"kbd_press","key":65})";
    // The binding takes input for the handle that the controller came on, which is 5. This first
    // press shows that input works before any connection closes.
    ASSERT_TRUE(binding->handleControlInput(5, key));
    // Neither 6 nor 0 is the controller's handle, so closing them must not touch its input.
    module_->onControllerConnectionClosed(6);
    module_->onControllerConnectionClosed(0);
    EXPECT_TRUE(binding->handleControlInput(5, key)) << "another connection closed";
    module_->onControllerConnectionClosed(5);
    // Cleared after the close, so that whatever the close itself injects is not counted. The press
    // that follows has to be refused and must leave no trace in the desktop's inputs.
    desktop_->inputs_.clear();
    EXPECT_FALSE(binding->handleControlInput(5, key));
    EXPECT_TRUE(desktop_->inputs_.empty());

    // A new connection on the same handle gets its input back through the same binding, so the end
    // of the input is not final. It is needed here to have something for the session's end to
    // stop.
    connection_.activeChanged_.emit(nullptr, false);
    connect();
    ASSERT_TRUE(binding->handleControlInput(5, key));
    module_->onControlledSessionEnd();
    EXPECT_FALSE(binding->handleControlInput(5, key)) << "the end of the session ends it too";
}

// The controller's action goes on to the GUI as a command of its own with nothing in the payload.
TEST_F(VideoSessionTest, StopAcquireUpdateTellsTheGui) {
    connect();
    qz_pb::Message stop;
    stop.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_STOP_ACQUIRE_UPDATE);
    ASSERT_TRUE(controllerMessage(stop));
    ASSERT_FALSE(ipc_.sent_.empty());
    EXPECT_EQ(ipc_.sent_.back().cmd, 17);
    EXPECT_EQ(ipc_.sent_.back().payload, "");
}

TEST_F(VideoSessionTest, QuitCaptureLocksOnlyWithAutoLock) {
    connect();
    int locks = 0;
    // The locker counts its calls and answers with an error. The fixture switches no automatic
    // lock on, so quitting the capture must not call it at all, but still has to stop track 0 and
    // leave the capture mode at None.
    session_->setSessionLocker([&] {
        ++locks;
        return std::make_error_code(std::errc::permission_denied);
    });
    session_->quitCapture();
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(session_->captureController().mode(), CaptureMode::None);
    EXPECT_EQ(streaming_.stops_, std::vector<uint32_t>{0});
}

// The GUI can change the capture as the controller does: it wraps the same protobuf request in
// base64 inside JSON and sends it as command 33. The outcome goes three ways, as an answer to the
// controller under the request's id, as a message back to the GUI, and as a sync of the settings
// if one was asked for.
TEST_F(VideoSessionTest, CaptureSettingFromTheGuiClient) {
    connect();
    qz_pb::Message request;
    request.mutable_rpc_request()->mutable_request_header()->set_request_id(77);
    qz_pb::CaptureSettingRequest* setting = request.mutable_rpc_request()->mutable_capture_setting();
    setting->set_screen_id(-2);
    setting->set_fps(qz_pb::FPS_30);
    setting->set_frame_quality(qz_pb::VideoQuality_Fast);
    // need_sync is the string "1" here and the JSON value false in the second payload. Both forms
    // have to be understood, the first as yes and the second as no.
    const std::string payload =
        R"({"data":")" + utils::string::base64Encode(request.SerializeAsString(), true) + R"(","need_sync":"1"})";
    ASSERT_TRUE(module_->onIpcMessage({33, 0, payload, false}));
    auto responses = sent(connection_.context_.control_, [](const auto& m) { return m.has_rpc_response(); });
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].rpc_response().response_header().request_id(), 77);
    ASSERT_EQ(responses[0].rpc_response().capture_setting().errors_size(), 1);
    EXPECT_EQ(responses[0].rpc_response().capture_setting().errors(0).error_code(), 0);
    EXPECT_EQ(streaming_.starts_.back().frameQuality, 1);
    EXPECT_TRUE(std::any_of(ipc_.sent_.begin(), ipc_.sent_.end(), [](const auto& m) { return m.cmd == 33; }));
    EXPECT_FALSE(sent(streaming_.control_, [](const auto& m) { return m.has_capture_setting_sync(); }).empty());
    // The syncs are counted instead of cleared, so the second payload, which is otherwise the
    // same, can be seen to add none.
    const std::size_t syncs = sent(streaming_.control_, [](const auto& m) { return m.has_capture_setting_sync(); }).size();
    const std::string unsynced =
        R"({"data":")" + utils::string::base64Encode(request.SerializeAsString(), true) + R"(","need_sync":false})";
    ASSERT_TRUE(module_->onIpcMessage({33, 0, unsynced, false}));
    EXPECT_EQ(sent(streaming_.control_, [](const auto& m) { return m.has_capture_setting_sync(); }).size(), syncs)
        << "no sync unless asked for";

    // The same wrapping around a frame-rate request. The controller may send that one itself, but
    // from the GUI it is declined.
    qz_pb::Message fps;
    fps.mutable_rpc_request()->mutable_fps_setting()->set_fps(qz_pb::FPS_60);
    const std::string other = R"({"data":")" + utils::string::base64Encode(fps.SerializeAsString(), true) + R"("})";
    EXPECT_FALSE(module_->onIpcMessage({33, 0, other, false})) << "only a capture setting is taken from the GUI";
}

// Of the three tracks named, -1 is left out and the other two are kept in their order. The bad
// entry does not spoil the request, which is answered under its own id.
TEST_F(VideoSessionTest, VideoTrackRequestIsAnswered) {
    connect();
    qz_pb::Message request;
    request.mutable_rpc_request()->mutable_request_header()->set_request_id(9);
    request.mutable_rpc_request()->mutable_send_video_track_req()->add_video_track_index(0);
    request.mutable_rpc_request()->mutable_send_video_track_req()->add_video_track_index(-1);
    request.mutable_rpc_request()->mutable_send_video_track_req()->add_video_track_index(1);
    ASSERT_TRUE(controllerMessage(request));
    EXPECT_EQ(session_->captureController().requestedTracks(), (std::vector<int32_t>{0, 1}));
    auto responses = sent(connection_.context_.control_, [](const auto& m) { return m.has_rpc_response(); });
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_TRUE(responses[0].rpc_response().has_send_video_track_rsp());
    EXPECT_EQ(responses[0].rpc_response().response_header().request_id(), 9);
}

// The capture settings take the requests from the capture setting to the
// resolution, the track request its own; their neighbours are left to
// other modules and answer nothing here.
TEST_F(VideoSessionTest, EachRpcRequestKindReachesItsOwnHandler) {
    connect();
    using Build = std::function<void(qz_pb::RpcRequest&)>;
    // Says which answer a request should bring, and with it whether the module should take the
    // message at all: for None it must return false, so that the request stays open for other
    // modules.
    enum class Answer { None, CaptureSetting, Tracks };
    struct Case {
        const char* what;
        Build build;
        Answer answer;
    };
    const Case cases[] = {
        {"capture setting", [](qz_pb::RpcRequest& r) { r.mutable_capture_setting(); }, Answer::CaptureSetting},
        {"fps", [](qz_pb::RpcRequest& r) { r.mutable_fps_setting()->set_fps(qz_pb::FPS_30); }, Answer::CaptureSetting},
        {"video quality", [](qz_pb::RpcRequest& r) { r.mutable_video_quality_setting(); }, Answer::CaptureSetting},
        {"cursor", [](qz_pb::RpcRequest& r) { r.mutable_cursor_setting(); }, Answer::CaptureSetting},
        {"resolution", [](qz_pb::RpcRequest& r) { r.mutable_resolution_setting(); }, Answer::CaptureSetting},
        {"private screen", [](qz_pb::RpcRequest& r) { r.mutable_private_screen_setting(); }, Answer::None},
        {"quit super screen", [](qz_pb::RpcRequest& r) { r.mutable_quit_super_screen(); }, Answer::None},
        {"tracks", [](qz_pb::RpcRequest& r) { r.mutable_send_video_track_req()->add_video_track_index(1); },
         Answer::Tracks},
        {"query plugin setting", [](qz_pb::RpcRequest& r) { r.mutable_query_plugin_setting_req(); }, Answer::None},
        {"no request at all", [](qz_pb::RpcRequest&) {}, Answer::None},
    };
    // Each row gets an id of its own, 301 for the first, so an answer made under an earlier
    // request's id would not pass.
    int64_t id = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connection_.context_.control_.clear();
        qz_pb::Message message;
        message.mutable_rpc_request()->mutable_request_header()->set_request_id(++id);
        c.build(*message.mutable_rpc_request());
        EXPECT_EQ(controllerMessage(message), c.answer != Answer::None);
        auto responses = sent(connection_.context_.control_, [](const auto& m) { return m.has_rpc_response(); });
        ASSERT_EQ(responses.size(), c.answer == Answer::None ? 0u : 1u);
        if (c.answer == Answer::None) continue;
        EXPECT_EQ(responses[0].rpc_response().response_header().request_id(), id);
        EXPECT_EQ(responses[0].rpc_response().has_capture_setting(), c.answer == Answer::CaptureSetting);
        if (c.answer == Answer::CaptureSetting) {
            EXPECT_GE(responses[0].rpc_response().capture_setting().errors_size(), 1) << "the handler's own outcome";
        }
        EXPECT_EQ(responses[0].rpc_response().has_send_video_track_rsp(), c.answer == Answer::Tracks);
    }
    // The track request in the table is the single one that changes this list, so no other kind
    // was mistaken for it.
    EXPECT_EQ(session_->captureController().requestedTracks(), (std::vector<int32_t>{1}));
    // A capture setting without a header is answered under request id 0.
    for (const Case& c : cases) {
        // The same builders run again, this time on a request with no header. The answer still has
        // to carry a header, with the id at 0.
        if (c.answer != Answer::CaptureSetting) continue;
        SCOPED_TRACE(std::string(c.what) + " without a header");
        connection_.context_.control_.clear();
        qz_pb::Message message;
        c.build(*message.mutable_rpc_request());
        ASSERT_TRUE(controllerMessage(message));
        auto responses = sent(connection_.context_.control_, [](const auto& m) { return m.has_rpc_response(); });
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_TRUE(responses[0].rpc_response().has_response_header());
        EXPECT_EQ(responses[0].rpc_response().response_header().request_id(), 0);
    }
}

// Each capture setting changes only its own part of the capture, and its
// answer tells that handler's outcome.
TEST_F(VideoSessionTest, EachCaptureSettingChangesItsOwnPartOfTheCapture) {
    connect();
    using Build = std::function<void(qz_pb::RpcRequest&)>;
    struct Case {
        const char* what;
        Build build;
        int32_t fps;
        int32_t frameQuality;
        bool cursorCapture;
        int32_t errorCode;
    };
    // A copy of the first capture's values. Each restart adds to starts_, and the rows need the
    // state from before the first change.
    const StreamerVideoCaptureParam before = streaming_.starts_.back();
    // The rows add up: the 30 fps of the first is still expected in the last, as are quality 4
    // from the second and the flipped cursor from the third. So each row shows both its own change
    // and that it left the others alone. The resolution without a size is answered -1 and changes
    // nothing.
    const Case cases[] = {
        {"fps", [](qz_pb::RpcRequest& r) { r.mutable_fps_setting()->set_fps(qz_pb::FPS_30); }, 30,
         before.frameQuality, before.cursorCapture, 0},
        {"video quality",
         [](qz_pb::RpcRequest& r) { r.mutable_video_quality_setting()->set_frame_quality(qz_pb::VideoQuality_Bluray); },
         30, 4, before.cursorCapture, 0},
        {"cursor",
         [&](qz_pb::RpcRequest& r) { r.mutable_cursor_setting()->set_cursor_capture(!before.cursorCapture); }, 30, 4,
         !before.cursorCapture, 0},
        {"resolution without a size", [](qz_pb::RpcRequest& r) { r.mutable_resolution_setting(); }, 30, 4,
         !before.cursorCapture, -1},
    };
    // Guards the table. If the capture started out with 30 fps or quality 4, the rows that set
    // them would pass without having done anything.
    ASSERT_NE(before.fps, 30);
    ASSERT_NE(before.frameQuality, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connection_.context_.control_.clear();
        qz_pb::Message message;
        c.build(*message.mutable_rpc_request());
        ASSERT_TRUE(controllerMessage(message));
        const StreamerVideoCaptureParam& start = streaming_.starts_.back();
        EXPECT_EQ(start.fps, c.fps);
        EXPECT_EQ(start.frameQuality, c.frameQuality);
        EXPECT_EQ(start.cursorCapture, c.cursorCapture);
        auto responses = sent(connection_.context_.control_, [](const auto& m) { return m.has_rpc_response(); });
        ASSERT_EQ(responses.size(), 1u);
        ASSERT_EQ(responses[0].rpc_response().capture_setting().errors_size(), 1);
        EXPECT_EQ(responses[0].rpc_response().capture_setting().errors(0).error_code(), c.errorCode);
    }
}

// Without a current controller a track request is taken and dropped: no
// track is kept and no answer goes anywhere.
TEST_F(VideoSessionTest, AVideoTrackRequestWithoutAControllerKeepsNothing) {
    // The connect() that opens most other tests is missing here, so there is no controller when
    // the request comes in.
    qz_pb::Message request;
    request.mutable_rpc_request()->mutable_request_header()->set_request_id(4);
    request.mutable_rpc_request()->mutable_send_video_track_req()->add_video_track_index(2);
    EXPECT_TRUE(controllerMessage(request));
    EXPECT_TRUE(session_->captureController().requestedTracks().empty());
    EXPECT_TRUE(sent(connection_.context_.control_, [](const auto& m) { return m.has_rpc_response(); }).empty());
}

// Two limits work together. A list longer than kMaxRequestedTracks is refused whole and keeps
// nothing. A shorter one is taken track by track until the session is full, and tracks that are
// kept already do not count again. Refused or not, the request is answered.
TEST_F(VideoSessionTest, VideoTrackRequestsKeepNoMoreTracksThanASessionHas) {
    connect();
    // Gives count tracks in a row from first on: tracks(3, 2) is 3 and 4.
    auto tracks = [](int first, int count) {
        std::vector<int32_t> list(static_cast<std::size_t>(count));
        std::iota(list.begin(), list.end(), first);
        return list;
    };
    const int most = static_cast<int>(kMaxRequestedTracks);
    // In the row "more across requests" the session holds 0 to most - 2 when the list most - 2,
    // most - 1, most comes in. The first is a repeat, the second takes the last free place, and
    // the third finds none. The request counts as refused, yet 0 to most - 1 stay kept.
    struct Case {
        const char* name;
        std::vector<std::vector<int32_t>> requests;  // in one session, in order
        std::vector<int32_t> kept;
        bool refused;  // the last request
    } cases[] = {
        {"as many as a session has", {tracks(0, most)}, tracks(0, most), false},
        {"one more than that, refused whole", {tracks(0, most + 1)}, {}, true},
        {"the worst small request", {tracks(0, 330000)}, {}, true},
        {"more across requests", {tracks(0, most - 1), tracks(most - 2, 3)}, tracks(0, most), true},
        {"repeats of kept tracks", {tracks(0, most), tracks(0, most)}, tracks(0, most), false},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the session and starts a new one for each row, since tracks kept by the row before
        // would count against the limit.
        session_->cleanupOnDisconnect();
        connect();
        for (const auto& list : c.requests) {
            connection_.context_.control_.clear();
            qz_pb::Message request;
            request.mutable_rpc_request()->mutable_request_header()->set_request_id(++id);
            for (const int32_t track : list) request.mutable_rpc_request()->mutable_send_video_track_req()->add_video_track_index(track);
            // Catches the log of this single request, so the checks below know which request wrote
            // it.
            orvo_test::StderrCapture capture;
            ASSERT_TRUE(controllerMessage(request));
            const std::string log = capture.finish();
            // The refusal must be logged for the last list of a refused row and for no other
            // request. The addresses are compared because the contents of two lists may be equal,
            // as in the row of repeats.
            EXPECT_EQ(log.find("video_capture_request result=failed code=1") != std::string::npos,
                      c.refused && &list == &c.requests.back());
            // Meant for the 330000 tracks above all: one line per track would flood the log, and
            // even a refused list has to stay below eight lines.
            EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 8) << "a few lines whatever the count";
            auto responses = sent(connection_.context_.control_, [](const auto& m) { return m.has_rpc_response(); });
            ASSERT_EQ(responses.size(), 1u) << "every request is answered";
            EXPECT_EQ(responses[0].rpc_response().response_header().request_id(), id);
        }
        EXPECT_EQ(session_->captureController().requestedTracks(), c.kept);
    }
}

// A lock change reaches the controller through the main runner, so runAll() follows each signal.
// Before a controller has come the change is dropped, and it is not made up for later.
TEST_F(VideoSessionTest, LockStateReachesTheController) {
    system_.state_.locked_ = true;
    system_.state_.lockChanged_.emit(nullptr, system_.state_.locked_);
    runtime_.main_.runAll();
    EXPECT_TRUE(sent(streaming_.control_, [](const auto& m) { return m.has_system_state_change(); }).empty())
        << "no controller to tell";
    // Unlocked again before the controller comes, so the locked state it is told next stems from
    // the second change and not from the first.
    system_.state_.locked_ = false;
    connect();
    system_.state_.locked_ = true;
    system_.state_.lockChanged_.emit(nullptr, system_.state_.locked_);
    runtime_.main_.runAll();
    auto states = sent(streaming_.control_, [](const auto& m) { return m.has_system_state_change(); });
    ASSERT_FALSE(states.empty());
    EXPECT_TRUE(states.back().system_state_change().sd_state().is_locked());

    qz_pb::Message query;
    query.mutable_query_system_state()->set_id(qz_pb::QuerySystemState::SS_ID_SECURE_DESKTOP_STATE);
    EXPECT_FALSE(states.back().system_state_change().sd_state().is_client_ui_ready());
    // Unlocks without emitting a signal. The query still has to answer unlocked, so it reads the
    // state of the moment and does not repeat the last one sent. The same goes for the GUI, whose
    // connection now shows as ready.
    system_.state_.locked_ = false;
    ipc_.connected_ = true;
    ASSERT_TRUE(controllerMessage(query));
    states = sent(streaming_.control_, [](const auto& m) { return m.has_system_state_change(); });
    const qz_pb::SecureDesktopState& state = states.back().system_state_change().sd_state();
    EXPECT_FALSE(state.is_locked());
    EXPECT_TRUE(state.is_client_ui_ready());
    EXPECT_FALSE(state.is_sas_shown());
    EXPECT_EQ(std::make_pair(state.pos_x(), state.pos_y()), std::make_pair(-1, -1));

    // A query of another state is taken but answers no lock state.
    const std::size_t answered = states.size();
    qz_pb::Message none;
    none.mutable_query_system_state()->set_id(qz_pb::QuerySystemState::SS_ID_NONE);
    EXPECT_TRUE(controllerMessage(none));
    EXPECT_EQ(sent(streaming_.control_, [](const auto& m) { return m.has_system_state_change(); }).size(), answered);
}

// The connect-start report names the kind of screens the controller gets:
// a forced virtual display (4), a lone super screen (1), any real output
// (2), else virtual outputs only (3).
TEST_F(VideoSessionTest, TheConnectStartReportNamesTheKindOfScreens) {
    const auto virtualOutput = [](ScreenSource screen) {
        screen.isVirtual = true;
        return screen;
    };
    const auto superScreen = [](ScreenSource screen) {
        screen.isSuperScreen = true;
        return screen;
    };
    const ScreenSource first = output(L"DP-1", 0, 1920, 1080, true);
    const ScreenSource second = output(L"DP-2", 1920, 1280, 1024, false);
    // A forced virtual display wins even over two real outputs. One real output among virtual ones
    // is enough for 2. The super screen counts just when it is alone: with a virtual output beside
    // it the answer is 3.
    const struct {
        const char* name;
        std::vector<ScreenSource> outputs;
        bool forceVirtual;
        int kind;
    } rows[] = {
        {"real outputs", {first, second}, false, 2},
        {"forced virtual display", {first, second}, true, 4},
        {"virtual outputs only", {virtualOutput(first), virtualOutput(second)}, false, 3},
        {"one real output among virtual ones", {virtualOutput(first), second}, false, 2},
        {"a lone super screen", {superScreen(virtualOutput(first))}, false, 1},
        {"a super screen among others", {superScreen(virtualOutput(first)), virtualOutput(second)}, false, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        outputs_ = row.outputs;
        qz_pb::ConnectOptions options;
        // connectOptions() has no parameter for the forced display, so its bytes are parsed back
        // and the field is added.
        ASSERT_TRUE(options.ParseFromString(connectOptions(qz_pb::ConnectOptions::CT_DESKTOP)));
        options.set_force_virtual_display(row.forceVirtual);
        connection_.connect(5);
        orvo_test::StderrCapture capture;
        streaming_.newControl_.emit(nullptr, foundation::ConnectionData{5, options.SerializeAsString(), ""});
        const std::string log = capture.finish();
        // The kind of screens is read from the log line. The 3 after client_type is the Windows
        // client that connectOptions() names.
        EXPECT_NE(log.find(" screen_type:" + std::to_string(row.kind) + " client_type:3"), std::string::npos);
        // The disconnect closes the display layout. Without it the layout would stay open, and the
        // next row's outputs would not start from a fresh connection.
        connection_.activeChanged_.emit(nullptr, false);
    }
}

// A video error goes to the controller as text data with its action (the
// four known modes only), code, type value and text.
TEST_F(VideoSessionTest, AVideoErrorReportCarriesItsFields) {
    connect();
    // The modes 4 and -1 lie just outside the known ones and are reported as a desktop capture.
    // Their code, type value and text have to come through unchanged all the same, and so does an
    // empty text.
    const struct {
        int mode;
        qz_pb::ReportError::Action action;
        const char* text;
    } rows[] = {
        {3, qz_pb::ReportError::RE_ACTION_CAPTURE_HOOK, "hook"},
        {2, qz_pb::ReportError::RE_ACTION_CAPTURE_POBO, ""},
        {4, qz_pb::ReportError::RE_ACTION_CAPTURE_DESKTOP, "past the modes"},
        {-1, qz_pb::ReportError::RE_ACTION_CAPTURE_DESKTOP, "before them"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        session_->reportVideoError(row.mode, 26, row.text, 7);
        ASSERT_TRUE(streaming_.text_.back().has_report_error());
        const qz_pb::ReportError& report = streaming_.text_.back().report_error();
        EXPECT_EQ(report.action(), row.action);
        EXPECT_EQ(report.error_code(), 26);
        EXPECT_EQ(report.type_value(), 7);
        EXPECT_EQ(report.error_msg(), row.text);
    }
}

// The controller's platform and whether it is a mobile one follow the client
// type its connect options name.
TEST_F(VideoSessionTest, TheControllersPlatformFollowsItsClientType) {
    // The numbers 1 to 5 are the known client types; 0 and 6 lie on either side of them and give
    // "unknown", which does not count as mobile.
    const struct {
        int clientType;
        const char* platform;
        bool mobile;
    } rows[] = {{1, "iOS", true}, {2, "Android", true}, {3, "Windows", false}, {4, "MacOS", false}, {5, "Linux", false},
               {0, "unknown", false}, {6, "unknown", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.platform);
        qz_pb::ConnectOptions options;
        ASSERT_TRUE(options.ParseFromString(connectOptions(qz_pb::ConnectOptions::CT_DESKTOP)));
        options.set_client_type(static_cast<qz_pb::ClientType>(row.clientType));
        connection_.connect(5);
        // The rows follow one another without a disconnect, so new options have to replace the
        // platform and the mobile mark of the row before.
        streaming_.newControl_.emit(nullptr, foundation::ConnectionData{5, options.SerializeAsString(), ""});
        EXPECT_EQ(connection_.platform_, row.platform);
        EXPECT_EQ(connection_.mobile_, row.mobile);
    }
}

// Only a file transfer of a normal connection joins as a file transfer; any
// other kind, or an assistance one, leaves the join type alone.
TEST_F(VideoSessionTest, OnlyANormalFileTransferJoinsAsOne) {
    // The two file transfers differ in the kind of connection alone, and the desktop row in the
    // capture type alone, so both conditions are needed for a 1.
    const struct {
        qz_pb::ConnectOptions::Type type;
        qz_pb::ControlConnectType connectType;
        int32_t joinType;
    } rows[] = {
        {qz_pb::ConnectOptions::CT_FILETRANSFER, qz_pb::ControlConnectType_Normal, 1},
        {qz_pb::ConnectOptions::CT_FILETRANSFER, qz_pb::ControlConnectType_Assistance, 0},
        {qz_pb::ConnectOptions::CT_DESKTOP, qz_pb::ControlConnectType_Normal, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + " " + std::to_string(row.connectType));
        // Set to 0 before each row, so a 0 found afterwards means that the connection left the
        // join type alone.
        connection_.joinType_ = 0;
        qz_pb::ConnectOptions options;
        ASSERT_TRUE(options.ParseFromString(connectOptions(row.type)));
        options.set_control_connect_type(row.connectType);
        connection_.connect(5);
        streaming_.newControl_.emit(nullptr, foundation::ConnectionData{5, options.SerializeAsString(), ""});
        EXPECT_EQ(connection_.joinType_, row.joinType);
    }
}

TEST_F(VideoSessionTest, DisconnectEndsCaptureAndThePendingListWaitsForTheControlChannel) {
    // With no outputs the connection has no list it could send, so the session notes that it owes
    // one. The note has to go again when the controller turns out to want no screen.
    outputs_.clear();
    connect();
    EXPECT_TRUE(session_->lifecycle().hasPendingScreenInfo()) << "no screens yet";
    streaming_.newControl_.emit(nullptr, foundation::ConnectionData{5, connectOptions(qz_pb::ConnectOptions::CT_TERMINAL), ""});
    EXPECT_FALSE(session_->lifecycle().hasPendingScreenInfo()) << "options that show no screen owe no list";
    connect();
    ASSERT_TRUE(session_->lifecycle().hasPendingScreenInfo());
    // A screen appears, and the refresh makes the session know it. The list that is owed now has
    // something to tell.
    outputs_ = {output(L"DP-1", 0, 1920, 1080, true)};
    session_->refreshScreenState();
    // The channel's name, sent as data, is what tells the module that the control channel is
    // there. This is the moment at which the list that was owed goes out.
    const std::string channel = "CONTROL_DATA_CHANNEL";
    module_->onDataChannelData({5, channel.size(), reinterpret_cast<const uint8_t*>(channel.data())});
    EXPECT_FALSE(sent(streaming_.text_, [](const auto& m) { return m.has_screens(); }).empty());

    EXPECT_TRUE(module_->displayLayout()->isOpen());
    // Moves the settings and the peer's level away from their defaults, 30 fps, no cursor and
    // level 0. Otherwise the checks after the disconnect could pass without a reset.
    session_->captureSettings().currentConfig().fps = 60;
    session_->captureSettings().currentConfig().cursor_capture = true;
    qz_pb::Message echo;
    echo.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST);
    echo.mutable_simple_action()->mutable_feature_flag()->set_ff_capture_setting(2);
    ASSERT_TRUE(controllerMessage(echo));
    ASSERT_EQ(connection_.features_.peerCaptureSetting(), 2);

    // This one signal has to do all that is checked below: end the capture, drop the owed list,
    // close the display and reset the settings.
    connection_.activeChanged_.emit(nullptr, false);
    EXPECT_EQ(session_->captureController().mode(), CaptureMode::None);
    EXPECT_FALSE(session_->lifecycle().hasPendingScreenInfo());
    EXPECT_FALSE(module_->displayLayout()->isOpen()) << "the display is put back";
    EXPECT_EQ(session_->captureSettings().currentConfig().fps, 30) << "the next controller starts from the defaults";
    EXPECT_FALSE(session_->captureSettings().currentConfig().cursor_capture);
    EXPECT_EQ(connection_.features_.peerCaptureSetting(), 0);
}

// The capture-setting sync tells whether the captured screen stands upright,
// each time from the screen's size of the moment; a square one does not.
TEST_F(VideoSessionTest, TheSettingSyncTellsTheCapturedScreensOrientation) {
    outputs_ = {output(L"DP-1", 0, 1920, 1080, true)};
    desktop_->sizes_["DP-1"] = {1920, 1080};
    connect();
    ASSERT_EQ(session_->captureController().screenOfTrack(0), 1);
    // Gives the orientation of the latest sync. With no sync at all it is the unspecified one,
    // which none of the steps expects, so a missing sync fails the comparison.
    const auto lastSync = [&] {
        auto syncs = sent(streaming_.control_, [](const auto& m) { return m.has_capture_setting_sync(); });
        return syncs.empty() ? qz_pb::ScreenOrientation::SO_UNSPECIFIED
                             : syncs.back().capture_setting_sync().screen_orientation();
    };
    struct Step {
        int width, height;
        qz_pb::ScreenOrientation orientation;
    };
    // Every step turns the answer of the one before it.
    const Step steps[] = {{1080, 1920, qz_pb::SO_PORTRAIT},
                          {1200, 1200, qz_pb::SO_LANDSCAPE},
                          {1080, 1920, qz_pb::SO_PORTRAIT},
                          {1920, 1080, qz_pb::SO_LANDSCAPE}};
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.width << "x" << step.height);
        // The new size goes into the layout and into the desktop access alike, and the refresh
        // makes the session read it. A square of 1200 by 1200 has to come out as landscape, so
        // upright means strictly higher than wide.
        outputs_ = {output(L"DP-1", 0, step.width, step.height, true)};
        desktop_->sizes_["DP-1"] = {step.width, step.height};
        session_->refreshScreenState();
        session_->sendCaptureSettingSync(false, true);
        EXPECT_EQ(lastSync(), step.orientation);
    }
}

// Without the system's services the session counts as locked.
TEST_F(VideoSessionTest, WithoutSystemServicesTheSessionCountsAsLocked) {
    connect();
    // The module looks into the same context, so taking the pointer away works at once, without a
    // new connection. It is put back right after the call, because the rest of the test and the
    // teardown run with the module still alive.
    context_.system = nullptr;
    session_->sendSystemLockState();
    context_.system = &system_;
    auto states = sent(streaming_.control_, [](const auto& m) { return m.has_system_state_change(); });
    ASSERT_FALSE(states.empty());
    EXPECT_TRUE(states.back().system_state_change().sd_state().is_locked());
}

// The drawing overlay, on Xvfb with a compositing manager, ends with the
// connection that switched it on, with a change of desktop and with the
// session; not with another connection, nor while a controller is current.
// It hides while the session is locked.
TEST_F(VideoSessionTest, TheDrawingOverlayEndsWithItsOwnersConnectionTheDesktopAndTheSession) {
    // The display is as large as the single screen set up below, so the overlay covers it whole.
    orvo_test::XvfbDisplay x{"640x480x24", {"-br"}};
    if (!x.ok()) GTEST_SKIP() << x.error();
    x.exportDisplay();
    // The fixture sets the session type to tty to keep the overlay off. It is changed before the
    // controller connects and before the overlay is first switched on.
    setenv("XDG_SESSION_TYPE", "x11", 1);
    outputs_ = {output(L"DP-1", 0, 640, 480, true)};
    connect();
    DrawOverlay* overlay = module_->drawOverlay();
    ASSERT_NE(overlay, nullptr);
    orvo_test::BackgroundProcess compositor(std::vector<std::string>{"xcompmgr"});
    // The compositor starts in the background and may not be ready yet, so switching on is tried
    // until it works. On failure the overlay's own reason is shown.
    ASSERT_TRUE(orvo_test::waitFor([&] { return module_->enableDrawOverlay(1); })) << overlay->lastFailureReason();
    // The controller's toggle switches it off and on again.
    for (const bool enable : {false, true}) {
        // Goes from off to on, so the overlay is enabled again when the table below starts. Both
        // directions have to be answered 0 and must show in isEnabled().
        SCOPED_TRACE(enable ? "toggled on" : "toggled off");
        qz_pb::Message toggle;
        toggle.mutable_rpc_request()->mutable_request_header()->set_request_id(1);
        toggle.mutable_rpc_request()->mutable_draw_req()->mutable_toggle_request()->set_enable(enable);
        connection_.context_.control_.clear();
        ASSERT_TRUE(controllerMessage(toggle));
        ASSERT_EQ(connection_.context_.control_.size(), 1u);
        EXPECT_EQ(connection_.context_.control_[0].rpc_response().draw_resp().toggle_response().error_code(), 0);
        EXPECT_EQ(overlay->isEnabled(), enable);
    }
    // Whether a dropped control connection ends the overlay depends on the controller: while one
    // is current it stays, and once active_ is cleared the same event ends it. A control
    // connection that comes up leaves it alone even then.
    const struct {
        const char* event;
        std::function<void()> happen;
        bool ends;
    } rows[] = {
        {"another connection closes", [&] { module_->onControllerConnectionClosed(6); }, false},
        {"its connection closes", [&] { module_->onControllerConnectionClosed(5); }, true},
        {"the control connection drops while a controller is current",
         [&] { module_->onControlConnectionStateChanged(false); }, false},
        {"the control connection comes", [&] {
             connection_.active_ = false;
             module_->onControlConnectionStateChanged(true);
         }, false},
        {"the control connection drops", [&] {
             connection_.active_ = false;
             module_->onControlConnectionStateChanged(false);
         }, true},
        {"the desktop changes", [&] { module_->onDesktopChanged(); }, true},
        {"the session ends", [&] { module_->onControlledSessionEnd(); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.event);
        // Makes the controller current again and switches the overlay on, so that neither a
        // cleared active_ nor an ended overlay carries over from the row before.
        connection_.connect(5);
        ASSERT_TRUE(module_->enableDrawOverlay(1)) << overlay->lastFailureReason();
        row.happen();
        // An event may do its work on the main runner, so the queue is emptied before the overlay
        // is looked at.
        runtime_.main_.runAll();
        EXPECT_EQ(overlay->isEnabled(), !row.ends);
    }

    // The lock hides it and the unlock shows it again, but only once the
    // session is no longer locked. (Hiding or showing it once more says
    // whether the module did.)
    connection_.connect(5);
    ASSERT_TRUE(module_->enableDrawOverlay(1));
    system_.state_.locked_ = true;
    module_->onLockStateChanged(true);
    runtime_.main_.runAll();
    EXPECT_FALSE(overlay->hideForLock()) << "hidden by the lock";
    // The event says unlocked while the system's state still says locked. The module has to go by
    // the state, so the overlay stays hidden.
    module_->onLockStateChanged(false);
    runtime_.main_.runAll();
    EXPECT_TRUE(overlay->showAfterUnlock()) << "still locked: kept hidden";
    // The check above has just shown the overlay by hand. It is hidden again, so that the unlock
    // below has something to undo.
    ASSERT_TRUE(overlay->hideForLock());
    system_.state_.locked_ = false;
    module_->onLockStateChanged(false);
    runtime_.main_.runAll();
    EXPECT_FALSE(overlay->showAfterUnlock()) << "shown again by the unlock";
    EXPECT_TRUE(overlay->isEnabled());
    module_->onControlledSessionEnd();
    // The display server ends with this test, so DISPLAY must not go on naming it for the tests
    // that follow.
    unsetenv("DISPLAY");
}

// Builds a drawing request with an id and an empty body. Callers add a stroke, a clear or a toggle
// to it; sent as it is, it is a request without an operation.
qz_pb::Message drawRequest(int64_t id) {
    qz_pb::Message message;
    message.mutable_rpc_request()->mutable_request_header()->set_request_id(id);
    message.mutable_rpc_request()->mutable_draw_req();
    return message;
}

// Adds points, all at the same place, to the message's one stroke. A second call adds to the same
// stroke, which is how a line with two ends is made. Colour and width stay unset; the caller may
// set them through the returned pointer, which belongs to the message.
qz_pb::DrawStrokeRequest* stroke(qz_pb::Message& message, uint32_t id, int points, float x = 0.5f, float y = 0.5f) {
    qz_pb::DrawStrokeRequest* request = message.mutable_rpc_request()->mutable_draw_req()->mutable_stroke_request();
    request->set_stroke_id(id);
    for (int i = 0; i < points; ++i) {
        qz_pb::DrawPoint* point = request->add_points();
        point->set_x(x);
        point->set_y(y);
    }
    return request;
}

// Without an X11 session the overlay cannot be switched on; what is checked
// here is the admission of requests and their answers.
TEST_F(VideoSessionTest, DrawingRequestsAreAdmittedInOrder) {
    connect();
    // Sends a request, checks that its answer carries the same id, and returns the error code of
    // whichever kind of answer came. No answer or several give -1 and an answer of an unknown kind
    // gives -2, both apart from the codes the tables expect.
    auto answer = [&](const qz_pb::Message& message) -> int {
        connection_.context_.control_.clear();
        EXPECT_TRUE(controllerMessage(message));
        if (connection_.context_.control_.size() != 1) return -1;
        EXPECT_EQ(connection_.context_.control_[0].rpc_response().response_header().request_id(),
                  message.rpc_request().request_header().request_id());
        const qz_pb::DrawResponse& response = connection_.context_.control_[0].rpc_response().draw_resp();
        switch (response.which_case()) {
            case qz_pb::DrawResponse::kStrokeResponse: return response.stroke_response().error_code();
            case qz_pb::DrawResponse::kClearResponse: return response.clear_response().error_code();
            case qz_pb::DrawResponse::kToggleResponse: return response.toggle_response().error_code();
            default: return -2;
        }
    };
    struct Case {
        const char* name;
        std::function<void(qz_pb::Message&)> build;
        int expected;
    };
    // Refused as invalid (4) before the session's state is looked at; they
    // are sent under the lock, where a valid stroke is answered 3.
    const std::vector<Case> invalidStrokes = {
        {"stroke id 0", [](auto& m) { stroke(m, 0, 3); }, 4},
        {"no points", [](auto& m) { stroke(m, 1, 0); }, 4},
        {"4097 points", [](auto& m) { stroke(m, 1, 4097); }, 4},
        {"width 0", [](auto& m) { stroke(m, 1, 3)->set_line_width(0); }, 4},
        {"width 65", [](auto& m) { stroke(m, 1, 3)->set_line_width(65); }, 4},
        {"width just over 64", [](auto& m) { stroke(m, 1, 3)->set_line_width(std::nextafter(64.0f, 65.0f)); }, 4},
        {"x beyond the screen", [](auto& m) { stroke(m, 1, 3, 1.01f); }, 4},
        {"x left of the screen", [](auto& m) { stroke(m, 1, 3, -0.01f); }, 4},
        {"y below the screen", [](auto& m) { stroke(m, 1, 3, 0.5f, 1.01f); }, 4},
        {"y above the screen", [](auto& m) { stroke(m, 1, 3, 0.5f, -0.01f); }, 4},
        {"NaN", [](auto& m) { stroke(m, 1, 3, std::nanf("")); }, 4},
    };
    // Sent while the session is unlocked and somebody is logged in, with drawing off. Switching on
    // fails for lack of X11, but switching off succeeds although it is off already, and so does
    // clearing everything or a stroke that does not exist. A clear without a type or with an
    // unknown one is invalid even though it names a stroke.
    const std::vector<Case> cases = {
        {"drawing off", [](auto& m) { stroke(m, 1, 3); }, 4},
        {"clear stroke 0",
         [](auto& m) {
             auto* clear = m.mutable_rpc_request()->mutable_draw_req()->mutable_clear_request();
             clear->set_clear_type(qz_pb::DrawClearRequest::CLEAR_TYPE_BY_ID);
         },
         4},
        {"clear an unknown stroke",
         [](auto& m) {
             auto* clear = m.mutable_rpc_request()->mutable_draw_req()->mutable_clear_request();
             clear->set_clear_type(qz_pb::DrawClearRequest::CLEAR_TYPE_BY_ID);
             clear->set_stroke_id(99);
         },
         0},
        {"clear everything",
         [](auto& m) {
             m.mutable_rpc_request()->mutable_draw_req()->mutable_clear_request()->set_clear_type(
                 qz_pb::DrawClearRequest::CLEAR_TYPE_ALL);
         },
         0},
        {"clear of no type",
         [](auto& m) { m.mutable_rpc_request()->mutable_draw_req()->mutable_clear_request()->set_stroke_id(99); }, 4},
        {"clear of a type past the known ones",
         [](auto& m) {
             auto* clear = m.mutable_rpc_request()->mutable_draw_req()->mutable_clear_request();
             clear->set_clear_type(static_cast<qz_pb::DrawClearRequest::ClearType>(3));
             clear->set_stroke_id(99);
         },
         4},
        {"toggle on without X11",
         [](auto& m) { m.mutable_rpc_request()->mutable_draw_req()->mutable_toggle_request()->set_enable(true); }, 4},
        {"toggle off",
         [](auto& m) { m.mutable_rpc_request()->mutable_draw_req()->mutable_toggle_request()->set_enable(false); }, 0},
    };
    for (const Case& c : cases) {
        qz_pb::Message message = drawRequest(3);
        c.build(message);
        EXPECT_EQ(answer(message), c.expected) << c.name;
    }
    qz_pb::Message valid = drawRequest(4);
    stroke(valid, 1, 3);
    // From here on the session counts as locked, so valid requests are answered 3. That makes a 3
    // the sign that a request passed the check of its values.
    system_.state_.locked_ = true;
    EXPECT_EQ(answer(valid), 3) << "locked";
    qz_pb::Message clearAll = drawRequest(10);
    clearAll.mutable_rpc_request()->mutable_draw_req()->mutable_clear_request()->set_clear_type(
        qz_pb::DrawClearRequest::CLEAR_TYPE_ALL);
    EXPECT_EQ(answer(clearAll), 3) << "nothing is cleared under the lock";
    // The bounds are exact. std::nextafter(64.0f, 65.0f) is the smallest float above 64 and has to
    // be refused just like 65. NaN is neither below 0 nor above 1, so a check for those two cases
    // alone would let it through.
    for (const Case& c : invalidStrokes) {
        qz_pb::Message message = drawRequest(3);
        c.build(message);
        EXPECT_EQ(answer(message), c.expected) << c.name;
    }
    // The counterparts on the bounds themselves: 4096 points, a width of 64, and coordinates of
    // exactly 0 and 1. They have to get past the check of their values, so they end at the lock
    // with 3 and not with 4.
    qz_pb::Message atLimit = drawRequest(7);
    stroke(atLimit, 1, 4096);
    EXPECT_EQ(answer(atLimit), 3) << "4096 points are admitted (and meet the lock)";
    qz_pb::Message widest = drawRequest(8);
    stroke(widest, 1, 3)->set_line_width(64);
    EXPECT_EQ(answer(widest), 3) << "a line 64 wide is admitted";
    for (const float corner : {0.0f, 1.0f}) {
        qz_pb::Message edge = drawRequest(9);
        stroke(edge, 1, 3, corner, corner);
        EXPECT_EQ(answer(edge), 3) << "the screen's edges are on it: " << corner;
    }
    // The session is still locked, yet the answer changes from 3 to 2. Whether somebody is logged
    // in is therefore looked at before the lock, and this holds for a toggle as well as for a
    // stroke.
    system_.state_.userName_.clear();
    EXPECT_EQ(answer(valid), 2) << "nobody logged in";
    qz_pb::Message toggle = drawRequest(5);
    toggle.mutable_rpc_request()->mutable_draw_req()->mutable_toggle_request()->set_enable(true);
    EXPECT_EQ(answer(toggle), 2);

    connection_.context_.control_.clear();
    EXPECT_FALSE(controllerMessage(drawRequest(6))) << "no operation";
    EXPECT_TRUE(connection_.context_.control_.empty()) << "and no answer";
}

// The overlay goes only on a screen the layout knows and that no other
// screen covers; each refusal names its reason.
TEST_F(VideoSessionTest, TheOverlayIsRefusedOnAMissingOrMirroredScreen) {
    // DP-2 has the very rectangle of DP-1, as a mirrored output does. DP-3 begins at 1920, where
    // the two end, so screens that merely touch must not count as covering each other.
    outputs_ = {output(L"DP-1", 0, 1920, 1080, true), output(L"DP-2", 0, 1920, 1080, false),
                output(L"DP-3", 1920, 1920, 1080, false)};
    connect();
    // All three calls return false, so just the log can tell the reasons apart. Screen 3 gets past
    // the checks of the layout and fails later, for lack of X11.
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(module_->enableDrawOverlay(42));
    EXPECT_FALSE(module_->enableDrawOverlay(1));
    EXPECT_FALSE(module_->enableDrawOverlay(3)) << "no X11 here";
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("draw_overlay result=enable_failed reason=screen_unavailable screen_id=42"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("draw_overlay result=enable_failed reason=overlapping_outputs screen_id=1"),
              std::string::npos)
        << logged;
    EXPECT_EQ(logged.find("reason=overlapping_outputs screen_id=3"), std::string::npos)
        << "a screen beside the others overlaps none:\n" << logged;
}

// Drawing that names no screen goes on the screen the controller views,
// here the second of two side by side, not on the primary one.
TEST_F(VideoSessionTest, DrawingThatNamesNoScreenGoesOnTheViewedScreen) {
    orvo_test::XvfbDisplay x{"640x480x24", {"-br"}};
    if (!x.ok()) GTEST_SKIP() << x.error();
    x.exportDisplay();
    setenv("XDG_SESSION_TYPE", "x11", 1);
    // Two screens of 320 pixels fill the display's 640. The desktop access is given the same two,
    // as the switch to DP-2 has to be able to open it.
    outputs_ = {output(L"DP-1", 0, 320, 480, true), output(L"DP-2", 320, 320, 480, false)};
    desktop_->sizes_ = {{"DP-1", {320, 480}}, {"DP-2", {320, 480}}};
    connect();
    std::vector<CaptureConfigError> errors;
    session_->setCaptureScreen(2, errors);
    ASSERT_EQ(session_->captureController().screenOfTrack(0), 2);
    DrawOverlay* overlay = module_->drawOverlay();
    ASSERT_NE(overlay, nullptr);
    orvo_test::BackgroundProcess compositor(std::vector<std::string>{"xcompmgr"});
    qz_pb::Message toggle = drawRequest(1);
    toggle.mutable_rpc_request()->mutable_draw_req()->mutable_toggle_request()->set_enable(true);
    // The toggle is sent again until the compositor is ready and the answer is 0. It names no
    // screen, so the one the controller views has to be found by the module.
    ASSERT_TRUE(orvo_test::waitFor([&] { return drawAnswer(toggle) == 0; }, std::chrono::seconds(20)))
        << overlay->lastFailureReason();
    qz_pb::Message line = drawRequest(2);
    stroke(line, 7, 3);
    EXPECT_EQ(drawAnswer(line), 0);
    EXPECT_EQ(overlay->windowCount(), 1u) << "no window over the primary screen";
    // The first argument is the screen and the second the stroke. Screen 1 has no window, so its
    // point is refused, while stroke 7, begun by the request above, can be carried on over screen
    // 2.
    EXPECT_FALSE(overlay->appendPoint(1, 8, 0xFFFF0000, 0.5f, 0.5f, 3)) << "nothing to draw into on DP-1";
    EXPECT_TRUE(overlay->appendPoint(2, 7, 0xFFFF0000, 0.5f, 0.5f, 3)) << "the stroke goes on over DP-2";
    module_->onControlledSessionEnd();
    unsetenv("DISPLAY");
}

// A stroke that names no colour or width is drawn red and 3 pixels wide;
// one that names them is drawn as named. What the compositor shows of the
// overlay is read back from the root window.
TEST_F(VideoSessionTest, AStrokeWithoutColourOrWidthIsDrawnInTheDefaults) {
    orvo_test::XvfbDisplay x{"640x480x24", {"-br"}};
    if (!x.ok()) GTEST_SKIP() << x.error();
    x.exportDisplay();
    setenv("XDG_SESSION_TYPE", "x11", 1);
    outputs_ = {output(L"DP-1", 0, 640, 480, true)};
    desktop_->sizes_ = {{"DP-1", {640, 480}}};
    connect();
    DrawOverlay* overlay = module_->drawOverlay();
    ASSERT_NE(overlay, nullptr);
    // The test opens its own connection to the display, so that it sees what is on the screen and
    // not what the overlay believes to have drawn.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Reads a single pixel of the root window. The bits above the lower 24 are masked off, so
    // results compare as plain red, green and blue. If no image can be had it returns ~0ul, which
    // a masked value cannot equal, so a failed read is not mistaken for a colour.
    auto rootPixel = [display](int px, int py) {
        XImage* image = XGetImage(display, DefaultRootWindow(display), px, py, 1, 1, AllPlanes, ZPixmap);
        if (!image) return ~0ul;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    };
    orvo_test::BackgroundProcess compositor(std::vector<std::string>{"xcompmgr"});
    qz_pb::Message toggle = drawRequest(1);
    toggle.mutable_rpc_request()->mutable_draw_req()->mutable_toggle_request()->set_enable(true);
    ASSERT_TRUE(orvo_test::waitFor([&] { return drawAnswer(toggle) == 0; }, std::chrono::seconds(20)))
        << overlay->lastFailureReason();
    // xcompmgr paints a grey background once it composites the overlay.
    ASSERT_TRUE(orvo_test::waitFor([&] { return rootPixel(5, 5) != 0; }, std::chrono::seconds(20)));
    // The point at 5, 5 lies away from both lines drawn below, so it stays background and can be
    // compared with later.
    const unsigned long background = rootPixel(5, 5);

    // A horizontal line across the middle: 3 pixels wide, so the rows one
    // and two below its centre tell the default width from a wider one.
    qz_pb::Message plain = drawRequest(2);
    // Both calls add to stroke 7. On 640x480 its ends are at x 160 and x 480, both at y 240, so
    // the point 320, 240 read below is the middle of the line.
    stroke(plain, 7, 1, 0.25f, 0.5f);
    stroke(plain, 7, 1, 0.75f, 0.5f);
    ASSERT_EQ(drawAnswer(plain), 0);
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 240) == 0xFF4444; }, std::chrono::seconds(20)))
        << std::hex << rootPixel(320, 240);
    EXPECT_EQ(rootPixel(320, 244), background) << "the line is 3 pixels wide";

    // Colour and width are set through two different calls, but both belong to stroke 8. The
    // colour's top byte is its opacity, so 0xFF00FF00 is a solid green and is read back as
    // 0x00FF00. The line lies at a quarter of the height, y 120, clear of the first one.
    qz_pb::Message named = drawRequest(3);
    stroke(named, 8, 1, 0.25f, 0.25f)->set_color(0xFF00FF00);
    stroke(named, 8, 1, 0.75f, 0.25f)->set_line_width(20);
    ASSERT_EQ(drawAnswer(named), 0);
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 120) == 0x00FF00; }, std::chrono::seconds(20)))
        << std::hex << rootPixel(320, 120);
    EXPECT_EQ(rootPixel(320, 128), 0x00FF00u) << "the line is 20 pixels wide";
    // The session ends while the display server is still running, so the overlay can take its
    // windows down.
    module_->onControlledSessionEnd();
    XCloseDisplay(display);
    unsetenv("DISPLAY");
}

// A controller's flood of drawing requests that name no operation is
// refused request by request but counted in the log, not written line by
// line; the next request is still answered.
TEST_F(VideoSessionTest, AFloodOfDrawingRequestsWithoutAnOperationIsCountedInTheLog) {
    // With 10000 requests the log may hold 10000 / 100 + 1 = 101 of these lines at the most, and
    // at least one, so that the flood is not passed over in silence.
    constexpr int kFlood = 10000;
    connect();
    orvo_test::StderrCapture capture;
    for (int i = 0; i < kFlood; ++i) controllerMessage(drawRequest(i));
    const std::string log = capture.finish();
    const std::string line = "draw_request result=rejected reason=missing_operation";
    std::size_t lines = 0;
    // Counts how often the text occurs, searching on from one character after each find.
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, kFlood / 100 + 1);
    // The flood is cleared away, so the single answer counted below belongs to the toggle.
    // Switching off is used because it is answered 0 without an X11 session.
    connection_.context_.control_.clear();
    qz_pb::Message toggle = drawRequest(kFlood);
    toggle.mutable_rpc_request()->mutable_draw_req()->mutable_toggle_request()->set_enable(false);
    EXPECT_TRUE(controllerMessage(toggle));
    ASSERT_EQ(connection_.context_.control_.size(), 1u);
    EXPECT_EQ(connection_.context_.control_[0].rpc_response().draw_resp().toggle_response().error_code(), 0);
}

}  // namespace
}  // namespace host::business::video
