// The privacy screensaver dialog's presenter against the local business
// backend stand-in (configuration, selection, upload to its file service,
// review and binding), with a recording dialog and recorded delayed review
// queries.

#include "client_core/video/presenter/privacy_screensaver_presenter.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/submodel/video_privacy_screen_store.h"
#include "client_core/video/model/video_model.h"
#include "shared/business/business_api/zrb_request_test_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/string/digest.h"

namespace client_core::video {
namespace {

using namespace std::chrono_literals;

// Records what the dialog is asked to do; the model answers on the business
// reply thread, so the test waits on the records.
class RecordingDialog : public IPrivacyScreensaverView {
public:
    // The recorded strings are matched whole by waitFor, so their wording, including the URL or
    // code after the space, is what the tests rely on.
    void showLoading() override { add("loading"); }
    // Keeps the latest state only and wakes nobody, so a test that needs a certain state has to
    // poll last() instead of using waitFor.
    void render(const PrivacyScreensaverViewState& state) override {
        std::lock_guard lock(mutex_);
        last_ = state;
        ++renders_;
    }
    void showLoadFailed() override { add("load_failed"); }
    // Only the URL is recorded; the tests check the bytes through the cached file.
    void onImageLoaded(const std::string& url, const std::vector<uint8_t>&) override { add("image " + url); }
    void onImageLoadFailed(const std::string& url) override { add("image_failed " + url); }
    void showUploadFailed(bool rejected) override { add(rejected ? "upload_rejected" : "upload_failed"); }
    void showSaveFailed(int32_t code) override { add("save_failed " + std::to_string(code)); }
    void promptUseUploadedImage(const std::string& url) override { add("prompt " + url); }
    void closeDialog() override { add("close"); }

    // Waits until `event` was recorded `count` times.
    bool waitFor(const std::string& event, size_t count = 1) {
        std::unique_lock lock(mutex_);
        // Counts over the whole history, so an event recorded before the call satisfies it at
        // once, and a second occurrence has to be asked for with count 2. After 20 seconds it
        // gives up and returns false.
        return changed_.wait_for(
            lock, 20s, [&] { return static_cast<size_t>(std::count(events_.begin(), events_.end(), event)) >= count; });
    }
    PrivacyScreensaverViewState last() {
        std::lock_guard lock(mutex_);
        return last_;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    void add(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    // Guards all the records below, which are written on the reply thread and read by the test.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    PrivacyScreensaverViewState last_;
    int renders_ = 0;
};

// The delayed review queries, run when the test says so.
struct DelayedQueries {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<uint32_t, std::function<void()>>> posted;
    // Stores the task with its delay instead of waiting, so the tests need no real seconds. The
    // returned function holds a pointer to this object, which must outlive the presenter that uses
    // it.
    PrivacyScreensaverPresenter::DelayedPost post() {
        return [this](std::function<void()> task, uint32_t delayMs) {
            std::lock_guard lock(mutex);
            posted.emplace_back(delayMs, std::move(task));
            changed.notify_all();
        };
    }
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return posted.size() >= count; });
    }
    // Tasks stay in the list after running, so an index keeps naming the same query. An index past
    // the end throws.
    void run(size_t index) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex);
            task = posted.at(index).second;
        }
        // Run outside the lock: the task asks for the review again, and a pending answer posts a
        // new entry, which needs the same mutex.
        task();
    }
    std::vector<uint32_t> delays() {
        std::lock_guard lock(mutex);
        std::vector<uint32_t> out;
        for (const auto& [delay, task] : posted) out.push_back(delay);
        return out;
    }
};

// Gives each test a backend, a model that sends to a recording peer and a data folder of its own.
// The presenter is made by the test itself, after it has scripted the replies.
class PrivacyPresenterTest : public shared::business_api::testing::RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        // Points the per-user data folder at a temporary directory before the model exists, so
        // that cached configurations and pictures neither touch the real folder nor pass from one
        // test to another.
        dataHome_.emplace("XDG_DATA_HOME", data_.path().string());
        model_ = std::make_shared<VideoModel>("dev-1", false, peer_);
    }
    void TearDown() override {
        // The presenter goes first, while its dialog, the model and the backend still exist; a
        // late answer then finds its callback invalidated.
        presenter_.reset();
        dataHome_.reset();
        RequestTest::TearDown();
    }

    // The argument is what decides whether an unchanged choice may be saved: only with the privacy
    // screen off.
    std::unique_ptr<PrivacyScreensaverPresenter> make(bool privacyScreenOn) {
        auto p = std::make_unique<PrivacyScreensaverPresenter>(model_, "dev-1", false, privacyScreenOn, false,
                                                               delayed_.post());
        p->setView(&dialog_);
        return p;
    }
    // Scripts the device's configuration and the bytes of one preset picture, which is requested
    // only if the given JSON names its URL.
    void scriptConfig(const std::string& data) {
        orvo_test::ScriptedReply detail;
        detail.path = "/api/v1/device/dev-1/screensaver/detail";
        detail.dataJson = data;
        orvo_test::ScriptedReply picture;
        picture.path = "/pictures/p1.png";
        picture.raw = "p1-bytes";
        script({detail, picture});
    }
    // The state is keyed by the MD5 of the picture's bytes. Each call replaces the whole file, so
    // only the last digest has a state.
    void setReview(const std::string& digest, int state) {
        const auto dir = backend_->uploadsDirectory().parent_path();
        std::ofstream(dir / "review.json.tmp") << "{\"" << digest << "\":" << state << "}";
        // The stream above is a temporary, closed at the end of its statement, so the file is
        // complete when it is renamed; the backend reads either the old content or the new, not
        // half of one.
        std::filesystem::rename(dir / "review.json.tmp", dir / "review.json");
    }
    // Returns the digest that also ends the picture's URL at the backend. Set the review state
    // before calling it, as the first review query follows the upload without a delay.
    std::string upload(const std::string& bytes) {
        const auto file = data_.path() / "mine.png";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        presenter_->onUploadRequested(file.string());
        return utils::string::md5Hex(bytes);
    }
    std::string base() const { return backend_->directBaseUrl(); }
    // Saves of the choice the backend has received (a bind of an uploaded
    // picture may still be on its way when a test looks).
    size_t saves() const {
        const auto requests = orvo_test::recordedRequests(*backend_);
        return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
            // The whole path has to match, which leaves out the configuration request ending in
            // /detail and the bind ending in /custom.
            return r.path == "/api/v1/device/dev-1/screensaver";
        }));
    }

    // The body of the last save of the choice.
    std::string lastSaveBody() const {
        const auto requests = orvo_test::recordedRequests(*backend_);
        // Searches from the end, so an earlier save in the same test does not hide the latest one.
        const auto save = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) {
            return r.path == "/api/v1/device/dev-1/screensaver";
        });
        // A readable text instead of dereferencing the end, so a missing save shows up as a failed
        // comparison.
        return save == requests.rend() ? std::string("(no save)") : save->body;
    }

    orvo_test::TempDir data_{"orvo-data-"};
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    std::shared_ptr<testing::RecordingSessionPeer> peer_ = std::make_shared<testing::RecordingSessionPeer>();
    std::shared_ptr<VideoModel> model_;
    RecordingDialog dialog_;
    DelayedQueries delayed_;
    // Declared last, so that it is also destroyed before the dialog and the recorded queries it
    // points to.
    std::unique_ptr<PrivacyScreensaverPresenter> presenter_;
};

TEST_F(PrivacyPresenterTest, LoadFallsBackToAPresetAndSavingSwitchesThePrivacyScreenOn) {
    // Custom without a picture becomes a preset; "gone" is not among the ids, so index 9 is tried,
    // lies outside the two presets and gives way to index 0 and p1.
    scriptConfig(R"({"selected_type":"custom","custom_image":"","selected_preset_id":"gone","selected_index":9,
        "preset_config":[{"preset_id":"p1","locales":{"default":{"image":{"url":")" +
                 base() + R"(/pictures/p1.png"}}}},{"preset_id":"p2"}]})");
    presenter_ = make(false);
    presenter_->loadConfig();
    // The picture's event comes after the configuration was applied, so from here both the
    // selection and the cached file can be read.
    ASSERT_TRUE(dialog_.waitFor("image " + base() + "/pictures/p1.png"));
    EXPECT_EQ(dialog_.events().front(), "loading");
    EXPECT_EQ(presenter_->selection(), (VideoPrivacyScreensaverSelection{"preset", "p1", "", 0}))
        << "custom without a picture, an unknown preset and an index out of range all fall back";
    EXPECT_EQ(orvo_test::readFile(presenter_->previewImagePath()), "p1-bytes") << "the first preset previews";
    const PrivacyScreensaverViewState state = dialog_.last();
    // The second preset has no picture in the reply but keeps its place in the list, so its card
    // is still there.
    ASSERT_EQ(state.presets.size(), 2u);
    EXPECT_EQ(state.presets[1].id, "p2");

    presenter_->onCardClicked(-1);
    // Two presets allow 0 and 1, so -1 and 2 are the nearest values outside.
    presenter_->onCardClicked(2);
    EXPECT_EQ(presenter_->selection().presetId, "p1") << "out of range clicks change nothing";
    presenter_->onCardClicked(1);
    presenter_->onSaveRequested();
    // Closing is the last step of a successful save, so the messages to the peer have been sent by
    // the time this returns.
    ASSERT_TRUE(dialog_.waitFor("close"));
    const auto sent = orvo_test::recordedRequests(*backend_).back();
    EXPECT_EQ(sent.path, "/api/v1/device/dev-1/screensaver");
    EXPECT_EQ(sent.body, R"({"selected_preset_id":"p2","selected_type":"preset"})");
    EXPECT_EQ(presenter_->savedSelection().presetId, "p2");
    bool screensaver = false;
    // Starts at a value the presenter does not send, so the final check also fails when no privacy
    // screen request was made.
    int32_t privacyType = -1;
    for (const auto& m : peer_->messages) {
        screensaver = screensaver || m.rpc_request().has_update_screen_saver_req();
        if (m.rpc_request().has_private_screen_setting()) {
            privacyType = m.rpc_request().private_screen_setting().privacy_type();
            EXPECT_EQ(m.rpc_request().private_screen_setting().setting_source(), "privacy_screensaver_dialog");
        }
    }
    EXPECT_TRUE(screensaver);
    EXPECT_EQ(privacyType, 2);
}

TEST_F(PrivacyPresenterTest, AnUnchangedChoiceIsNotSavedWhileThePrivacyScreenIsOn) {
    scriptConfig(R"({"selected_type":"preset","selected_preset_id":"p1","preset_config":[{"preset_id":"p1"}]})");
    presenter_ = make(true);
    presenter_->loadConfig();
    ASSERT_TRUE(dialog_.waitFor("loading"));
    // The loading event is recorded inside loadConfig and says nothing about the answer; the
    // presets are the sign of it. Polls 2000 times 5 ms, at least 10 seconds in all.
    for (int i = 0; i < 2000 && dialog_.last().presets.empty(); ++i) std::this_thread::sleep_for(5ms);
    const size_t before = orvo_test::recordedRequests(*backend_).size();
    // A refused save returns before the flag is set or a request made, so both can be checked
    // without waiting.
    presenter_->onSaveRequested();
    EXPECT_FALSE(presenter_->isSaving());
    EXPECT_EQ(orvo_test::recordedRequests(*backend_).size(), before);
}

TEST_F(PrivacyPresenterTest, AnUnchangedChoiceIsSavedToSwitchThePrivacyScreenOn) {
    scriptConfig(R"({"selected_type":"preset","selected_preset_id":"p1","preset_config":[{"preset_id":"p1"}]})");
    presenter_ = make(false);
    presenter_->loadConfig();
    ASSERT_TRUE(dialog_.waitFor("loading"));
    for (int i = 0; i < 2000 && dialog_.last().presets.empty(); ++i) std::this_thread::sleep_for(5ms);
    presenter_->onSaveRequested();
    ASSERT_TRUE(dialog_.waitFor("close"));
    // The same configuration as in the test above; only the privacy screen being off makes the
    // difference between no save and one.
    EXPECT_EQ(saves(), 1u);
}

TEST_F(PrivacyPresenterTest, APendingReviewIsAskedAgainThenTheApprovedPictureIsBoundAndUsed) {
    scriptConfig(R"({"preset_config":[{"preset_id":"p1"}]})");
    presenter_ = make(false);
    const std::string bytes = "custom picture";
    // State 1 falls into the presenter's pending branch. The configuration is not loaded in this
    // test, so render does nothing and the events are what there is to wait for.
    setReview(utils::string::md5Hex(bytes), 1);
    upload(bytes);
    ASSERT_TRUE(delayed_.waitFor(1)) << "pending";
    // The counter goes from 0 to 1 before the shift: 500 << 1 = 1000 ms.
    EXPECT_EQ(delayed_.delays(), std::vector<uint32_t>{1000});
    // Changed before the recorded query is run, so that the second answer is the approval.
    setReview(utils::string::md5Hex(bytes), 0);
    delayed_.run(0);
    const std::string url = base() + "/files/" + utils::string::md5Hex(bytes);
    ASSERT_TRUE(dialog_.waitFor("prompt " + url));
    EXPECT_FALSE(presenter_->isUploading());
    EXPECT_EQ(presenter_->config().customImage, url);
    const auto bound = orvo_test::recordedRequests(*backend_);
    // The prompt comes only after the bind was answered, so its request must already be recorded.
    EXPECT_NE(std::find_if(bound.begin(), bound.end(),
                           [](const auto& r) { return r.path == "/api/v1/device/dev-1/screensaver/custom"; }),
              bound.end());

    presenter_->onUseUploadedImage(true);
    ASSERT_TRUE(dialog_.waitFor("close"));
    // A custom choice is sent without a preset id; the backend already knows the picture from the
    // bind.
    EXPECT_EQ(lastSaveBody(), R"({"selected_type":"custom"})");
    EXPECT_EQ(presenter_->savedSelection(), (VideoPrivacyScreensaverSelection{"custom", "", url, 0}));
    const size_t before = orvo_test::recordedRequests(*backend_).size();
    // The first acceptance emptied the pending URL, so this call only renders.
    presenter_->onUseUploadedImage(true);
    EXPECT_FALSE(presenter_->isSaving()) << "the offer was taken once";
    EXPECT_EQ(orvo_test::recordedRequests(*backend_).size(), before);
}

TEST_F(PrivacyPresenterTest, ANewPictureInPlaceOfTheSavedOneIsSavedWhileThePrivacyScreenIsOn) {
    // The saved choice is already custom, so after the swap the type is equal and only the
    // picture's URL tells the two choices apart.
    scriptConfig(R"({"selected_type":"custom","custom_image":"https://cdn.test/old.png",
        "preset_config":[{"preset_id":"p1"}]})");
    presenter_ = make(true);
    presenter_->loadConfig();
    ASSERT_TRUE(dialog_.waitFor("loading"));
    for (int i = 0; i < 2000 && dialog_.last().presets.empty(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(presenter_->savedSelection(),
              (VideoPrivacyScreensaverSelection{"custom", "", "https://cdn.test/old.png", 0}));
    const std::string bytes = "another picture";
    // Approved on the first query, so the bind follows at once and no delayed query has to be run.
    setReview(utils::string::md5Hex(bytes), 0);
    upload(bytes);
    const std::string url = base() + "/files/" + utils::string::md5Hex(bytes);
    ASSERT_TRUE(dialog_.waitFor("prompt " + url));
    presenter_->onUseUploadedImage(true);
    ASSERT_TRUE(dialog_.waitFor("close"));
    EXPECT_EQ(lastSaveBody(), R"({"selected_type":"custom"})");
    EXPECT_EQ(presenter_->savedSelection(), (VideoPrivacyScreensaverSelection{"custom", "", url, 0}));
}

TEST_F(PrivacyPresenterTest, AReviewThatStaysPendingEndsAfterSixRetries) {
    presenter_ = make(false);
    const std::string bytes = "slow picture";
    // State 2 is pending for the presenter just as 1 is.
    setReview(utils::string::md5Hex(bytes), 2);
    upload(bytes);
    // Each run asks once more. With the first, undelayed query that makes seven answers; the
    // seventh raises the counter to 7 and ends the upload.
    for (size_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(delayed_.waitFor(i + 1)) << i;
        delayed_.run(i);
    }
    ASSERT_TRUE(dialog_.waitFor("upload_failed"));
    // From 500 << 1 to 500 << 6; a seventh entry would mean that the limit was passed.
    EXPECT_EQ(delayed_.delays(), (std::vector<uint32_t>{1000, 2000, 4000, 8000, 16000, 32000}));
    EXPECT_FALSE(presenter_->isUploading());
}

TEST_F(PrivacyPresenterTest, ARejectedPictureIsReportedAsRejected) {
    presenter_ = make(false);
    const std::string bytes = "bad picture";
    setReview(utils::string::md5Hex(bytes), 3);
    upload(bytes);
    ASSERT_TRUE(dialog_.waitFor("upload_rejected"));
    // A second upload is accepted only because the rejection cleared the uploading flag.
    presenter_->onUploadRequested((data_.path() / "missing.png").string());
    EXPECT_TRUE(dialog_.waitFor("upload_failed")) << "a file that cannot be read fails at once";
}

// Builds a configuration whose ids and pictures match one to one; cases that need lists of
// different length change them afterwards.
VideoPrivacyScreensaverConfig cachedConfig(const std::string& type, const std::string& presetId, int32_t index,
                                           const std::string& customImage, std::vector<std::string> presets) {
    VideoPrivacyScreensaverConfig config;
    config.selectedType = type;
    config.selectedPresetId = presetId;
    config.selectedIndex = index;
    config.customImage = customImage;
    config.presetIds = presets;
    for (const std::string& id : presets) config.presetImages.push_back("https://cdn.test/" + id + ".png");
    return config;
}

// The dialog opens on the stored choice, or on the first preset where the
// stored one cannot be shown.
TEST_F(PrivacyPresenterTest, TheDialogOpensOnTheStoredChoiceOrTheFirstPreset) {
    // The fetch that follows the cached configuration must fail here, or its answer would replace
    // the choice under test. With a configuration already shown, that failure does not reach the
    // dialog.
    orvo_test::ScriptedReply refused;
    refused.path = "/api/v1/device/dev-1/screensaver/detail";
    refused.status = 500;
    refused.raw = "";
    script({refused});
    const std::string custom = "https://cdn.test/custom.png";
    struct Case {
        VideoPrivacyScreensaverConfig config;
        VideoPrivacyScreensaverSelection expected;
    };
    // Row 1 keeps the stored index 1 for a custom choice. Row 2 takes index 1 from the id, not the
    // stored 0. Rows 3 and 4 have an unknown id with an index just past either end. Row 5 wants
    // custom without a picture but still has a known preset id. Row 6 has an unknown type, and row
    // 7 no presets at all.
    const Case cases[] = {
        {cachedConfig("custom", "", 1, custom, {"p1", "p2"}), {"custom", "", custom, 1}},
        {cachedConfig("preset", "p2", 0, custom, {"p1", "p2"}), {"preset", "p2", "", 1}},
        {cachedConfig("preset", "gone", 2, "", {"p1", "p2"}), {"preset", "p1", "", 0}},
        {cachedConfig("preset", "gone", -1, "", {"p1", "p2"}), {"preset", "p1", "", 0}},
        {cachedConfig("custom", "p2", 0, "", {"p1", "p2"}), {"preset", "p2", "", 1}},
        {cachedConfig("other", "p1", 0, custom, {"p1", "p2"}), {"preset", "p1", "", 0}},
        {cachedConfig("preset", "p1", 0, "", {}), {"preset", "", "", 0}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(saveCachedConfig("dev-1", c.config));
        presenter_ = make(false);
        presenter_->setUseCache(true);
        // The cached configuration is applied inside this call, so the checks need no waiting.
        presenter_->loadConfig();
        EXPECT_EQ(presenter_->selection(), c.expected) << c.config.selectedType << " " << c.config.selectedPresetId;
        EXPECT_EQ(presenter_->savedSelection(), c.expected);
        EXPECT_FALSE(dialog_.last().selectionChanged);
        EXPECT_EQ(dialog_.last().savedIndex, c.expected.index);
    }

    // Clicks change the choice while they name something to show.
    ASSERT_TRUE(saveCachedConfig("dev-1", cachedConfig("preset", "p2", 0, "", {"p1", "p2"})));
    presenter_ = make(false);
    presenter_->setUseCache(true);
    presenter_->loadConfig();
    presenter_->onCustomCardClicked();
    EXPECT_EQ(presenter_->selection().type, "preset") << "no custom picture to choose";
    presenter_->onCardClicked(0);
    EXPECT_TRUE(dialog_.last().selectionChanged);
    EXPECT_EQ(dialog_.last().selectedPresetId, "p1");
    EXPECT_TRUE(presenter_->canPreview());
    // The comparison is with the saved choice, not with the last click, so returning to it clears
    // the change.
    presenter_->onCardClicked(1);
    EXPECT_FALSE(dialog_.last().selectionChanged) << "back to the stored preset";

    // The stored choice is a preset but a custom picture exists as well, which is what makes the
    // custom card clickable.
    ASSERT_TRUE(saveCachedConfig("dev-1", cachedConfig("preset", "p1", 0, custom, {"p1"})));
    presenter_ = make(false);
    presenter_->setUseCache(true);
    presenter_->loadConfig();
    presenter_->onCustomCardClicked();
    EXPECT_EQ(presenter_->selection(), (VideoPrivacyScreensaverSelection{"custom", "", custom, 0}));
    EXPECT_TRUE(dialog_.last().selectionChanged);
    EXPECT_TRUE(presenter_->canPreview());
    // This platform has no local preview: asking for one leaves none shown.
    presenter_->startPreview();
    // The flag takes the model's answer, so a refused start leaves it false although canPreview
    // allowed the attempt.
    EXPECT_FALSE(dialog_.last().previewActive);
    presenter_->onCardClicked(0);
    presenter_->startPreview();
    EXPECT_FALSE(dialog_.last().previewActive);
    presenter_->stopPreview();

    // A list of more than 100 presets is cut to its first 100, whichever of
    // its ids and its pictures runs past.
    const std::pair<size_t, size_t> counts[] = {{100, 100}, {101, 101}, {101, 100}, {100, 101}};
    for (const auto& [count, pictures] : counts) {
        std::vector<std::string> many;
        for (size_t i = 0; i < count; ++i) many.push_back("p" + std::to_string(i));
        // The stored choice is the last id, with index 100. Of 100 ids, p99 is found at 99. Of
        // 101, p100 is cut away, index 100 is out of range and the first preset is taken.
        VideoPrivacyScreensaverConfig config = cachedConfig("preset", many.back(), 100, "", many);
        config.presetImages.assign(pictures, "");  // no picture loads
        ASSERT_TRUE(saveCachedConfig("dev-1", config));
        presenter_ = make(false);
        presenter_->setUseCache(true);
        presenter_->loadConfig();
        const PrivacyScreensaverViewState state = dialog_.last();
        // Cards follow the pictures, so the pairs with 101 pictures check that this list is cut
        // too, even when the ids fit.
        ASSERT_EQ(state.presets.size(), 100u) << count << " ids, " << pictures << " pictures";
        EXPECT_EQ(state.presets.back().id, "p99") << count;
        EXPECT_EQ(presenter_->selection().presetId, count == 100 ? "p99" : "p0") << "the 101st is gone";
    }

    // A preset without its picture cannot be previewed.
    VideoPrivacyScreensaverConfig short_ = cachedConfig("preset", "p2", 0, "", {"p1", "p2"});
    // Leaves two ids and one picture: p2 is found at index 1 among the ids, but index 1 is past
    // the only picture.
    short_.presetImages.pop_back();
    ASSERT_TRUE(saveCachedConfig("dev-1", short_));
    presenter_ = make(false);
    presenter_->setUseCache(true);
    presenter_->loadConfig();
    EXPECT_EQ(presenter_->selection().index, 1);
    EXPECT_FALSE(presenter_->canPreview());
    EXPECT_EQ(presenter_->previewImagePath(), "");
}

TEST_F(PrivacyPresenterTest, SaveAndBindFailuresAreShownAndChangeNothing) {
    // Both the save and the bind are refused, and the configuration request too, so the choice
    // comes from the cache alone.
    orvo_test::ScriptedReply refusedSave;
    refusedSave.path = "/api/v1/device/dev-1/screensaver";
    refusedSave.status = 503;
    refusedSave.raw = "";
    orvo_test::ScriptedReply refusedBind = refusedSave;
    refusedBind.path = "/api/v1/device/dev-1/screensaver/custom";
    orvo_test::ScriptedReply detail;
    detail.path = "/api/v1/device/dev-1/screensaver/detail";
    detail.status = 500;
    detail.raw = "";
    script({refusedSave, refusedBind, detail});
    ASSERT_TRUE(saveCachedConfig("dev-1", cachedConfig("preset", "p1", 0, "", {"p1", "p2"})));
    // The privacy screen is on, so the save below goes out only because the click changed the
    // choice.
    presenter_ = make(true);
    presenter_->setUseCache(true);
    presenter_->loadConfig();
    presenter_->onCardClicked(1);
    presenter_->onSaveRequested();
    EXPECT_TRUE(presenter_->isSaving()) << "a changed choice is saved while the privacy screen is on";
    ASSERT_TRUE(dialog_.waitFor("save_failed 503"));
    EXPECT_FALSE(presenter_->isSaving());
    // The user's choice is still p2, which is why the second save further down needs no new click.
    EXPECT_EQ(presenter_->savedSelection().presetId, "p1");
    EXPECT_FALSE(dialog_.last().saving);

    // An unreadable answer is a failure of this side, with a negative code.
    orvo_test::ScriptedReply unreadableSave = refusedSave;
    // The status reports success, so the failure can come only from reading the body.
    unreadableSave.status = 200;
    unreadableSave.raw = "not json";
    script({unreadableSave, refusedBind, detail});
    presenter_->onSaveRequested();
    EXPECT_TRUE(dialog_.waitFor("save_failed " + std::to_string(kPrivacyUnreadableReply)));
    EXPECT_EQ(presenter_->savedSelection().presetId, "p1");
    VideoPrivacyScreensaverConfig cached;
    ASSERT_TRUE(loadCachedConfig("dev-1", cached));
    // The cache is written only in the success path of a save or a bind, and neither has happened.
    EXPECT_EQ(cached.selectedPresetId, "p1") << "the stored choice is kept";

    // Approved but not bound: the upload fails and nothing is offered.
    const std::string bytes = "unbound picture";
    setReview(utils::string::md5Hex(bytes), 0);
    upload(bytes);
    ASSERT_TRUE(dialog_.waitFor("upload_failed"));
    EXPECT_FALSE(presenter_->isUploading());
    // The picture enters the configuration only when the bind is answered with success, not on
    // approval.
    EXPECT_TRUE(presenter_->config().customImage.empty());
    // A search bounded to position 0 is a prefix test, so no prompt for any URL may have been
    // recorded.
    for (const std::string& event : dialog_.events()) EXPECT_EQ(event.rfind("prompt", 0), std::string::npos);
    EXPECT_FALSE(std::any_of(peer_->messages.begin(), peer_->messages.end(),
                             [](const auto& m) { return m.rpc_request().has_private_screen_setting(); }));
}

TEST_F(PrivacyPresenterTest, AnUnknownReviewStateFailsAtOnceAndADeclinedPictureIsNotSaved) {
    presenter_ = make(false);
    const std::string odd = "odd picture";
    // The presenter itself would treat a plain 7 as pending and ask again, so this passes only if
    // the model answers with an error code or with -1.
    setReview(utils::string::md5Hex(odd), 7);
    upload(odd);
    ASSERT_TRUE(dialog_.waitFor("upload_failed"));
    EXPECT_TRUE(delayed_.delays().empty()) << "not asked again";

    const std::string bytes = "declined picture";
    setReview(utils::string::md5Hex(bytes), 0);
    upload(bytes);
    const std::string url = base() + "/files/" + utils::string::md5Hex(bytes);
    ASSERT_TRUE(dialog_.waitFor("prompt " + url));
    // Taken after the prompt, so whatever the upload itself sent is already behind and only a new
    // save could change the count.
    const size_t before = saves();
    presenter_->onUseUploadedImage(false);
    // Accepting after declining finds no pending URL, so neither the selection changes nor a save
    // starts.
    presenter_->onUseUploadedImage(true);
    EXPECT_FALSE(presenter_->isSaving()) << "the offer was declined";
    EXPECT_EQ(saves(), before);
    // The bind was completed before the question was asked, so declining gives up only the choice
    // of the picture.
    EXPECT_EQ(presenter_->config().customImage, url) << "the picture stays bound";
}

}  // namespace
}  // namespace client_core::video
