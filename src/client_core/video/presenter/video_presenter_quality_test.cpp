// Quality, true colour, HDR and frame-rate changes against negotiated
// stream capabilities, a recording peer and recording windows.

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/recording_video_window.h"
#include "client_core/video/presenter/video_presenter.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/temp_dir.h"

namespace {

using client_core::video::VideoModel;
using client_core::video::testing::RecordingSessionPeer;
using client_core::video::testing::RecordingVideoWindow;

// One candidate of the engine's capability report.
std::string candidate(int chroma, int quality, int result, bool hdr) {
    return "{\"chroma_sampling\":" + std::to_string(chroma) + ",\"max_frame_quality\":" + std::to_string(quality) +
           ",\"result\":" + std::to_string(result) + ",\"bit_depth\":" + (hdr ? "10" : "8") +
           ",\"video_codec\":2,\"max_width\":3840,\"max_height\":2160}";
}

std::string report(const std::vector<std::string>& candidates) {
    std::string text = "{\"frame_quality_capability\":[";
    for (size_t i = 0; i < candidates.size(); ++i) text += (i ? "," : "") + candidates[i];
    return text + "]}";
}

class QualityTest : public ::testing::Test {
protected:
    QualityTest() {
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        config_.setUserIdProvider([] { return std::string("u1"); });
        qz_pb::FeatureFlag flags;
        flags.set_ff_capture_setting(6);
        peer_->setPeerFlags(flags);
    }
    ~QualityTest() override { ::unsetenv("XDG_DATA_HOME"); }

    void start(const std::vector<std::string>& candidates, const std::string& version = "4.1.0.0") {
        model_ = std::make_shared<VideoModel>("dev-1", false, peer_);
        model_->setConfigStore(&config_);
        model_->setControlledVersion(version);
        model_->parseStreamCapability(report(candidates));
        presenter_ = std::make_shared<VideoPresenter>(model_, "dev-1", "Office PC");
        presenter_->setUiTextSource([](int32_t kind) { return L"t" + std::to_wstring(kind); });
        presenter_->addVideoWindow(&window_);
    }
    client_core::config::UserDevicePreferences prefs() { return config_.userDevicePreferences(); }
    std::vector<std::wstring> messages() const {
        std::vector<std::wstring> out;
        for (const auto& m : window_.messages) out.push_back(m.text + (m.argument.empty() ? L"" : L" " + m.argument));
        return out;
    }

    orvo_test::TempDir home_;
    client_core::config::ConfigStore config_;
    std::shared_ptr<RecordingSessionPeer> peer_ = std::make_shared<RecordingSessionPeer>();
    std::shared_ptr<VideoModel> model_;
    std::shared_ptr<VideoPresenter> presenter_;
    RecordingVideoWindow window_{1};
};

TEST_F(QualityTest, SessionStartLowersTheStoredQualityToWhatTheStreamReaches) {
    prefs().setQuality("dev-1", 3);  // stream quality 4
    prefs().setTrueColor("dev-1", 1);
    start({candidate(1, 3, 0, false), candidate(3, 3, 0, false)});
    presenter_->applyNegotiationData();
    EXPECT_EQ(presenter_->screenState()->currentVideoQuality(nullptr), 2);
    EXPECT_EQ(prefs().quality("dev-1"), 2);
    EXPECT_TRUE(presenter_->screenState()->trueColorEnabled());

    prefs().setQuality("dev-1", 4);
    start({candidate(1, 1, 0, false)});
    presenter_->applyNegotiationData();
    EXPECT_EQ(presenter_->screenState()->currentVideoQuality(nullptr), 4) << "automatic stays as stored";

    prefs().setTrueColor("dev-1", 1);
    start({candidate(3, 4, 0, false), candidate(1, 4, 0, false)}, "2.4.0");
    presenter_->applyNegotiationData();
    EXPECT_FALSE(presenter_->screenState()->trueColorEnabled()) << "a peer at 2.4.0 gets no true colour";
    EXPECT_FALSE(prefs().trueColor("dev-1"));
}

TEST_F(QualityTest, QualityChangesAreCheckedAgainstTheStream) {
    start({candidate(1, 2, 0, false)});
    EXPECT_FALSE(presenter_->changeVideoQuality(1, 3, 0)) << "original image needs stream quality 4";
    EXPECT_EQ(messages(), std::vector<std::wstring>{L"t21 t8"}) << "names the best reachable quality";

    window_.messages.clear();
    start({candidate(1, 4, 0, false), candidate(3, 2, 0, false)});
    presenter_->screenState()->setTrueColor(true);
    EXPECT_FALSE(presenter_->changeVideoQuality(1, 3, 0));
    EXPECT_EQ(messages(), std::vector<std::wstring>{L"t22"}) << "possible without true colour";

    const size_t sent = peer_->messages.size();
    EXPECT_TRUE(presenter_->changeVideoQuality(1, 0, 0));
    EXPECT_EQ(presenter_->screenState()->currentVideoQuality(nullptr), 0);
    EXPECT_GT(peer_->messages.size(), sent) << "the render configuration goes to the peer";

    qz_pb::FeatureFlag older;
    older.set_ff_capture_setting(3);
    peer_->setPeerFlags(older);
    EXPECT_FALSE(presenter_->changeVideoQuality(1, 5, 8000000));
    EXPECT_EQ(window_.updateOffers, 1) << "custom bitrate needs capture-setting level 4";
}

TEST_F(QualityTest, HdrAndTrueColourNeedBothSides) {
    start({candidate(1, 4, 0, false), candidate(1, 4, -2, true)});
    presenter_->setHdr(1, true);
    EXPECT_EQ(messages(), std::vector<std::wstring>{L"t12"}) << "the host cannot encode HDR";
    EXPECT_FALSE(presenter_->screenState()->hdrEnabled());

    window_.messages.clear();
    start({candidate(1, 4, 0, false), candidate(1, 4, 0, true)});
    presenter_->setHdr(1, true);
    EXPECT_TRUE(presenter_->screenState()->hdrEnabled());
    ASSERT_EQ(window_.toasts.size(), 1u);
    EXPECT_EQ(window_.toasts[0].text, L"t17");
    EXPECT_TRUE(prefs().hdr("dev-1"));

    // True colour with HDR on: only possible without HDR, at a lower quality.
    window_.messages.clear();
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
    std::mutex mutex;
    std::vector<std::string> reports;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](shared::reporting::testing::ReportCall call) {
        if (call.name != "click_chroma_sampling") return;
        const auto& field = call.fields.entries().at(0);
        std::lock_guard lock(mutex);
        reports.push_back(field.name + "=" + (std::get<bool>(field.value) ? "1" : "0"));
    }));
    start({candidate(1, 4, 0, false), candidate(3, 4, 0, false)});
    presenter_->setTrueColor(1, true);
    presenter_->setTrueColor(1, false);
    qz_pb::FeatureFlag older;
    older.set_ff_capture_setting(2);
    peer_->setPeerFlags(older);
    presenter_->setTrueColor(1, true);
    shared::reporting::testing::clearReportCallHook();
    EXPECT_EQ(reports, (std::vector<std::string>{"type_bool=1", "type_bool=0"}));
}

TEST_F(QualityTest, FrameRateIsStoredAndSent) {
    start({});
    EXPECT_TRUE(presenter_->updateFrameRate(1, 90, 60));
    EXPECT_EQ(presenter_->screenState()->frameRate(), 90);
    EXPECT_EQ(presenter_->screenState()->frameRateCount(), 60);
    EXPECT_EQ(prefs().frameRate("dev-1"), 90);
    EXPECT_EQ(VideoPresenter::toStreamQuality(3), 4);
    EXPECT_EQ(VideoPresenter::toQualityLevel(4), 3);
    EXPECT_EQ(VideoPresenter::toQualityLevel(9), 4);
}

}  // namespace
