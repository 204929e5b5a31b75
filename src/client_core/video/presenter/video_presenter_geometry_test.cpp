// Resolution requests, the relay switch and virtual-display removals against
// a recording peer and recording windows.

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/recording_video_window.h"
#include "client_core/video/presenter/video_presenter.h"
#include "shared/business/feature/feature_ability_config.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace {

using client_core::video::VideoModel;
using client_core::video::testing::RecordingSessionPeer;
using client_core::video::testing::RecordingVideoWindow;
using Rect = shared::streaming::ScreenSource::Rect;

// Drives a VideoPresenter and a real VideoModel with menu-like requests, then checks what reached
// the recording peer, what the window was told and what the config store remembers. Each test
// calls start, which builds a new model and presenter over the same peer, window and store.
// Recorded messages, prompts and relay requests therefore carry over when a test calls start
// again, and tests clear them or count on from them.
class GeometryTest : public ::testing::Test {
protected:
    // Gives the store a fixed user id before any test reads or writes that user's device
    // preferences.
    GeometryTest() {
        config_.setUserIdProvider([] { return std::string("u1"); });
    }

    // Makes a session with a peer of the given platform whose screen 1 currently shows 3840x2160
    // and lists the given modes. The model gets its store and version before the presenter is
    // built on it.
    void start(int32_t platform, const std::vector<Rect>& modes) {
        peer_->peerPlatform = platform;
        model_ = std::make_shared<VideoModel>("dev-1", false, peer_);
        model_->setConfigStore(&config_);
        model_->setControlledVersion("4.50.0.0");
        presenter_ = std::make_shared<VideoPresenter>(model_, "dev-1", "Office PC");
        presenter_->addVideoWindow(&window_);
        shared::streaming::ScreenSource screen;
        screen.id = 1;
        screen.current = {0, 0, 3840, 2160, 3840, 2160};
        screen.resolutions = modes;
        // Requests read both the current size and the mode list from this state, so it must be
        // merged before the first one.
        presenter_->screenState()->mergeScreenState({screen});
    }
    // Reads back the remembered choice: 0,0 stands for follow local, -1,-1 for follow remote, and
    // other values are an explicit size.
    std::pair<int32_t, int32_t> storedResolution() {
        const auto video = config_.userDevicePreferences().videoSettings("dev-1", 4, 60);
        return {video.resolutionWidth, video.resolutionHeight};
    }
    // The resolution type of the last capture setting sent.
    int lastResolutionType() const {
        // Searches from the newest message back, since other kinds of message may have followed
        // the setting. The result -1 means none was sent and cannot be mistaken for a type, which
        // runs from 2 to 4.
        for (auto it = peer_->messages.rbegin(); it != peer_->messages.rend(); ++it) {
            if (it->rpc_request().has_capture_setting()) return it->rpc_request().capture_setting().resolution_type();
        }
        return -1;
    }

    // The order of these members matters: the directory comes first, then the variable pointing to
    // it, then the store. Members are destroyed in reverse, so the store is gone before the
    // variable and the directory are.
    orvo_test::TempDir home_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", home_.path().string()};
    client_core::config::ConfigStore config_;
    // Shared by all sessions of one test, so its settings, such as relayResult, also outlast a
    // call of start.
    std::shared_ptr<RecordingSessionPeer> peer_ = std::make_shared<RecordingSessionPeer>();
    std::shared_ptr<VideoModel> model_;
    std::shared_ptr<VideoPresenter> presenter_;
    RecordingVideoWindow window_{1};
};

TEST_F(GeometryTest, ResolutionRequestsAreAppliedAndRemembered) {
    qz_pb::FeatureFlag flags;
    flags.set_ff_capture_setting(6);
    peer_->setPeerFlags(flags);
    start(1, {{0, 0, 2560, 1440, 2560, 1440}, {0, 0, 1920, 1080, 1920, 1080}});
    // 2560x1440 equals neither the local 1920x1080 nor the current 3840x2160, so it is remembered
    // as an explicit size.
    presenter_->requestScreenResolution(1, {0, 0, 2560, 1440, 0, 0}, 1920, 1080);
    EXPECT_EQ(lastResolutionType(), 4);
    EXPECT_EQ(storedResolution(), std::make_pair(2560, 1440));
    // Listed and sent as an explicit size too, but for a peer that is not Linux the stored
    // preference follows from comparing numbers.
    presenter_->requestScreenResolution(1, {0, 0, 1920, 1080, 0, 0}, 1920, 1080);
    EXPECT_EQ(storedResolution(), std::make_pair(0, 0)) << "the local size is stored as follow local";

    // The count is taken before the request, because the two earlier requests have already left
    // messages behind.
    const size_t sent = peer_->messages.size();
    presenter_->requestScreenResolution(1, {0, 0, 1280, 1024, 0, 0}, 1920, 1080);
    EXPECT_EQ(peer_->messages.size(), sent) << "a size the peer does not list is not sent";
    ASSERT_EQ(window_.superScreenPrompts.size(), 1u) << "the super screen is offered instead";
}

TEST_F(GeometryTest, FollowLocalOnALinuxPeerMatchesEitherWayRound) {
    qz_pb::FeatureFlag flags;
    flags.set_ff_capture_setting(6);
    peer_->setPeerFlags(flags);
    start(8, {{0, 0, 1080, 1920, 1080, 1920}});
    // The only mode is the local size turned by 90 degrees. It keeps type 2, and on Linux that
    // type alone makes the stored preference 0,0.
    presenter_->requestScreenResolution(1, {0, 0, 0, 0, 0, 0}, 1920, 1080);
    EXPECT_EQ(lastResolutionType(), 2);
    EXPECT_EQ(storedResolution(), std::make_pair(0, 0));

    // A mode with only half a pixel size is matched and checked by its logical size.
    start(8, {{0, 0, 1920, 1080, 3840, 0}});
    // Without this, lastResolutionType would find the setting of the part before and pass even if
    // nothing new was sent.
    peer_->messages.clear();
    // The pixel height of 0 makes sameSize compare 1920x1080. The request then carries 3840x0
    // pixels, and the check goes back to 1920x1080 for both dimensions.
    presenter_->requestScreenResolution(1, {0, 0, 0, 0, 0, 0}, 1920, 1080);
    EXPECT_EQ(lastResolutionType(), 2);
    EXPECT_TRUE(window_.superScreenPrompts.empty()) << "the peer takes it";

    // A scaled mode is matched and checked by its pixel size.
    start(8, {{0, 0, 1920, 1080, 3840, 2160}});
    peer_->messages.clear();
    // The local size equals the mode's pixels, not its logical 1920x1080, so the match rests on
    // the pixel size alone.
    presenter_->requestScreenResolution(1, {0, 0, 0, 0, 0, 0}, 3840, 2160);
    EXPECT_EQ(lastResolutionType(), 2);
    EXPECT_TRUE(window_.superScreenPrompts.empty()) << "the peer takes it";
    qz_pb::CaptureSettingRequest sent;
    // Takes the newest capture setting, to look at its pixel fields as well as its type.
    for (auto it = peer_->messages.rbegin(); it != peer_->messages.rend(); ++it) {
        if (!it->rpc_request().has_capture_setting()) continue;
        sent = it->rpc_request().capture_setting();
        break;
    }
    EXPECT_EQ(std::make_pair(sent.resolution_pixel_width(), sent.resolution_pixel_height()), std::make_pair(3840, 2160));
    ASSERT_FALSE(window_.appliedResolutions.empty());
    // The entries are the screen, the pixel width and height, then the logical width and height,
    // in the order applyScreenResolution receives them.
    EXPECT_EQ(window_.appliedResolutions.back(), (std::array<int32_t, 5>{1, 3840, 2160, 1920, 1080}))
        << "the window is told the mode's pixel and logical sizes";

    // A mode one pixel tall still has a pixel size, and is checked by it.
    start(8, {{0, 0, 1920, 1080, 3840, 1}});
    // An explicit request, so no mode is searched for. A pixel height of 1 is enough for the check
    // to use 3840x1, and the local 1280x1024 plays no part in it.
    presenter_->requestScreenResolution(1, {0, 0, 1920, 1080, 3840, 1}, 1280, 1024);
    EXPECT_TRUE(window_.superScreenPrompts.empty()) << "the peer lists it";
}

// On a Linux peer, following the remote screen asks for its pixel size, and
// following a local size the peer does not list falls back to the remote one.
TEST_F(GeometryTest, FollowRemoteOnALinuxPeerAsksForTheScreensPixelSize) {
    qz_pb::FeatureFlag flags;
    flags.set_ff_capture_setting(6);
    peer_->setPeerFlags(flags);
    struct Row {
        const char* what;
        int32_t requestedWidth;
        int32_t localWidth;
        int32_t localHeight;
    };
    // Both rows must end as the same request. In the second, 1280x1024 matches neither mode by its
    // pixels, so the type changes from 2 to 3.
    const Row rows[] = {
        {"follow remote", -1, 1920, 1080},
        {"follow local with an unlisted size", 0, 1280, 1024},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start(8, {{0, 0, 1920, 1080, 3840, 2160}, {0, 0, 3840, 2160, 3840, 2160}});
        shared::streaming::ScreenSource screen;
        screen.id = 1;
        screen.current = {0, 0, 1920, 1080, 3840, 2160};
        screen.resolutions = {{0, 0, 1920, 1080, 3840, 2160}, {0, 0, 3840, 2160, 3840, 2160}};
        // Replaces the 3840x2160 logical size set by start with a scaled screen, so that logical
        // and pixel sizes differ and a mix-up of the two would show.
        presenter_->screenState()->mergeScreenState({screen});
        peer_->messages.clear();
        // The row's one value serves as width and height, giving -1x-1 or 0x0.
        presenter_->requestScreenResolution(1, {0, 0, row.requestedWidth, row.requestedWidth, 0, 0}, row.localWidth,
                                            row.localHeight);
        EXPECT_EQ(lastResolutionType(), 3);
        EXPECT_TRUE(window_.superScreenPrompts.empty()) << "the peer takes it";
        ASSERT_FALSE(window_.appliedResolutions.empty());
        EXPECT_EQ(window_.appliedResolutions.back(), (std::array<int32_t, 5>{1, 3840, 2160, 1920, 1080}));
        // The window outlives this row's session; an old entry left here would satisfy the next
        // row's checks.
        window_.appliedResolutions.clear();
    }
}

// Each kind of resolution request, made from the resolution menu or confirmed
// from the super-screen offer, reaches the peer with its own type and size and
// is remembered as that kind.
TEST_F(GeometryTest, EachResolutionRequestKindReachesThePeerAsItself) {
    struct Row {
        const char* kind;
        int32_t requestedWidth;
        int32_t requestedHeight;
        int expectedType;
        std::pair<int32_t, int32_t> sentSize;
        std::pair<int32_t, int32_t> remembered;
    };
    // Platform 1 is remembered by numbers: the remote row resolves to 3840x2160, which equals the
    // current screen and is stored as -1,-1, while 2560x1440 equals neither side and is stored as
    // it is.
    const Row rows[] = {
        {"follow local", 0, 0, 2, {1920, 1080}, {0, 0}},
        {"follow remote", -1, -1, 3, {3840, 2160}, {-1, -1}},
        {"explicit size", 2560, 1440, 4, {2560, 1440}, {2560, 1440}},
    };
    qz_pb::FeatureFlag flags;
    flags.set_ff_capture_setting(6);
    peer_->setPeerFlags(flags);
    const std::vector<Rect> modes = {
        {0, 0, 3840, 2160, 3840, 2160}, {0, 0, 2560, 1440, 2560, 1440}, {0, 0, 1920, 1080, 1920, 1080}};
    // Returns an empty setting when none was sent, so a missing request fails the comparisons
    // below.
    const auto lastSetting = [this] {
        for (auto it = peer_->messages.rbegin(); it != peer_->messages.rend(); ++it) {
            if (it->rpc_request().has_capture_setting()) return it->rpc_request().capture_setting();
        }
        return qz_pb::CaptureSettingRequest{};
    };
    for (const Row& row : rows) {
        // Both routes must give the same result, although the menu resolves the size inside
        // requestScreenResolution and the offer does so through resolveResolutionRequest.
        for (const bool fromSuperScreen : {false, true}) {
            SCOPED_TRACE(std::string(row.kind) + (fromSuperScreen ? " from the super-screen offer" : " from the menu"));
            start(1, modes);
            if (fromSuperScreen) {
                int32_t width = row.requestedWidth;
                int32_t height = row.requestedHeight;
                // width and height are rewritten in place, for instance from -1x-1 to 3840x2160
                // with type 3. changeResolutionEx needs these resolved values, not the row's.
                const int32_t kind = presenter_->resolveResolutionRequest(1, width, height, 1920, 1080);
                presenter_->changeResolutionEx(1, kind, {0, 0, width, height, 0, 0}, 1920, 1080);
            } else {
                presenter_->requestScreenResolution(1, {0, 0, row.requestedWidth, row.requestedHeight, 0, 0}, 1920,
                                                    1080);
            }
            const auto sent = lastSetting();
            EXPECT_EQ(static_cast<int>(sent.resolution_type()), row.expectedType);
            EXPECT_EQ(std::make_pair(sent.resolution_width(), sent.resolution_height()), row.sentSize);
            EXPECT_EQ(storedResolution(), row.remembered);
            // Keeps a case that sends nothing from being judged by the setting of the case before.
            peer_->messages.clear();
        }
    }
}

TEST_F(GeometryTest, TheFitToWindowChoiceIsRemembered) {
    start(1, {});
    // Both values are set in turn, so the second check shows that a later choice replaces the
    // stored one. No modes are needed for this.
    presenter_->setViewModeWindow(false, "toolbar");
    EXPECT_EQ(config_.userDevicePreferences().adaptMode("dev-1"), 0) << "full size";
    presenter_->setViewModeWindow(true, "toolbar");
    EXPECT_EQ(config_.userDevicePreferences().adaptMode("dev-1"), 1) << "fit to the window";
}

TEST_F(GeometryTest, RelayRequestsCloserThanFiveSecondsAreRefused) {
    // setRelayMode asks this process-wide ability map for manual_transfer first and returns with
    // an update offer if it is not supported, so the map is loaded before the request.
    shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault();
    start(1, {});
    int64_t now = 100000;
    // The clock reads now by reference, so the test moves time by assigning to it.
    presenter_->setClockForTesting([&now] { return now; });
    presenter_->setRelayMode(1, true);
    EXPECT_EQ(peer_->relayRequests, std::vector<bool>{true});
    EXPECT_TRUE(presenter_->useRelay());
    EXPECT_TRUE(presenter_->isRelayCheckPending());
    ASSERT_EQ(window_.relayStates.size(), 1u);
    // The three flags stand for switching, already on the relay, and asked too soon.
    EXPECT_EQ(window_.relayStates[0], (std::array<bool, 3>{true, false, false})) << "switching";

    // The clock is at 104999, 4999 ms after the request at 100000, which is the last refused
    // moment. The refusal leaves the stored time at 100000, so one more millisecond makes the gap
    // 5000 and the next call passes.
    now += 4999;
    presenter_->setRelayMode(1, false);
    EXPECT_EQ(peer_->relayRequests.size(), 1u);
    EXPECT_EQ(window_.relayStates.back(), (std::array<bool, 3>{false, false, true})) << "too frequent";
    now += 1;
    presenter_->setRelayMode(1, false);
    EXPECT_EQ(peer_->relayRequests, (std::vector<bool>{true, false})) << "five seconds after the last sent";
    EXPECT_FALSE(presenter_->useRelay());

    // A request the peer refuses changes nothing and shows no switching.
    peer_->relayResult = false;
    // Moves from 105000 to 110000, past the quiet period, so that the refusal comes from the peer
    // and not from the clock. The peer still records the request, hence three in all.
    now += 5000;
    const size_t states = window_.relayStates.size();
    presenter_->setRelayMode(1, true);
    EXPECT_EQ(peer_->relayRequests.size(), 3u);
    EXPECT_FALSE(presenter_->useRelay());
    EXPECT_EQ(window_.relayStates.size(), states);

    // A request sent in the clock's first millisecond counts as sent.
    start(1, {});
    // The new presenter has no earlier request. It stores 1, the smallest time that counts as one,
    // so the call at 2 is only 1 ms later and is refused.
    now = 1;
    presenter_->setClockForTesting([&now] { return now; });
    // The peer is the same object as before and would otherwise go on refusing.
    peer_->relayResult = true;
    presenter_->setRelayMode(1, true);
    EXPECT_EQ(peer_->relayRequests.size(), 4u);
    now = 2;
    presenter_->setRelayMode(1, false);
    EXPECT_EQ(peer_->relayRequests.size(), 4u);
    EXPECT_EQ(window_.relayStates.back(), (std::array<bool, 3>{false, false, true})) << "too frequent";
}

TEST_F(GeometryTest, VirtualDisplayRemovalsWaitForTheirAnswer) {
    start(1, {});
    presenter_->removeVirtualDisplay(1);
    ASSERT_EQ(presenter_->pendingVirtualDisplayDeletes().size(), 1u);
    // The key is the request's sequence and the value is the screen being removed.
    EXPECT_EQ(presenter_->pendingVirtualDisplayDeletes().begin()->second, 1);
    // From here the peer reports messages as not sent, so the removal of screen 2 adds no entry
    // and the one for screen 1 stays.
    peer_->sendResult = false;
    presenter_->removeVirtualDisplay(2);
    EXPECT_EQ(presenter_->pendingVirtualDisplayDeletes().size(), 1u) << "a removal never sent awaits no answer";
}

TEST_F(GeometryTest, AnUnusableScaleSettingIsToldByEverySessionWindow) {
    start(1, {{0, 0, 1920, 1080, 1920, 1080}});
    RecordingVideoWindow second{2};
    presenter_->addVideoWindow(&second);
    // The second argument is the reason: 1 leads to the update offer, and 0, used further down, to
    // the unsupported notice.
    presenter_->notifyDpiScaleSettingUnavailable(1, 1);
    for (const RecordingVideoWindow* window : {&window_, &second}) {
        EXPECT_EQ(window->checkedUpdateScreens, std::vector<int32_t>{1}) << "the upgrade view of the menu's screen";
        EXPECT_TRUE(window->unsupportedCodes.empty());
    }
    presenter_->notifyDpiScaleSettingUnavailable(1, 0);
    for (const RecordingVideoWindow* window : {&window_, &second}) {
        EXPECT_EQ(window->unsupportedCodes, std::vector<int32_t>{2});
        // Still 1 from the first call, so the notice did not bring a second offer with it.
        EXPECT_EQ(window->checkedUpdateOffers, 1);
    }
    // The presenter holds a plain pointer and outlives this local window, so the window is taken
    // out before it goes out of scope.
    presenter_->removeVideoWindow(&second);
}

// The session menu's scale and super-screen entries reach the peer, and
// asking for the relay while already relayed says so at once.
TEST_F(GeometryTest, ScaleSuperScreenAndRelayMenuEntriesReachThePeer) {
    shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault();
    qz_pb::FeatureFlag flags;
    flags.set_ff_capture_setting(6);
    peer_->setPeerFlags(flags);
    start(1, {{0, 0, 1920, 1080, 1920, 1080}});
    int64_t sequence = 0;
    // The scale travels in a capture setting, the same kind of message that carries a resolution.
    presenter_->changeDpiScale(1, 150, sequence);
    ASSERT_FALSE(peer_->messages.empty());
    ASSERT_TRUE(peer_->messages.back().rpc_request().has_capture_setting());
    EXPECT_EQ(peer_->messages.back().rpc_request().capture_setting().dpi_scale(), 150);

    presenter_->requestEnterSuperScreen(2560, 1440, 125);
    ASSERT_TRUE(peer_->messages.back().rpc_request().has_enter_super_screen_req());
    const auto& enter = peer_->messages.back().rpc_request().enter_super_screen_req();
    EXPECT_EQ(enter.reason(), qz_pb::EnterSuperScreenRequest::REASON_MANUAL);
    EXPECT_EQ(enter.resolution().width(), 2560);
    EXPECT_EQ(enter.resolution().height(), 1440);
    EXPECT_EQ(enter.dpi_scale(), 125);
    presenter_->requestQuitSuperScreen();
    EXPECT_TRUE(peer_->messages.back().rpc_request().has_quit_super_screen());

    RecordingVideoWindow second{2};
    presenter_->addVideoWindow(&second);
    // Both windows are expected to hold exactly one prompt, as nothing earlier in this test was
    // turned into a super-screen offer.
    presenter_->promptQuitSuperScreen(1);
    for (const RecordingVideoWindow* window : {&window_, &second}) {
        ASSERT_EQ(window->superScreenPrompts.size(), 1u);
        EXPECT_FALSE(std::get<0>(window->superScreenPrompts[0])) << "the prompt to leave, not to enter";
    }
    presenter_->removeVideoWindow(&second);

    // Statistics naming a relay candidate make the presenter regard the connection as relayed
    // before the user asks for it.
    ConnectionStatistics relayed;
    relayed.candidate_type = L"relay";
    presenter_->onConnectionStatistics(relayed);
    presenter_->setRelayMode(1, true);
    // The request is sent all the same; only the answer shown differs, and no check of the result
    // is left pending.
    EXPECT_EQ(peer_->relayRequests, std::vector<bool>{true});
    ASSERT_FALSE(window_.relayStates.empty());
    EXPECT_EQ(window_.relayStates.back(), (std::array<bool, 3>{false, true, false})) << "already switched";
    EXPECT_FALSE(presenter_->isRelayCheckPending());
}

// Every resolution request of the menu and every scale change is counted,
// whether the peer takes it or the super screen is offered instead.
TEST_F(GeometryTest, ResolutionAndScaleChoicesAreReported) {
    qz_pb::FeatureFlag flags;
    flags.set_ff_capture_setting(6);
    peer_->setPeerFlags(flags);
    start(1, {{0, 0, 3840, 2160, 3840, 2160}, {0, 0, 1920, 1080, 1920, 1080}});
    std::vector<shared::reporting::testing::ReportCall> calls;
    // The hook writes into calls by reference, so it is cleared at the end of the test, before
    // that vector is destroyed.
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook(
        [&](shared::reporting::testing::ReportCall call) { calls.push_back(std::move(call)); }));
    // Runs through all calls without stopping, so the latest report of that name wins; an empty
    // result means there was none.
    const auto last = [&calls](const std::string& name) {
        std::vector<shared::reporting::ReportField> fields;
        for (const auto& call : calls) {
            if (call.name == name) fields = call.fields.entries();
        }
        return fields;
    };
    const auto field = [](const std::vector<shared::reporting::ReportField>& fields,
                          const std::string& name) -> const shared::reporting::ReportValue* {
        for (const auto& f : fields) {
            if (f.name == name) return &f.value;
        }
        return nullptr;
    };
    struct Row {
        const char* kind;
        Rect requested;
        int32_t localWidth;
        const char* content;
        std::optional<bool> taken;  // only a follow-local request says whether it was
    };
    // The last two rows put the marker in the height only. 1920x0 is reported as follow local yet
    // checked as an explicit size, which the peer does not list, hence false.
    const Row rows[] = {
        {"follow local, listed", {0, 0, 0, 0, 0, 0}, 1920, "1", true},
        {"follow local, not listed", {0, 0, 0, 0, 0, 0}, 1366, "1", false},
        {"follow remote", {0, 0, -1, -1, 0, 0}, 1920, "0", std::nullopt},
        {"explicit, listed", {0, 0, 1920, 1080, 0, 0}, 1920, "2", std::nullopt},
        {"explicit, not listed", {0, 0, 1280, 1024, 0, 0}, 1920, "2", std::nullopt},
        {"a zero height alone counts as follow local", {0, 0, 1920, 0, 0, 0}, 1920, "1", false},
        {"a height of -1 alone counts as follow remote", {0, 0, 1280, -1, 0, 0}, 1920, "0", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // Each row must see its own report and not one left by the row before.
        calls.clear();
        // Pairs the local width with its height: 1920 with 1080, which is listed, and 1366 with
        // 768, which is not.
        presenter_->requestScreenResolution(1, row.requested, row.localWidth, row.localWidth == 1920 ? 1080 : 768);
        const auto fields = last("click_video_menu_resolution");
        ASSERT_FALSE(fields.empty());
        const auto* content = field(fields, "content_string");
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(std::get<std::string>(*content), row.content);
        const auto* taken = field(fields, "type_bool");
        // Also fails when the field appears on a request that should not carry it, not only when
        // it is missing.
        ASSERT_EQ(taken != nullptr, row.taken.has_value());
        if (taken) {
            EXPECT_EQ(std::get<bool>(*taken), *row.taken);
        }
    }

    // The request's log line says whether the super screen could stand in.
    ASSERT_TRUE(shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault());
    {
        orvo_test::StderrCapture log;
        // super_screen_supported is 1 only if the peer's capture setting flag and the screen_super
        // ability both allow it, which is why the default map is loaded just before.
        presenter_->requestScreenResolution(1, {0, 0, 0, 0, 0, 0}, 1920, 1080);
        EXPECT_NE(log.finish().find("peer_supported=1 super_screen_supported=1 resolution_type=2 follow_local=1 (@"),
                  std::string::npos);
    }

    // Only the recommended scale is reported as automatic, not the current one.
    shared::streaming::ScreenSource scaled;
    scaled.id = 1;
    scaled.current = {0, 0, 3840, 2160, 3840, 2160};
    // Current and recommended scale differ on purpose: 125 must come out as "125%" although it is
    // the current scale, and only 150 as "auto".
    scaled.identity.currentDpi = 125;
    scaled.identity.recommendedDpi = 150;
    presenter_->screenState()->mergeScreenState({scaled});
    int64_t sequence = 0;
    for (const auto& [scale, text] :
         {std::pair<int32_t, const char*>{150, "auto"}, {125, "125%"}, {100, "100%"}}) {
        calls.clear();
        presenter_->changeDpiScale(1, scale, sequence);
        const auto* type = field(last("click_video_menu_zoom"), "type_string");
        ASSERT_NE(type, nullptr) << scale;
        EXPECT_EQ(std::get<std::string>(*type), text);
    }
    shared::reporting::testing::clearReportCallHook();
}

}  // namespace
