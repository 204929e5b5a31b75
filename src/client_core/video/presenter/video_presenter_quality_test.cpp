// Quality, true colour, HDR and frame-rate changes against negotiated
// stream capabilities, a recording peer and recording windows.

#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/recording_video_window.h"
#include "client_core/video/presenter/video_presenter.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/private_home.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/string/string_utils.h"

namespace {

using client_core::video::VideoModel;
using client_core::video::testing::RecordingSessionPeer;
using client_core::video::testing::RecordingVideoWindow;

// One candidate of the engine's capability report.
std::string candidate(int chroma, int quality, int result, bool hdr, int width = 3840, int height = 2160) {
    // The tests treat result 0 as a stream that can be used and negative results as refused ones.
    // HDR shows only in the bit depth, 10 instead of 8. The codec is fixed at 2, so a render
    // configuration with codec 2 took its limits from a candidate, while codec 1 comes from a
    // setDecodeLimits(1, ...) call in a test.
    return "{\"chroma_sampling\":" + std::to_string(chroma) + ",\"max_frame_quality\":" + std::to_string(quality) +
           ",\"result\":" + std::to_string(result) + ",\"bit_depth\":" + (hdr ? "10" : "8") +
           ",\"video_codec\":2,\"max_width\":" + std::to_string(width) +
           ",\"max_height\":" + std::to_string(height) + "}";
}

// The comma goes before each entry but the first, so an empty list still gives valid JSON with an
// empty array. That is how start({}) stands for a session in which nothing has been negotiated.
std::string report(const std::vector<std::string>& candidates) {
    std::string text = "{\"frame_quality_capability\":[";
    for (size_t i = 0; i < candidates.size(); ++i) text += (i ? "," : "") + candidates[i];
    return text + "]}";
}

// start() replaces the model and the presenter, but the window, the peer and the stored
// preferences last for the whole test. Messages, toasts, counters and preferences therefore carry
// over from one start() to the next, and a test that checks them exactly has to clear or reset
// them first.
class QualityTest : public ::testing::Test {
protected:
    // The preferences are kept per user, so the store gets a user id before a test touches them.
    // Capture-setting level 6 is enough for each switch in these tests, HDR being the most
    // demanding; tests of older peers lower it themselves.
    QualityTest() {
        config_.setUserIdProvider([] { return std::string("u1"); });
        qz_pb::FeatureFlag flags;
        flags.set_ff_capture_setting(6);
        peer_->setPeerFlags(flags);
    }

    // Builds a fresh session on the same peer and store. The model gets its store, version and
    // candidates before the presenter exists. Stored preferences are not applied here: a test that
    // wants that calls applyNegotiationData() or initVideoSession() afterwards.
    void start(const std::vector<std::string>& candidates, const std::string& version = "4.1.0.0",
               bool remoteAssist = false) {
        model_ = std::make_shared<VideoModel>("dev-1", remoteAssist, peer_);
        model_->setConfigStore(&config_);
        model_->setControlledVersion(version);
        model_->parseStreamCapability(report(candidates));
        presenter_ = std::make_shared<VideoPresenter>(model_, "dev-1", "Office PC");
        // Each text is replaced by its number, so an expected "t21 t8" means text 21 with text 8
        // as its argument, and the checks do not depend on any wording.
        presenter_->setUiTextSource([](int32_t kind) { return L"t" + std::to_wstring(kind); });
        presenter_->addVideoWindow(&window_);
    }
    // Returned by value, yet what is set through one returned object is read back through the
    // next, so it acts as a handle on the store and not as a snapshot.
    client_core::config::UserDevicePreferences prefs() { return config_.userDevicePreferences(); }
    // The chroma of the last capture setting sent.
    int lastChroma() const {
        // With no message sent the result is -1, which cannot be taken for the chroma values 1 and
        // 3 that the tests expect. Only the newest message counts, so call this right after the
        // switch under test.
        return peer_->messages.empty() ? -1
                                       : static_cast<int>(peer_->messages.back().rpc_request().capture_setting().chorma_format());
    }
    // Joins a message with its argument by one space and adds no space when the argument is empty.
    // This lets one string check both which text was chosen and what was filled in.
    std::vector<std::wstring> messages() const {
        std::vector<std::wstring> out;
        for (const auto& m : window_.messages) out.push_back(m.text + (m.argument.empty() ? L"" : L" " + m.argument));
        return out;
    }

    // The order of these members matters. The directory must exist before its path goes into
    // XDG_DATA_HOME, and the variable must be set before the store is constructed. Members are
    // destroyed in reverse order, so the directory outlasts both.
    orvo_test::TempDir home_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", home_.path().string()};
    client_core::config::ConfigStore config_;
    // Shared by each model that start() makes, so its flags stay in force and its messages pile up
    // across sessions. Tests note the message count before an action and compare with it
    // afterwards.
    std::shared_ptr<RecordingSessionPeer> peer_ = std::make_shared<RecordingSessionPeer>();
    std::shared_ptr<VideoModel> model_;
    std::shared_ptr<VideoPresenter> presenter_;
    RecordingVideoWindow window_{1};
};

TEST_F(QualityTest, SessionStartLowersTheStoredQualityToWhatTheStreamReaches) {
    prefs().setQuality("dev-1", 3);  // stream quality 4
    prefs().setTrueColor("dev-1", 1);
    // Level 3 needs stream quality 4, but both candidates stop at 3. Stream quality 3 is level 2,
    // so 2 is applied and also written back over the stored 3.
    start({candidate(1, 3, 0, false), candidate(3, 3, 0, false)});
    presenter_->applyNegotiationData();
    EXPECT_EQ(presenter_->screenState()->currentVideoQuality(nullptr), 2);
    EXPECT_EQ(prefs().quality("dev-1"), 2);
    EXPECT_TRUE(presenter_->screenState()->trueColorEnabled());
    EXPECT_EQ(presenter_->screenState()->renderConfig(1, false).maxScaleWidth, 3840) << "the stream's decode limits";
    EXPECT_EQ(presenter_->screenState()->renderConfig(1, false).maxScaleHeight, 2160);

    prefs().setQuality("dev-1", 4);
    start({candidate(1, 1, 0, false)});
    presenter_->applyNegotiationData();
    EXPECT_EQ(presenter_->screenState()->currentVideoQuality(nullptr), 4) << "automatic stays as stored";
    // Custom maps to stream quality 5, well above the 1 on offer. A plain comparison of numbers
    // would lower it, so custom has to be left out of the lowering, as automatic is.
    prefs().setQuality("dev-1", 5);
    start({candidate(1, 1, 0, false)});
    presenter_->applyNegotiationData();
    EXPECT_EQ(presenter_->screenState()->currentVideoQuality(nullptr), 5) << "a custom bitrate stays as stored";
    EXPECT_EQ(prefs().quality("dev-1"), 5);

    prefs().setTrueColor("dev-1", 1);
    // The chroma 3 candidate is usable at the highest quality, so the peer's version is the only
    // thing that can refuse true colour here.
    start({candidate(3, 4, 0, false), candidate(1, 4, 0, false)}, "2.4.0");
    presenter_->applyNegotiationData();
    EXPECT_FALSE(presenter_->screenState()->trueColorEnabled()) << "a peer at 2.4.0 gets no true colour";
    EXPECT_FALSE(prefs().trueColor("dev-1"));
    // The refusal before this cleared the stored preference, so it is set again. Without that the
    // next check would pass even if remote assistance were ignored.
    prefs().setTrueColor("dev-1", 1);
    start({candidate(3, 4, 0, false), candidate(1, 4, 0, false)}, "4.1.0.0", true);
    presenter_->applyNegotiationData();
    EXPECT_FALSE(presenter_->screenState()->trueColorEnabled()) << "remote assistance gets no true colour";
    EXPECT_FALSE(prefs().trueColor("dev-1"));

    prefs().setQuality("dev-1", 2);
    // The stored level 2 must not show in the render configuration. The values below are what a
    // new screen state reports when no candidate has been applied to it.
    start({});
    presenter_->applyNegotiationData();
    const auto config = presenter_->screenState()->renderConfig(1, false);
    EXPECT_EQ(config.quality, 4) << "nothing negotiated yet: nothing applied";
    EXPECT_EQ(config.maxScaleWidth, 1920);
    EXPECT_EQ(config.maxScaleHeight, 1080);
}

TEST_F(QualityTest, QualityChangesAreCheckedAgainstTheStream) {
    // Level 3 asks for stream quality 4 and the stream reaches 2, so the change is refused. The
    // argument t8 is the name of quality 2: the names of qualities 1 to 4 are texts 7 to 10.
    start({candidate(1, 2, 0, false)});
    EXPECT_FALSE(presenter_->changeVideoQuality(1, 3, 0)) << "original image needs stream quality 4";
    EXPECT_EQ(messages(), std::vector<std::wstring>{L"t21 t8"}) << "names the best reachable quality";
    EXPECT_EQ(window_.messages[0].screen, -1) << "the failure is the session's, not one screen's";
    for (const auto& [reachable, name] : {std::pair{1, L"t7"}, std::pair{3, L"t9"}}) {
        // The window outlives start(), so the message of the previous pass has to go before the
        // list is compared as a whole.
        window_.messages.clear();
        start({candidate(1, reachable, 0, false)});
        EXPECT_FALSE(presenter_->changeVideoQuality(1, 3, 0));
        EXPECT_EQ(messages(), std::vector<std::wstring>{L"t21 " + std::wstring(name)}) << reachable;
    }

    window_.messages.clear();
    start({candidate(1, 0, 0, false)});
    // Text 11 is given a %1 placeholder here to show that it is filled with text 7, the name of
    // quality 1. The fixture's own text source yields a bare "t11" without a placeholder, which is
    // why other tests expect no name inside it.
    presenter_->setUiTextSource([](int32_t kind) { return kind == 11 ? L"Auto (%1)" : L"t" + std::to_wstring(kind); });
    EXPECT_FALSE(presenter_->changeVideoQuality(1, 3, 0));
    EXPECT_EQ(messages(), std::vector<std::wstring>{L"t21 Auto (t7)"}) << "automatic names its lowest quality";

    window_.messages.clear();
    // Chroma 1 reaches quality 4 but chroma 3 only 2. With true colour on, level 3 is refused, and
    // because it would work without true colour the user gets text 22 instead of the name of the
    // best quality.
    start({candidate(1, 4, 0, false), candidate(3, 2, 0, false)});
    presenter_->screenState()->setTrueColor(true);
    EXPECT_FALSE(presenter_->changeVideoQuality(1, 3, 0));
    EXPECT_EQ(messages(), std::vector<std::wstring>{L"t22"}) << "possible without true colour";
    EXPECT_EQ(window_.messages[0].screen, -1);

    shared::streaming::ScreenSource screen;
    screen.id = 1;
    screen.identity.currentDpi = 150;
    presenter_->screenState()->mergeScreenState({screen});
    const size_t sent = peer_->messages.size();
    // Level 0 is stream quality 2, just what the chroma 3 candidate reaches, so this change passes
    // with true colour still on.
    EXPECT_TRUE(presenter_->changeVideoQuality(1, 0, 0));
    EXPECT_EQ(presenter_->screenState()->currentVideoQuality(nullptr), 0);
    ASSERT_GT(peer_->messages.size(), sent) << "the render configuration goes to the peer";
    EXPECT_EQ(peer_->messages.back().rpc_request().capture_setting().dpi_scale(), 150) << "with the screen's scale";

    qz_pb::FeatureFlag older;
    // Level 3 is one short of what a custom bitrate needs. The refusal depends on the peer's age
    // and not on the stream, so the window is asked to offer an update.
    older.set_ff_capture_setting(3);
    peer_->setPeerFlags(older);
    EXPECT_FALSE(presenter_->changeVideoQuality(1, 5, 8000000));
    EXPECT_EQ(window_.updateOffers, 1) << "custom bitrate needs capture-setting level 4";
    EXPECT_EQ(window_.updateOfferArgs, (std::vector<std::tuple<int32_t, bool, bool>>{{1, false, false}}));

    // True colour without any negotiated stream: the highest quality is not
    // known to be reached.
    window_.messages.clear();
    start({});
    presenter_->screenState()->setTrueColor(true);
    // With no candidates a plain session accepts level 3 unchecked, but with true colour on it is
    // refused. No best quality is known, so the argument is text 11, the name of automatic.
    EXPECT_FALSE(presenter_->changeVideoQuality(1, 3, 0));
    EXPECT_EQ(messages(), std::vector<std::wstring>{L"t21 t11"});
}

TEST_F(QualityTest, HdrAndTrueColourNeedBothSides) {
    // An HDR candidate is in the report, but its result is -2. Being listed is not enough: the
    // result decides, and it also selects the text that says which side is at fault.
    start({candidate(1, 4, 0, false), candidate(1, 4, -2, true)});
    presenter_->setHdr(1, true);
    EXPECT_EQ(messages(), std::vector<std::wstring>{L"t12"}) << "the host cannot encode HDR";
    EXPECT_EQ(window_.messages[0].screen, 1) << "shown on the screen that asked";
    EXPECT_FALSE(presenter_->screenState()->hdrEnabled());

    window_.messages.clear();
    start({candidate(1, 4, 0, false), candidate(1, 4, 0, true)});
    presenter_->setHdr(1, true);
    EXPECT_TRUE(presenter_->screenState()->hdrEnabled());
    ASSERT_EQ(window_.toasts.size(), 1u);
    EXPECT_EQ(window_.toasts[0].text, L"t17");
    EXPECT_EQ(window_.toasts[0].screen, 1);
    EXPECT_EQ(presenter_->screenState()->renderConfig(1, false).maxScaleWidth, 3840) << "the HDR stream's limits";
    EXPECT_EQ(presenter_->screenState()->renderConfig(1, false).maxScaleHeight, 2160);
    EXPECT_TRUE(prefs().hdr("dev-1"));

    // Switched off, the decoder takes the limits of the stream without HDR.
    std::string narrow = candidate(1, 4, 0, false);
    // The first "3840" in the candidate's text is its width, so only that changes. A width of 1920
    // can then come only from the stream without HDR, as the HDR candidate keeps 3840.
    narrow.replace(narrow.find("3840"), 4, "1920");
    start({narrow, candidate(1, 4, 0, true)});
    // Sets the state directly, without the presenter's checks, preference or message to the peer,
    // so that the call after it is the only one being tested.
    presenter_->screenState()->setHdr(true);
    presenter_->setHdr(1, false);
    EXPECT_EQ(presenter_->screenState()->renderConfig(1, false).maxScaleWidth, 1920);

    // True colour with HDR on: only possible without HDR, at a lower quality.
    window_.messages.clear();
    // Chroma 3 is offered only without HDR and only at quality 2, while level 3 needs 4. Both
    // limits have to be told, so text 23 comes with t8, the name of quality 2.
    start({candidate(1, 4, 0, false), candidate(1, 4, 0, true), candidate(3, 2, 0, false)});
    presenter_->screenState()->setHdr(true);
    presenter_->screenState()->setCurrentVideoQuality(3, 0);
    presenter_->setTrueColor(1, true);
    EXPECT_EQ(messages(), std::vector<std::wstring>{L"t23 t8"});
    EXPECT_FALSE(presenter_->screenState()->trueColorEnabled());
}

// Each true-colour switch the peer can take is reported with its direction;
// a peer too old for it reports nothing.
TEST_F(QualityTest, TrueColourSwitchesAreReportedWithTheirDirection) {
    // Declared before the hook is set, because the hook captures both by reference. The lock
    // allows the hook to be called from another thread than the test's.
    std::mutex mutex;
    std::vector<std::string> reports;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](shared::reporting::testing::ReportCall call) {
        if (call.name != "click_chroma_sampling") return;
        const auto& field = call.fields.entries().at(0);
        // std::get throws if the field holds another type than bool, so a change of the report's
        // field type does not pass unnoticed.
        std::lock_guard lock(mutex);
        reports.push_back(field.name + "=" + (std::get<bool>(field.value) ? "1" : "0"));
    }));
    start({candidate(1, 4, 0, false), candidate(3, 4, 0, false)});
    presenter_->setTrueColor(1, true);
    presenter_->setTrueColor(1, false);
    qz_pb::FeatureFlag older;
    // Level 2 is below the 3 that true colour needs. The switch must end before it is reported,
    // which leaves two reports for three calls.
    older.set_ff_capture_setting(2);
    peer_->setPeerFlags(older);
    presenter_->setTrueColor(1, true);
    // The hook refers to local variables, so it has to be removed before they go out of scope. It
    // also comes before the list is read, as that read takes no lock.
    shared::reporting::testing::clearReportCallHook();
    EXPECT_EQ(reports, (std::vector<std::string>{"type_bool=1", "type_bool=0"}));
}

// Each HDR switch is reported with how it ended: 1 on, 99 off, 0 and 2 for
// the client and the host that cannot take it.
TEST_F(QualityTest, HdrSwitchesAreReportedWithTheirOutcome) {
    std::mutex mutex;
    std::vector<std::string> reports;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](shared::reporting::testing::ReportCall call) {
        if (call.name != "click_video_menu_hdr") return;
        std::string line;
        for (const auto& field : call.fields.entries()) {
            // A variant tells int from bool by the type it holds, so a flag is not printed by the
            // first branch. Fields of other types are left out, and each printed field ends with a
            // space, which the expected strings include.
            if (const int* number = std::get_if<int>(&field.value)) {
                line += field.name + "=" + std::to_string(*number) + " ";
            } else if (const bool* flag = std::get_if<bool>(&field.value)) {
                line += field.name + "=" + (*flag ? "1 " : "0 ");
            }
        }
        std::lock_guard lock(mutex);
        reports.push_back(line);
    }));
    start({candidate(1, 4, 0, false), candidate(1, 4, 0, true)});
    presenter_->setHdr(1, true);
    presenter_->setHdr(1, false);
    // The result of the HDR candidate selects the state: -1 gives 0 for the client and -2 gives 2
    // for the host. type_bool is the direction asked for, so it stays 1 when switching on fails.
    start({candidate(1, 4, 0, false), candidate(1, 4, -1, true)});
    presenter_->setHdr(1, true);
    start({candidate(1, 4, 0, false), candidate(1, 4, -2, true)});
    presenter_->setHdr(1, true);
    shared::reporting::testing::clearReportCallHook();
    EXPECT_EQ(reports, (std::vector<std::string>{"state_num=1 type_bool=1 ", "state_num=99 type_bool=0 ",
                                                 "state_num=0 type_bool=1 ", "state_num=2 type_bool=1 "}));
}

// Each way an HDR switch can end: what the windows show and what is kept.
TEST_F(QualityTest, HdrSwitchOutcomes) {
    // trueColor and level are set on the screen state before HDR is asked for. enabled covers more
    // than the state: it also decides the stored preference, the toast and whether the peer hears
    // of it.
    struct Case {
        std::vector<std::string> candidates;
        bool trueColor;
        int32_t level;
        std::vector<std::wstring> messages;
        bool enabled;
    };
    // Level 3 needs quality 4, so an HDR stream at 2 is refused with its name, while level 0 needs
    // only 2 and passes. With true colour on, a usable HDR stream of chroma 1 gives text 22, or 18
    // with the name if it is too low as well. When both chromas are refused, chroma 1 gives the
    // reason whatever the order or the true-colour state: -1 gives text 14, -3 gives text 12. No
    // HDR candidate at all reads like -1.
    const Case cases[] = {
        {{candidate(1, 4, 0, false), candidate(1, 4, 0, true)}, false, 3, {}, true},
        {{candidate(1, 2, 0, true)}, false, 3, {L"t24 t8"}, false},
        {{candidate(1, 2, 0, true)}, false, 0, {}, true},
        {{candidate(1, 4, 0, true)}, true, 3, {L"t22"}, false},
        {{candidate(1, 2, 0, true)}, true, 3, {L"t18 t8"}, false},
        {{candidate(3, 4, 0, true)}, true, 3, {}, true},
        {{candidate(3, 4, -3, true), candidate(1, 4, -1, true)}, true, 3, {L"t14"}, false},
        {{candidate(3, 4, -1, true), candidate(1, 4, -3, true)}, true, 3, {L"t12"}, false},
        {{candidate(1, 4, -1, true), candidate(3, 4, -3, true)}, false, 3, {L"t14"}, false},
        {{candidate(1, 4, -3, true), candidate(3, 4, -1, true)}, false, 3, {L"t12"}, false},
        {{candidate(1, 4, -1, true)}, false, 3, {L"t14"}, false},
        {{candidate(1, 4, 0, false)}, false, 3, {L"t14"}, false},
    };
    for (const Case& c : cases) {
        window_.messages.clear();
        window_.toasts.clear();
        // Reset so that a stored 1 after the switch can only have been written by it, and not left
        // by an earlier row.
        prefs().setHdr("dev-1", 0);
        start(c.candidates);
        // Set after start(), which makes a new presenter; values set earlier would be lost with
        // the old one.
        presenter_->screenState()->setTrueColor(c.trueColor);
        presenter_->screenState()->setCurrentVideoQuality(c.level, 0);
        // Counted after the setup, so only what setHdr() sends is measured. On success this test
        // asks for more than before and not for an exact number.
        const size_t sent = peer_->messages.size();
        presenter_->setHdr(1, true);
        const std::string row = c.candidates.front() + " level " + std::to_string(c.level);
        EXPECT_EQ(messages(), c.messages) << row;
        EXPECT_EQ(presenter_->screenState()->hdrEnabled(), c.enabled) << row;
        EXPECT_EQ(prefs().hdr("dev-1"), c.enabled) << row;
        EXPECT_EQ(window_.toasts.size(), c.enabled ? 1u : 0u) << row;
        EXPECT_EQ(peer_->messages.size() > sent, c.enabled) << row;
    }

    // Switched off: kept off and said so, whatever the stream offers.
    window_.toasts.clear();
    prefs().setHdr("dev-1", 1);
    // No HDR stream is on offer, yet switching off must work: it needs no candidate to be allowed,
    // only the peer's support.
    start({candidate(1, 4, 0, false)});
    presenter_->screenState()->setHdr(true);
    const size_t sent = peer_->messages.size();
    presenter_->setHdr(1, false);
    EXPECT_FALSE(presenter_->screenState()->hdrEnabled());
    EXPECT_FALSE(prefs().hdr("dev-1"));
    ASSERT_EQ(window_.toasts.size(), 1u);
    EXPECT_EQ(window_.toasts[0].text, L"t16");
    EXPECT_GT(peer_->messages.size(), sent);

    // Without candidates, or with a peer below capture-setting level 6, nothing changes.
    window_.toasts.clear();
    start({});
    window_.messages.clear();
    presenter_->setHdr(1, true);
    EXPECT_FALSE(presenter_->screenState()->hdrEnabled());
    EXPECT_TRUE(window_.toasts.empty());
    EXPECT_TRUE(window_.messages.empty()) << "nothing to tell before the negotiation";
    EXPECT_EQ(window_.updateOffers, 0);
    // The first argument is the codec. 1280 by 720 matches no candidate's size, so seeing the
    // width again proves that it was left alone.
    presenter_->screenState()->setDecodeLimits(1, 1280, 720);
    presenter_->setHdr(1, false);
    EXPECT_EQ(presenter_->screenState()->renderConfig(1, false).maxScaleWidth, 1280)
        << "switched off with no candidate: the decoder limits stay";
    qz_pb::FeatureFlag older;
    // One level below what HDR needs. The candidate itself is usable, so the peer's level alone
    // stops the switch, and it does so in both directions: on and off each add one update offer.
    older.set_ff_capture_setting(5);
    peer_->setPeerFlags(older);
    start({candidate(1, 4, 0, true)});
    presenter_->setHdr(1, true);
    presenter_->setHdr(1, false);
    EXPECT_EQ(window_.updateOffers, 2);
    EXPECT_EQ(window_.updateOfferArgs, (std::vector<std::tuple<int32_t, bool, bool>>{{1, false, false}, {1, false, false}}));
    EXPECT_FALSE(presenter_->screenState()->hdrEnabled());
}

// Each way a true-colour switch can end.
TEST_F(QualityTest, TrueColourSwitchOutcomes) {
    // Same pattern as the HDR table, but here the HDR state is the one set beforehand. A refused
    // switch must leave the state, the preference and the peer untouched.
    struct Case {
        std::vector<std::string> candidates;
        bool hdr;
        int32_t level;
        std::vector<std::wstring> messages;
        bool enabled;
    };
    // Without HDR, result -1 gives text 15 and -2 gives text 13, and a missing chroma 3 candidate
    // reads like -2, unlike HDR, where a missing one reads like -1. With HDR on, a chroma 3 stream
    // that exists only without HDR gives text 19, or 23 with the quality's name if it is also too
    // low. If chroma 3 is not offered in either form, the switch is refused without a message.
    const Case cases[] = {
        {{candidate(3, 4, 0, false)}, false, 3, {}, true},
        {{candidate(3, 2, 0, false)}, false, 3, {L"t24 t8"}, false},
        {{candidate(3, 2, 0, false)}, false, 0, {}, true},
        {{candidate(3, 4, -1, false)}, false, 3, {L"t15"}, false},
        {{candidate(3, 4, -2, false)}, false, 3, {L"t13"}, false},
        {{candidate(1, 4, 0, false)}, false, 3, {L"t13"}, false},
        {{candidate(3, 4, 0, true)}, true, 3, {}, true},
        {{candidate(3, 4, -2, true), candidate(3, 4, 0, false)}, true, 3, {L"t19"}, false},
        {{candidate(3, 2, 0, false)}, true, 3, {L"t23 t8"}, false},
        {{candidate(1, 4, 0, false)}, true, 3, {}, false},
        {{candidate(3, 9, 0, false)}, false, 4, {}, true},  // automatic takes a stream of any quality
        {{candidate(3, 2, 0, false)}, false, 5, {}, true},  // and so does a custom bitrate
    };
    for (const Case& c : cases) {
        window_.messages.clear();
        prefs().setTrueColor("dev-1", 0);
        start(c.candidates);
        presenter_->screenState()->setHdr(c.hdr);
        presenter_->screenState()->setCurrentVideoQuality(c.level, 0);
        const size_t sent = peer_->messages.size();
        presenter_->setTrueColor(1, true);
        const std::string row = c.candidates.front() + " level " + std::to_string(c.level) + " hdr " +
                                std::to_string(c.hdr);
        EXPECT_EQ(messages(), c.messages) << row;
        EXPECT_EQ(presenter_->screenState()->trueColorEnabled(), c.enabled) << row;
        EXPECT_EQ(prefs().trueColor("dev-1"), c.enabled) << row;
        // One message on success and none on refusal. This also covers the row that is refused
        // silently, where the window shows nothing.
        EXPECT_EQ(peer_->messages.size(), sent + (c.enabled ? 1 : 0)) << row;
        // After a refusal nothing was sent, so lastChroma() would read a message from an earlier
        // row.
        if (!c.enabled) continue;
        EXPECT_EQ(lastChroma(), 3) << row;
        const auto config = presenter_->screenState()->renderConfig(1, false);
        EXPECT_EQ(config.maxScaleWidth, 3840) << "the candidate's decode limits; " << row;
        EXPECT_EQ(config.maxScaleHeight, 2160) << row;
    }

    // Without candidates it is switched on unchecked, and not kept.
    prefs().setTrueColor("dev-1", 0);
    start({});
    size_t sent = peer_->messages.size();
    presenter_->setTrueColor(1, true);
    EXPECT_TRUE(presenter_->screenState()->trueColorEnabled());
    EXPECT_FALSE(prefs().trueColor("dev-1"));
    EXPECT_EQ(peer_->messages.size(), sent + 1);
    EXPECT_EQ(lastChroma(), 3);
    presenter_->screenState()->setDecodeLimits(1, 1280, 720);
    // Switching on without candidates stored nothing, so the preference is set by hand. Otherwise
    // the check that switching off clears it would pass without any write.
    prefs().setTrueColor("dev-1", 1);
    sent = peer_->messages.size();
    presenter_->setTrueColor(1, false);
    EXPECT_FALSE(presenter_->screenState()->trueColorEnabled());
    EXPECT_FALSE(prefs().trueColor("dev-1"));
    EXPECT_EQ(peer_->messages.size(), sent + 1);
    EXPECT_EQ(lastChroma(), 1);
    const auto config = presenter_->screenState()->renderConfig(1, false);
    EXPECT_EQ(config.codec, 1) << "no candidate: the decoder limits stay";
    EXPECT_EQ(config.maxScaleWidth, 1280);
    // With HDR on, the 4:2:0 HDR candidate's limits, not the plain one's.
    start({candidate(1, 4, 0, true), candidate(1, 4, 0, false, 1920, 1080)});
    presenter_->screenState()->setTrueColor(true);
    presenter_->screenState()->setHdr(true);
    // Three sizes are in play: 1280 by 720 set here, 1920 by 1080 from the plain candidate and
    // 3840 by 2160 from the HDR one. Whichever shows up afterwards tells where the limits came
    // from.
    presenter_->screenState()->setDecodeLimits(1, 1280, 720);
    presenter_->setTrueColor(1, false);
    const auto limits = presenter_->screenState()->renderConfig(1, false);
    EXPECT_EQ(limits.maxScaleWidth, 3840) << "the 4:2:0 HDR candidate's decode limits";
    EXPECT_EQ(limits.maxScaleHeight, 2160);

    // Capture-setting level 3 is the first that takes it; without a session nothing happens.
    qz_pb::FeatureFlag level;
    // An outdated peer leads to a notice here, counted in outdatedNotices, and not to the update
    // offer that HDR and custom bitrates make. Level 2 is refused and 3 accepted, with the same
    // candidate on offer.
    level.set_ff_capture_setting(2);
    peer_->setPeerFlags(level);
    start({candidate(3, 4, 0, false)});
    presenter_->setTrueColor(1, true);
    EXPECT_EQ(window_.outdatedNotices, 1);
    EXPECT_FALSE(presenter_->screenState()->trueColorEnabled());
    level.set_ff_capture_setting(3);
    peer_->setPeerFlags(level);
    presenter_->setTrueColor(1, true);
    EXPECT_EQ(window_.outdatedNotices, 1);
    EXPECT_TRUE(presenter_->screenState()->trueColorEnabled());
    // Both switches have to look for a session before they look at the peer's level. If the level
    // came first, a missing session would be told to the user as an outdated peer.
    peer_->present = false;
    presenter_->setTrueColor(1, false);
    EXPECT_TRUE(presenter_->screenState()->trueColorEnabled()) << "no session";
    EXPECT_EQ(window_.outdatedNotices, 1) << "no session is not an outdated peer";
    presenter_->screenState()->setHdr(true);
    presenter_->setHdr(1, false);
    EXPECT_TRUE(presenter_->screenState()->hdrEnabled()) << "no session";
    EXPECT_EQ(window_.updateOffers, 0);
    EXPECT_TRUE(window_.toasts.empty());
    peer_->present = true;
}

TEST_F(QualityTest, QualityChangeOutcomes) {
    // level is the quality asked for, while trueColor and hdr are the state it is asked in.
    // changed is both the return value and whether the new level is kept.
    struct Case {
        std::vector<std::string> candidates;
        bool trueColor;
        bool hdr;
        int32_t level;
        std::vector<std::wstring> messages;
        bool changed;
    };
    // The message names what to give up. Level 3 needs quality 4: if only the stream without HDR
    // reaches it the text is 19, if only the one without true colour 22, and if it takes giving up
    // both 20. An empty list passes in a plain session but not with HDR on. The last two rows
    // offer no stream for the current mode, so the change is refused silently, even to automatic.
    const Case cases[] = {
        {{candidate(1, 4, 0, false)}, false, false, 3, {}, true},
        {{candidate(1, 3, 0, false)}, false, false, 3, {L"t21 t9"}, false},
        {{candidate(1, 4, 0, false), candidate(1, 2, 0, true)}, false, true, 3, {L"t19"}, false},
        {{candidate(1, 4, 0, false), candidate(1, 4, 0, true)}, false, true, 3, {}, true},
        {{candidate(1, 4, 0, false), candidate(3, 2, 0, true), candidate(3, 2, 0, false), candidate(1, 2, 0, true)},
         true, true, 3, {L"t20"}, false},
        {{candidate(1, 4, 0, false), candidate(3, 2, 0, true), candidate(3, 4, 0, false), candidate(1, 2, 0, true)},
         true, true, 3, {L"t19"}, false},
        {{candidate(1, 4, 0, false), candidate(3, 2, 0, true), candidate(1, 4, 0, true)}, true, true, 3, {L"t22"},
         false},
        {{}, false, false, 3, {}, true},
        {{}, false, true, 3, {L"t21 t11"}, false},
        {{candidate(1, 4, -1, false)}, false, true, 3, {}, false},
        {{candidate(3, 4, 0, false)}, false, false, 4, {}, false},
    };
    for (const Case& c : cases) {
        window_.messages.clear();
        start(c.candidates);
        presenter_->screenState()->setTrueColor(c.trueColor);
        presenter_->screenState()->setHdr(c.hdr);
        // Each row starts at level 0, which no row asks for, so a refused change can be told from
        // an accepted one by the level alone.
        presenter_->screenState()->setCurrentVideoQualityBitrate(0, 0);
        const std::string row = std::to_string(c.candidates.size()) + " candidates, true colour " +
                                std::to_string(c.trueColor) + " hdr " + std::to_string(c.hdr);
        EXPECT_EQ(presenter_->changeVideoQuality(1, c.level, 0), c.changed) << row;
        EXPECT_EQ(messages(), c.messages) << row;
        EXPECT_EQ(presenter_->screenState()->currentVideoQuality(nullptr), c.changed ? c.level : 0) << row;
    }

    // The missing model has to be noticed before anything is read from it, and the call then
    // reports failure.
    VideoPresenter bare(nullptr, "dev-1", "Office PC");
    EXPECT_FALSE(bare.changeVideoQuality(1, 3, 0)) << "no session model";

    // A change within reach takes the candidate's decoder limits.
    start({candidate(1, 4, 0, false)});
    // Codec 1 and no size are set first, so the codec 2 and the size checked below can only have
    // come from the candidate.
    presenter_->screenState()->setDecodeLimits(1, 0, 0);
    ASSERT_TRUE(presenter_->changeVideoQuality(1, 3, 0));
    const auto config = presenter_->screenState()->renderConfig(1, false);
    EXPECT_EQ(config.codec, 2);
    EXPECT_EQ(config.maxScaleWidth, 3840);
    EXPECT_EQ(config.maxScaleHeight, 2160);

    // Without candidates the change is taken as it is, and the decoder limits stay.
    start({});
    presenter_->screenState()->setDecodeLimits(1, 1280, 720);
    ASSERT_TRUE(presenter_->changeVideoQuality(1, 3, 0));
    const auto kept = presenter_->screenState()->renderConfig(1, false);
    EXPECT_EQ(kept.codec, 1);
    EXPECT_EQ(kept.maxScaleWidth, 1280);
    EXPECT_EQ(kept.maxScaleHeight, 720);

    // Automatic follows the general, HD and Blu-ray qualities it leaves.
    for (const auto& [current, expected] : std::vector<std::pair<int, int>>{{0, 0}, {1, 7}, {2, 2}, {3, 3}, {5, 7}}) {
        start({});
        // The second argument is the automatic quality, and 7 is a marker outside the menu's
        // levels. Leaving level 2 for automatic stores 2 there, while leaving 1 or 5 keeps the 7.
        // With no candidates the change itself is not checked.
        presenter_->screenState()->setCurrentVideoQuality(current, 7);
        ASSERT_TRUE(presenter_->changeVideoQuality(1, 4, 0));
        int autoQuality = -1;
        EXPECT_EQ(presenter_->screenState()->currentVideoQuality(&autoQuality), 4);
        EXPECT_EQ(autoQuality, expected) << current;
    }
    start({});
    presenter_->screenState()->setCurrentVideoQuality(2, 7);
    ASSERT_TRUE(presenter_->changeVideoQuality(1, 3, 0));
    int autoQuality = -1;
    EXPECT_EQ(presenter_->screenState()->currentVideoQuality(&autoQuality), 3);
    EXPECT_EQ(autoQuality, 7) << "only a change to automatic moves the automatic quality";

    // Custom bitrates from capture-setting level 4 on.
    qz_pb::FeatureFlag level;
    level.set_ff_capture_setting(4);
    peer_->setPeerFlags(level);
    // The stream reaches only quality 1, below what most levels need, but a custom bitrate is not
    // measured against it. With the peer at level 4 the change passes and the bitrate is kept as
    // given.
    start({candidate(1, 1, 0, false)});
    EXPECT_TRUE(presenter_->changeVideoQuality(1, 5, 8000000));
    EXPECT_EQ(presenter_->screenState()->customBitrate(), 8000000);
    EXPECT_EQ(window_.updateOffers, 0);
}

TEST_F(QualityTest, TheFirstScreenReportLowersTheStoredQualityToWhatTheStreamReaches) {
    prefs().setQuality("dev-1", 3);  // stream quality 4
    // applyNegotiationData() is not called here, so initVideoSession() must do the lowering on its
    // own: level 3 needs quality 4, the stream reaches 3, and that is level 2.
    start({candidate(1, 3, 0, false)});
    presenter_->initVideoSession();
    EXPECT_EQ(presenter_->screenState()->currentVideoQuality(nullptr), 2);
    EXPECT_EQ(prefs().quality("dev-1"), 2);
}

TEST_F(QualityTest, SessionStartKeepsOnlyWhatTheStreamAndThePeerTake) {
    struct Case {
        const char* version;
        bool trueColorKept;
    };
    // The border lies in the fourth number: 2759 is refused and 2760 accepted, so all four parts
    // have to be compared. The short "2.4.0" in an earlier test falls on the refused side.
    for (const Case& c : {Case{"2.4.0.2759", false}, Case{"2.4.0.2760", true}}) {
        // Set in each pass, because a refused version clears it for good.
        prefs().setTrueColor("dev-1", 1);
        start({candidate(1, 4, 0, false), candidate(3, 4, 0, false)}, c.version);
        presenter_->applyNegotiationData();
        EXPECT_EQ(presenter_->screenState()->trueColorEnabled(), c.trueColorKept) << c.version;
        EXPECT_EQ(prefs().trueColor("dev-1"), c.trueColorKept) << c.version;
    }

    // Asked for but not offered: HDR and true colour are switched off and forgotten.
    prefs().setTrueColor("dev-1", 1);
    prefs().setHdr("dev-1", 1);
    prefs().setQuality("dev-1", 5);
    start({candidate(1, 1, 0, false)});
    presenter_->applyNegotiationData();
    EXPECT_FALSE(presenter_->screenState()->hdrEnabled());
    EXPECT_FALSE(presenter_->screenState()->trueColorEnabled());
    EXPECT_FALSE(prefs().hdr("dev-1"));
    EXPECT_FALSE(prefs().trueColor("dev-1"));
    EXPECT_EQ(presenter_->screenState()->currentVideoQuality(nullptr), 5) << "custom is not lowered";
    EXPECT_EQ(prefs().quality("dev-1"), 5);

    // A stream that reaches no level at all shows automatic and keeps the stored level.
    prefs().setQuality("dev-1", 3);
    // Stream quality 0 reads as level 4, automatic. Unlike a real lowering this is only shown and
    // not written back, so the user's level 3 is still there for a later session.
    start({candidate(1, 0, 0, false)});
    presenter_->applyNegotiationData();
    EXPECT_EQ(presenter_->screenState()->currentVideoQuality(nullptr), 4);
    EXPECT_EQ(prefs().quality("dev-1"), 3);

    // The old "fast" level is stored as a custom bitrate of 1 Mbit/s.
    prefs().setQuality("dev-1", 1);
    // The stored 30 must not survive: moving from level 1 to custom writes 1 over it. The store
    // counts in Mbit/s and the screen state in bit/s, hence 1000000 below.
    prefs().setCustomBitrate("dev-1", 30);
    start({candidate(1, 4, 0, false)});
    presenter_->applyNegotiationData();
    EXPECT_EQ(prefs().quality("dev-1"), 5);
    EXPECT_EQ(prefs().customBitrate("dev-1", 0), 1);
    EXPECT_EQ(presenter_->screenState()->currentVideoQuality(nullptr), 5);
    EXPECT_EQ(presenter_->screenState()->customBitrate(), 1000000);
    // In bit/s this is -3000000000, below the smallest int32_t, -2147483648. Wrapping would turn
    // it into 1294967296, a large positive bitrate, so it has to be held at the limit. The level
    // is still custom from the step before.
    prefs().setCustomBitrate("dev-1", -3000);
    start({candidate(1, 4, 0, false)});
    presenter_->applyNegotiationData();
    EXPECT_EQ(presenter_->screenState()->customBitrate(), std::numeric_limits<int32_t>::min())
        << "a stored bitrate out of range for bit/s does not wrap";

    // A session window without a device id gets no true colour, and keeps the preference.
    prefs().setQuality("dev-1", 3);
    prefs().setTrueColor("dev-1", 1);
    start({candidate(1, 4, 0, false), candidate(3, 4, 0, false)});
    // Replaces the presenter that start() made but keeps its model. No window or text source is
    // attached, so only the state and the preference can be checked.
    presenter_ = std::make_shared<VideoPresenter>(model_, "", "Office PC");
    presenter_->applyNegotiationData();
    EXPECT_FALSE(presenter_->screenState()->trueColorEnabled());
    EXPECT_TRUE(prefs().trueColor("dev-1"));

    // Offered: both stay.
    prefs().setTrueColor("dev-1", 1);
    prefs().setHdr("dev-1", 1);
    // One stream that has both chroma 3 and HDR is enough to keep both preferences. Separate
    // streams for each would not show that they work together.
    start({candidate(3, 4, 0, true)});
    presenter_->applyNegotiationData();
    EXPECT_TRUE(presenter_->screenState()->hdrEnabled());
    EXPECT_TRUE(presenter_->screenState()->trueColorEnabled());
    EXPECT_TRUE(prefs().hdr("dev-1"));
    EXPECT_TRUE(prefs().trueColor("dev-1"));
}

TEST_F(QualityTest, FrameRateIsStoredAndSent) {
    start({});
    const size_t sent = peer_->messages.size();
    // 90 and 60 differ so that a mix-up would show: 90 is the stored rate and 60 the count. The
    // peer gets the 60 in fpscount, while its fps field holds an enum value, 3, and not a number
    // of frames.
    EXPECT_TRUE(presenter_->updateFrameRate(1, 90, 60));
    ASSERT_EQ(peer_->messages.size(), sent + 1);
    EXPECT_EQ(static_cast<int>(peer_->messages.back().rpc_request().capture_setting().fps()), 3);
    EXPECT_EQ(peer_->messages.back().rpc_request().capture_setting().fpscount(), 60);
    EXPECT_EQ(presenter_->screenState()->frameRate(), 90);
    EXPECT_EQ(presenter_->screenState()->frameRateCount(), 60);
    EXPECT_EQ(prefs().frameRate("dev-1"), 90);
}

// The menu's quality levels and the stream's qualities map both ways; what
// lies outside either range reads as automatic.
TEST(QualityLevelTest, LevelsAndStreamQualitiesMapBothWays) {
    // The levels are not in order of quality: level 0 is stream quality 2 but level 1 is only 1.
    // Levels must therefore be mapped before they are compared with what a stream reaches.
    const std::pair<int32_t, int32_t> levelToStream[] = {{0, 2}, {1, 1}, {2, 3}, {3, 4}, {4, 0},
                                                         {5, 5}, {6, 0}, {-1, 0}};
    for (const auto& [level, stream] : levelToStream) EXPECT_EQ(VideoPresenter::toStreamQuality(level), stream) << level;
    // The inverse of the table above for 0 to 5. Automatic is 0 on the stream's side and 4 on the
    // menu's, so passing one number where the other is meant turns automatic into a real quality
    // or the reverse.
    const std::pair<int32_t, int32_t> streamToLevel[] = {{0, 4}, {1, 1}, {2, 0}, {3, 2}, {4, 3},
                                                         {5, 5}, {6, 4}, {-1, 4}, {9, 4}};
    for (const auto& [stream, level] : streamToLevel) EXPECT_EQ(VideoPresenter::toQualityLevel(stream), level) << stream;
}

// A quality's name comes from the client's text table, so it is known only
// while the client core runs.
TEST(QualityLevelTest, EachStreamQualityIsNamedByItsOwnText) {
    EXPECT_EQ(VideoPresenter::qualityDisplayName(4), L"") << "no client core";
    // Declared before the thread and the core, so it is destroyed after them and the folder is
    // there as long as the core runs.
    const orvo_test::PrivateHome home;  // the client core makes its user data folder there
    client_core::testing::TestGuiThread gui;
    // Made on the GUI thread, like the calls to it below, and kept in a pointer so that it can be
    // destroyed there too.
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    gui.run([&] {
        const std::pair<int32_t, int> qualityToText[] = {{1, 7}, {2, 8}, {3, 9}, {4, 10}};
        for (const auto& [quality, kind] : qualityToText) {
            // uiText() yields UTF-8 while the display name is a wide string, so one has to be
            // converted before they can be compared.
            const std::wstring expected = utils::string::utf8ToWide(core->uiText(kind));
            // Two empty strings would compare equal, so a text missing from the table has to fail
            // on its own check.
            EXPECT_FALSE(expected.empty()) << kind;
            EXPECT_EQ(VideoPresenter::qualityDisplayName(quality), expected) << quality;
        }
        return 0;
    });
    gui.run([&] {
        // Destroyed here explicitly, because at the end of the test the pointer would delete the
        // core on the test's own thread, after the GUI thread object's last use.
        core.reset();
        return 0;
    });
}

}  // namespace
