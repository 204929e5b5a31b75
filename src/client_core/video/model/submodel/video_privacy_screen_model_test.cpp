// The privacy screensaver's backend operations against the local business
// backend stand-in (configuration, selection, upload to its file service,
// review, binding and picture download), with the local store in a private
// data folder.

#include "client_core/video/model/submodel/video_privacy_screen_model.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/video/model/submodel/video_privacy_screen_store.h"
#include "client_core/video/model/video_widget_model.h"
#include "shared/business/business_api/zrb_request_test_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/string/digest.h"

namespace client_core::video {
namespace {

using shared::business_api::testing::Delivery;

class PrivacyBackendTest : public shared::business_api::testing::RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        dataHome_.emplace("XDG_DATA_HOME", data_.path().string());
    }
    void TearDown() override {
        dataHome_.reset();
        RequestTest::TearDown();
    }

    template <typename R, typename Send>
    R await(Send send) {
        auto delivered = std::make_shared<Delivery<R>>();
        send([delivered](const R& result) { delivered->set(result); });
        const auto result = delivered->wait();
        EXPECT_TRUE(result.has_value()) << "no result";
        return result.value_or(R{});
    }
    void scriptDetail(int status, const std::string& raw) {
        orvo_test::ScriptedReply reply;
        reply.path = "/api/v1/device/dev-1/screensaver/detail";
        reply.status = status;
        reply.raw = raw;
        script({reply});
    }
    size_t requestCount() const { return orvo_test::recordedRequests(*backend_).size(); }
    std::string base() const { return backend_->directBaseUrl(); }
    static std::vector<std::string> leftovers(const std::filesystem::path& directory) {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
            if (entry.path().string().find(".tmp") != std::string::npos) found.push_back(entry.path());
        }
        return found;
    }

    orvo_test::TempDir data_{"orvo-data-"};
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    VideoPrivacyScreenModel model_{"dev-1"};
};

TEST_F(PrivacyBackendTest, ARefreshLandsInTheCacheAtomically) {
    scriptDetail(200, R"({"code":0,"data":{"selected_type":"preset","selected_preset_id":"p2","selected_index":1,
        "preset_config":[{"preset_id":"p1","locales":{"default":{"image":{"url":"https://cdn.test/p1.PNG?x=1"}}}},
                         {"preset_id":12}]}})");
    const auto result = await<VideoPrivacyScreensaverConfigResult>([this](auto cb) { model_.fetchConfig(cb); });
    ASSERT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(result.config.presetIds, (std::vector<std::string>{"p1", "12"}));
    EXPECT_EQ(result.config.presetImages, (std::vector<std::string>{"https://cdn.test/p1.PNG?x=1", ""}));
    EXPECT_EQ(result.config.selectedIndex, 1);
    EXPECT_EQ(orvo_test::recordedRequests(*backend_).back().path, "/api/v1/device/dev-1/screensaver/detail");

    VideoPrivacyScreensaverConfig cached;
    ASSERT_TRUE(model_.loadCachedConfig(&cached)) << "written under the user's data folder";
    EXPECT_EQ(cached, result.config);
    EXPECT_EQ(configCachePath("dev-1").parent_path(), data_.path() / "Hollin" / "orvo" / "screensaver");
    EXPECT_TRUE(leftovers(configCachePath("dev-1").parent_path()).empty());
}

TEST_F(PrivacyBackendTest, RefreshRepliesThatAreRefusedOrUnreadable) {
    struct Case {
        int status;
        const char* body;
        int32_t code;
        const char* message;  // a part of it
    };
    const Case cases[] = {
        {200, R"({"code":0,"data":{"preset_config":[]}})", 0, ""},
        {200, R"({"code":0})", -10002, "Invalid response: missing data"},
        {200, R"({"code":0,"data":[]})", -10002, "Invalid response: missing data"},
        {500, R"({"code":5,"msg":"busy"})", 5, "busy"},
        {200, R"({"code":5})", -10002, "msg"},
        {200, R"({"code":0,"data":{"selected_index":4294967296,"preset_config":[]}})", -10002, "selected_index"},
        {200, R"({"code":0,"data":{"preset_config":[{"preset_id":""}]}})", -10002, "invalid preset_id"},
        {200, R"({"code":0,"data":{"preset_config":{}}})", -10002, "'preset_config' is not an array"},
        {502, "<html>bad gateway</html>", 502, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(configCachePath("dev-1"));
        scriptDetail(c.status, c.body);
        const auto result = await<VideoPrivacyScreensaverConfigResult>([this](auto cb) { model_.fetchConfig(cb); });
        EXPECT_EQ(result.code, c.code) << c.body;
        EXPECT_NE(result.message.find(c.message), std::string::npos) << c.body << ": " << result.message;
        EXPECT_EQ(std::filesystem::exists(configCachePath("dev-1")), c.code == 0) << c.body;
    }
}

TEST_F(PrivacyBackendTest, SelectionIsSavedWithItsPresetOnlyWhenGiven) {
    const auto custom =
        await<VideoPrivacyScreensaverResult>([this](auto cb) { model_.saveSelection("custom", "", cb); });
    EXPECT_EQ(custom.code, 0);
    auto sent = orvo_test::recordedRequests(*backend_).back();
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.path, "/api/v1/device/dev-1/screensaver");
    EXPECT_EQ(sent.body, R"({"selected_type":"custom"})");
    await<VideoPrivacyScreensaverResult>([this](auto cb) { model_.saveSelection("preset", "p3", cb); });
    EXPECT_EQ(orvo_test::recordedRequests(*backend_).back().body,
              R"({"selected_preset_id":"p3","selected_type":"preset"})");
}

TEST_F(PrivacyBackendTest, UploadReviewBindAndLoadTheCustomPicture) {
    const std::string bytes = "\x89PNG picture bytes";
    const std::filesystem::path file = data_.path() / "mine.png";
    std::ofstream(file, std::ios::binary) << bytes;

    const auto upload =
        await<VideoPrivacyScreensaverUploadResult>([&](auto cb) { model_.uploadFile(file.string(), cb); });
    ASSERT_EQ(upload.code, 0) << upload.message;
    const std::string digest = utils::string::md5Hex(bytes);
    EXPECT_EQ(upload.url, base() + "/files/" + digest);
    EXPECT_EQ(upload.reqUrl, base() + "/fp/upload");

    auto review = await<VideoPrivacyScreensaverReviewResult>(
        [&](auto cb) { model_.queryReviewStatus(upload.url, upload.reqUrl, cb); });
    EXPECT_EQ(review.code, 0);
    EXPECT_EQ(review.reviewStatus, 0);
    EXPECT_EQ(orvo_test::recordedRequests(*backend_).back().path, "/files/" + digest + "/review_status");
    for (const auto& [state, expected] :
         std::vector<std::pair<std::string, int>>{
             {"7", -1}, {"-2", -1}, {"\"2\"", 2}, {"3", 3}, {"4", -1}, {"-1", -1}, {"1", 1}, {"0", 0}}) {
        std::ofstream(backend_->uploadsDirectory().parent_path() / "review.json")
            << "{\"" << digest << "\":" << state << "}";
        review = await<VideoPrivacyScreensaverReviewResult>(
            [&](auto cb) { model_.queryReviewStatus(upload.url, upload.reqUrl, cb); });
        EXPECT_EQ(review.code, 0) << state;
        EXPECT_EQ(review.reviewStatus, expected) << state;
    }

    const auto bound = await<VideoPrivacyScreensaverUploadResult>(
        [&](auto cb) { model_.bindCustomImage(upload.url, upload.reqUrl, cb); });
    EXPECT_EQ(bound.code, 0);
    EXPECT_EQ(bound.url, upload.url);
    EXPECT_EQ(bound.reqUrl, upload.reqUrl);
    const auto sent = orvo_test::recordedRequests(*backend_).back();
    EXPECT_EQ(sent.path, "/api/v1/device/dev-1/screensaver/custom");
    EXPECT_EQ(sent.body, "{\"image_url\":\"" + upload.url + "\"}");

    using Bytes = std::pair<bool, std::vector<uint8_t>>;
    const auto load = [&] {
        return await<Bytes>([&](auto cb) {
            model_.loadImageBytes(upload.url, [cb](bool ok, const std::vector<uint8_t>& b) { cb(Bytes{ok, b}); });
        });
    };
    const Bytes first = load();
    EXPECT_TRUE(first.first);
    EXPECT_EQ(std::string(first.second.begin(), first.second.end()), bytes);
    EXPECT_FALSE(model_.cachedImagePath(upload.url).empty());
    const size_t before = requestCount();
    EXPECT_EQ(load(), first);
    EXPECT_EQ(requestCount(), before) << "served from the cache";
    EXPECT_TRUE(leftovers(imageCacheDirectory("dev-1")).empty());
}

TEST_F(PrivacyBackendTest, UploadFailuresCarryTheirCodeAndAnswer) {
    const std::filesystem::path file = data_.path() / "mine.png";
    std::ofstream(file, std::ios::binary) << "picture";
    struct Case {
        const char* path;
        int status;
        const char* raw;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"/fp/upload", 500, "busy", 500, "busy"},
        {"/fp/upload", 200, "{}", -1, "{}"},
        {"/api/v1/tool/fp/token", 200, R"({"code":5,"msg":"no"})", 5, "get upload token failed"},
        // A token answer cut short still names where it would have gone; no picture came of it.
        {"/api/v1/tool/fp/token", 200, R"({"code":0,"msg":"ok","data":{"token":"t","req_url":"https://fp.test/up"}})",
         -1, "get upload token failed"},
    };
    for (const Case& c : cases) {
        orvo_test::ScriptedReply reply;
        reply.path = c.path;
        reply.status = c.status;
        reply.raw = c.raw;
        script({reply});
        const auto upload =
            await<VideoPrivacyScreensaverUploadResult>([&](auto cb) { model_.uploadFile(file.string(), cb); });
        EXPECT_EQ(upload.code, c.code) << c.path << " " << c.raw;
        EXPECT_EQ(upload.message, c.message) << c.path << " " << c.raw;
        EXPECT_TRUE(upload.url.empty()) << c.path;
    }
}

TEST_F(PrivacyBackendTest, LocalFailuresAnswerAtOnceWithoutARequest) {
    const size_t before = requestCount();
    std::vector<int32_t> codes;
    model_.uploadFile((data_.path() / "missing.png").string(),
                      [&](const VideoPrivacyScreensaverUploadResult& r) { codes.push_back(r.code); });
    model_.queryReviewStatus(base() + "/files/abc.png/", "",
                             [&](const VideoPrivacyScreensaverReviewResult& r) { codes.push_back(r.code); });
    VideoPrivacyScreenModel hostile("../../etc");
    hostile.fetchConfig([&](const VideoPrivacyScreensaverConfigResult& r) { codes.push_back(r.code); });
    VideoPrivacyScreensaverUploadResult unbound;
    hostile.bindCustomImage("u", "r", [&](const VideoPrivacyScreensaverUploadResult& r) {
        codes.push_back(r.code);
        unbound = r;
    });
    hostile.saveSelection("preset", "p1", [&](const VideoPrivacyScreensaverResult& r) {
        codes.push_back(r.code);
        EXPECT_FALSE(r.message.empty()) << "the refusal says why";
    });
    bool loaded = true;
    model_.loadImageBytes("", [&](bool ok, const std::vector<uint8_t>&) { loaded = ok; });
    EXPECT_EQ(codes, (std::vector<int32_t>{-10003, -10003, -10003, -10003, -10003}));
    EXPECT_EQ(unbound.url, "u") << "the refused binding names the picture it was for";
    EXPECT_EQ(unbound.reqUrl, "r");
    EXPECT_FALSE(loaded);
    EXPECT_EQ(requestCount(), before);
}

TEST_F(PrivacyBackendTest, AStoppedPreviewIsPassedOnWithItsCode) {
    struct Sink {
        std::vector<int32_t> codes;
        void on(const int32_t& code) { codes.push_back(code); }
    } sink;
    model_.previewStopped.connect(utils::makeSignalSlot<const int32_t>(&sink, &Sink::on));
    model_.onPreviewStopped(7);
    EXPECT_EQ(sink.codes, std::vector<int32_t>{7});
}

// A picture to upload is read only when it is a regular file of picture
// size: a pipe would block the caller and a huge file would fill memory.
TEST_F(PrivacyBackendTest, UploadsReadOnlyPictureSizedFiles) {
    const std::filesystem::path huge = data_.path() / "huge.png";
    std::ofstream(huge, std::ios::binary) << "x";
    std::filesystem::resize_file(huge, 8 * 1024 * 1024 + 1);  // sparse: takes no disk
    const std::filesystem::path pipe = data_.path() / "pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const size_t before = requestCount();
    for (const auto& path : {huge, pipe}) {
        std::vector<VideoPrivacyScreensaverUploadResult> answers;
        model_.uploadFile(path.string(), [&](const VideoPrivacyScreensaverUploadResult& r) { answers.push_back(r); });
        ASSERT_EQ(answers.size(), 1u) << path << ": answered at once";
        EXPECT_EQ(answers[0].code, -10003) << path;
        EXPECT_EQ(answers[0].message, "read file failed") << path;
    }
    EXPECT_EQ(requestCount(), before);
    std::filesystem::resize_file(huge, 8 * 1024 * 1024);
    EXPECT_EQ(readFileBytes(huge, 8 * 1024 * 1024).size(), 8u * 1024 * 1024) << "the cap itself is read";
}

TEST_F(PrivacyBackendTest, ReviewAndUploadFailuresCarryTheirStatus) {
    orvo_test::ScriptedReply missing;
    missing.path = "/files/0123/review_status";
    missing.status = 404;
    missing.raw = "";
    orvo_test::ScriptedReply noContent = missing;
    noContent.path = "/files/4567/review_status";
    noContent.status = 204;
    orvo_test::ScriptedReply empty = missing;
    empty.path = "/files/89ab/review_status";
    empty.status = 200;
    empty.raw = "{}";
    script({missing, noContent, empty});
    struct Case {
        const char* digest;
        int32_t code;
    };
    for (const Case& c : {Case{"0123", 404}, Case{"4567", -10002}, Case{"89ab", -10002}}) {
        const auto review = await<VideoPrivacyScreensaverReviewResult>(
            [&](auto cb) { model_.queryReviewStatus(base() + "/files/" + c.digest + ".jpg", "", cb); });
        EXPECT_EQ(review.code, c.code) << c.digest;
        EXPECT_EQ(review.reviewStatus, -1);
        if (std::string(c.digest) == "89ab") {
            EXPECT_EQ(review.message, "JSON field 'review_status' is missing");
        }
    }
}

TEST(PrivacyReplyTest, FailureCodesFollowTheHttpStatus) {
    const std::pair<int32_t, int32_t> cases[] = {
        {0, -10001}, {199, 199}, {200, -10002}, {299, -10002}, {300, 300}, {502, 502}, {-1, -1},
    };
    for (const auto& [status, code] : cases) EXPECT_EQ(replyFailureCode(status), code) << status;
}

TEST(PrivacyReplyTest, EnvelopesNeedACodeAndAMessageWithAFailure) {
    struct Case {
        const char* body;
        bool read;
        int32_t code;
        const char* message;  // the message read, or a part of the error
    };
    const Case cases[] = {
        {R"({"code":0})", true, 0, ""},
        {R"({"code":0,"msg":"ignored"})", true, 0, ""},
        {R"({"code":"7","msg":"busy"})", true, 7, "busy"},
        {R"({"code":7,"msg":12})", true, 7, "12"},
        {R"({"code":2147483647,"msg":"m"})", true, 2147483647, "m"},
        {R"({"code":-2147483648,"msg":"m"})", true, -2147483648, "m"},
        {R"({"code":2147483648,"msg":"m"})", false, 0, "'code'"},
        {R"({"code":-2147483649,"msg":"m"})", false, 0, "'code'"},
        {R"({"msg":"m"})", false, 0, "'code' is missing"},
        {R"({"code":null})", false, 0, "'code'"},
        {R"({"code":[1]})", false, 0, "'code'"},
        {R"({"code":7})", false, 0, "'msg' is missing"},
        {R"({"code":7,"msg":null})", false, 0, "'msg'"},
        {R"({"code":7,"msg":{}})", false, 0, "'msg'"},
        {R"([0])", false, 0, ""},
    };
    for (const Case& c : cases) {
        int32_t code = 0;
        std::string message = "stale";
        std::string error;
        ASSERT_EQ(parseReplyEnvelope(c.body, code, message, error), c.read) << c.body;
        if (c.read) {
            EXPECT_EQ(code, c.code) << c.body;
            EXPECT_EQ(message, c.message) << c.body;
        } else {
            EXPECT_NE(error.find(c.message), std::string::npos) << c.body << ": " << error;
            EXPECT_FALSE(error.empty()) << c.body;
        }
    }
}

TEST(PrivacyReplyTest, ScreensaverConfigFieldsAndTheirRefusals) {
    struct Case {
        const char* data;
        const char* error;  // nullptr: read
    };
    const Case cases[] = {
        {R"({"selected_type":null,"selected_index":null,"custom_image":null,"preset_config":[]})", nullptr},
        {R"({"selected_index":2147483647,"preset_config":[]})", nullptr},
        {R"({"selected_index":-2147483648,"preset_config":[]})", nullptr},
        {R"({"selected_index":-2147483649,"preset_config":[]})", "selected_index"},
        {R"({"selected_index":"x","preset_config":[]})", "selected_index"},
        {R"({"selected_type":[],"preset_config":[]})", "'selected_type'"},
        {R"({"selected_preset_id":{},"preset_config":[]})", "'selected_preset_id'"},
        {R"({"selected_image_url":[],"preset_config":[]})", "'selected_image_url'"},
        {R"({"custom_image":{},"preset_config":[]})", "'custom_image'"},
        {R"({})", "'preset_config' is not an array"},
        {R"([{"preset_config":[]}])", ""},
        {R"({"preset_config":[])", ""},
        {R"({"preset_config":[5]})", "not an object"},
        {R"({"preset_config":[{}]})", "invalid preset_id"},
        {R"({"preset_config":[{"preset_id":null}]})", "invalid preset_id"},
        {R"({"preset_config":[{"preset_id":[]}]})", "invalid preset_id"},
    };
    for (const Case& c : cases) {
        VideoPrivacyScreensaverConfig config;
        config.selectedType = "kept";
        std::string error;
        const bool read = parsePrivacyScreensaverConfig(c.data, config, error);
        EXPECT_EQ(read, c.error == nullptr) << c.data << ": " << error;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.data << ": " << error;
            EXPECT_EQ(config.selectedType, "kept") << "a refused reply leaves the config alone";
        }
    }

    VideoPrivacyScreensaverConfig config;
    std::string error;
    ASSERT_TRUE(parsePrivacyScreensaverConfig(
        R"({"selected_type":"custom","selected_preset_id":"p9","selected_index":-2147483648,
            "selected_image_url":"https://cdn.test/s.png","custom_image":"https://cdn.test/c.png",
            "preset_config":[{"preset_id":"a","locales":{"default":{"image":{"url":"https://cdn.test/a.png"}}}},
                             {"preset_id":"b","locales":{"default":{"image":{"url":7}}}},
                             {"preset_id":"c","locales":{"default":{"image":{"url":[]}}}},
                             {"preset_id":"d","locales":{"default":[]}},
                             {"preset_id":"e","locales":{"en":{"image":{"url":"x"}}}}]})",
        config, error))
        << error;
    EXPECT_EQ(config.selectedType, "custom");
    EXPECT_EQ(config.selectedPresetId, "p9");
    EXPECT_EQ(config.selectedIndex, -2147483648);
    EXPECT_EQ(config.selectedImageUrl, "https://cdn.test/s.png");
    EXPECT_EQ(config.customImage, "https://cdn.test/c.png");
    EXPECT_EQ(config.presetIds, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(config.presetImages, (std::vector<std::string>{"https://cdn.test/a.png", "7", "", "", ""}));
}

TEST_F(PrivacyBackendTest, SelectionAndBindingRepliesThatAreRefusedOrUnreadable) {
    struct Case {
        int status;
        const char* body;
        int32_t code;
        const char* message;  // a part of it
    };
    const Case cases[] = {
        {200, R"({"code":0})", 0, ""},
        {200, R"({"code":9,"msg":"refused"})", 9, "refused"},
        {200, R"({"code":9})", kPrivacyUnreadableReply, "'msg' is missing"},
        {503, "<html>down</html>", 503, ""},
    };
    for (const Case& c : cases) {
        orvo_test::ScriptedReply save;
        save.path = "/api/v1/device/dev-1/screensaver";
        save.status = c.status;
        save.raw = c.body;
        orvo_test::ScriptedReply bind = save;
        bind.path = "/api/v1/device/dev-1/screensaver/custom";
        script({save, bind});
        const auto saved =
            await<VideoPrivacyScreensaverResult>([this](auto cb) { model_.saveSelection("custom", "", cb); });
        EXPECT_EQ(saved.code, c.code) << c.body;
        EXPECT_NE(saved.message.find(c.message), std::string::npos) << c.body << ": " << saved.message;
        const auto bound = await<VideoPrivacyScreensaverUploadResult>(
            [this](auto cb) { model_.bindCustomImage("https://cdn.test/c.png", "req", cb); });
        EXPECT_EQ(bound.code, c.code) << c.body;
        EXPECT_NE(bound.message.find(c.message), std::string::npos) << c.body << ": " << bound.message;
        EXPECT_EQ(bound.url, "https://cdn.test/c.png");
        EXPECT_EQ(bound.reqUrl, "req");
    }
}

TEST_F(PrivacyBackendTest, PicturesThatFailToDownloadAreNotCached) {
    orvo_test::ScriptedReply missing;
    missing.path = "/pictures/missing.png";
    missing.status = 404;
    missing.raw = "not here";
    orvo_test::ScriptedReply blank = missing;
    blank.path = "/pictures/blank.png";
    blank.status = 200;
    blank.raw = "";
    script({missing, blank});
    using Bytes = std::pair<bool, std::vector<uint8_t>>;
    for (const std::string path : {"/pictures/missing.png", "/pictures/blank.png"}) {
        const std::string url = base() + path;
        const Bytes loaded = await<Bytes>([&](auto cb) {
            model_.loadImageBytes(url, [cb](bool ok, const std::vector<uint8_t>& b) { cb(Bytes{ok, b}); });
        });
        EXPECT_FALSE(loaded.first) << path;
        EXPECT_TRUE(loaded.second.empty()) << path;
        EXPECT_TRUE(model_.cachedImagePath(url).empty()) << path;
    }
}

TEST(PrivacyReviewUrlTest, ReviewAddressesFollowTheImageAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"x://h/pics/ab12.png?sig=1", "x://h/pics/ab12/review_status"},
        {"x://h/pics/ab12.JPEG", "x://h/pics/ab12/review_status"},
        {"x://h/pics/ab12.webp", "x://h/pics/ab12.webp/review_status"},
        {"x://h/pics/ab12.jpg#frag", "x://h/pics/ab12/review_status"},
        {"x://h/pics/ab12.jpeg", "x://h/pics/ab12/review_status"},
        {"x://h/pics/a.b.png", "x://h/pics/a.b/review_status"},
        {"x://h/a?next=/b", "x://h/a/review_status"},
        {"x://h/pics/?x", nullptr},
        {"x:///", nullptr},
        {"x://h/pics/", nullptr},
        {"ab12.png", nullptr},
        {"h/pics/ab12.png", nullptr},
        {"/pics/ab12.png", nullptr},
        {"x://h", nullptr},
    };
    for (const auto& [url, expected] : cases) {
        const auto derived = reviewStatusUrl(url);
        EXPECT_EQ(derived.has_value(), expected != nullptr) << url;
        if (expected && derived) { EXPECT_EQ(*derived, expected) << url; }
    }
}

TEST_F(PrivacyBackendTest, WidgetPicturesAreDownloadedOnceAndRefetchedWhenEmpty) {
    orvo_test::ScriptedReply picture;
    picture.path = "/pictures/a.png";
    picture.raw = "picture-a";
    orvo_test::ScriptedReply blank = picture;
    blank.path = "/pictures/blank.png";
    blank.raw = "";
    orvo_test::ScriptedReply missing = picture;
    missing.path = "/pictures/missing.png";
    missing.status = 404;
    missing.raw = "not here";
    script({picture, blank, missing});
    VideoWidgetModel widget;
    const auto load = [&](const std::string& url) {
        return await<VideoImageLoadResult>([&](auto cb) { widget.loadImageBytes(url, cb); });
    };
    const std::string url = base() + "/pictures/a.png?v=1";
    const VideoImageLoadResult first = load(url);
    EXPECT_TRUE(first.success);
    EXPECT_EQ(std::string(first.bytes.begin(), first.bytes.end()), "picture-a");
    const std::string cached = widget.cachedImagePath(url);
    ASSERT_FALSE(cached.empty());
    EXPECT_EQ(std::filesystem::path(cached).parent_path(), data_.path() / "Hollin" / "orvo" / "video_image");
    EXPECT_NE(widget.cachedImagePath(base() + "/pictures/a.png?v=2"), cached) << "the query names another picture";
    const size_t afterFirst = requestCount();
    const VideoImageLoadResult again = load(url);
    EXPECT_TRUE(again.success);
    EXPECT_EQ(std::string(again.bytes.begin(), again.bytes.end()), "picture-a");
    EXPECT_EQ(requestCount(), afterFirst) << "a cached picture is read from its file";

    std::ofstream(cached, std::ios::trunc).close();
    const size_t before = requestCount();
    EXPECT_TRUE(load(url).success);
    EXPECT_EQ(requestCount(), before + 1) << "an empty cached file is fetched again";
    EXPECT_EQ(std::filesystem::file_size(cached), 9u);

    orvo_test::StderrCapture capture;
    EXPECT_FALSE(load(base() + "/pictures/blank.png").success);
    EXPECT_NE(capture.finish().find("video_image_download result=failed code=200"), std::string::npos);
    const VideoImageLoadResult missingPicture = load(base() + "/pictures/missing.png");
    EXPECT_FALSE(missingPicture.success);
    EXPECT_TRUE(missingPicture.bytes.empty()) << "an error page is not a picture";
    EXPECT_TRUE(widget.cachedImagePath(base() + "/pictures/missing.png").empty());
    EXPECT_FALSE(load("").success);
    EXPECT_TRUE(leftovers(videoImageCacheDirectory()).empty());
}

// Previews of every device ever opened would stay: after a download the
// folder keeps its budget, letting go of the preview shown least recently.
TEST_F(PrivacyBackendTest, WidgetPicturesKeepTheirFolderToABudgetDroppingTheLeastRecentlyShown) {
    orvo_test::ScriptedReply picture;
    picture.path = "/pictures/new.png";
    picture.raw = "picture-new";
    script({picture});
    VideoWidgetModel widget;
    const std::filesystem::path folder = videoImageCacheDirectory();
    std::filesystem::create_directories(folder);
    // Three earlier previews of 50 MiB each (sparse files), shown an hour apart.
    const std::vector<std::string> earlier = {base() + "/old/1.png", base() + "/old/2.png", base() + "/old/3.png"};
    for (size_t i = 0; i < earlier.size(); ++i) {
        const std::filesystem::path file = folder / cachedImageName(earlier[i]);
        std::ofstream(file).close();
        std::filesystem::resize_file(file, 50u << 20);
        const struct timespec times[2] = {{time_t(1700000000 + 3600 * i), 0}, {1700000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    ASSERT_FALSE(widget.cachedImagePath(earlier[0]).empty()) << "shown again now";
    EXPECT_TRUE(await<VideoImageLoadResult>([&](auto cb) { widget.loadImageBytes(base() + "/pictures/new.png", cb); })
                    .success);
    EXPECT_FALSE(widget.cachedImagePath(earlier[0]).empty());
    EXPECT_TRUE(widget.cachedImagePath(earlier[1]).empty());
    EXPECT_FALSE(widget.cachedImagePath(earlier[2]).empty());
    EXPECT_FALSE(widget.cachedImagePath(base() + "/pictures/new.png").empty());
}

}  // namespace
}  // namespace client_core::video
