// The bitrate limit of an international connection from scripted
// configuration replies.

#include "client_core/video/model/submodel/video_negotiation_model.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/log/log_test_util.h"

namespace client_core::video {
namespace {

// Holds the queries so that a test answers them in any order.
struct HeldQueries {
    std::vector<std::function<void(const std::string&)>> pending;
    VideoNegotiationModel::ConfigQuery query() {
        return [this](std::function<void(const std::string&)> reply) { pending.push_back(std::move(reply)); };
    }
};

TEST(VideoNegotiationModelTest, LimitsGoOnTheSlidersScale) {
    const std::pair<int32_t, int32_t> cases[] = {{1, 1},     {20, 20},   {23, 20},   {99, 95},   {100, 100},
                                                 {155, 150}, {249, 200}, {450, 450}, {500, 500}, {900, 500},
                                                 {21, 20},   {104, 100}, {105, 100}, {199, 190}, {200, 200},
                                                 {201, 200}, {299, 250}, {499, 450}, {501, 500}};
    for (const auto& [in, out] : cases) EXPECT_EQ(normalizeBitrateLimit(in), out) << in;
}

TEST(VideoNegotiationModelTest, ConfigurationRepliesSetOrLeaveTheLimit) {
    struct Case {
        const char* text;
        int32_t limit;  // 0: not valid
        const char* log;
    };
    const Case cases[] = {
        {R"({"enable":true,"bitrate_limit":500})", 500, "result=updated configured=500 normalized=500"},
        {R"({"enable":true,"bitrate_limit":501})", 500, "normalized=500"},
        {R"({"enable":"true","bitrate_limit":"23"})", 20, "normalized=20"},
        {R"({"enable":true,"bitrate_limit":3000000000})", 0, "reason=parse_config"},
        {R"({"enable":true,"bitrate_limit":0})", 0, "reason=non_positive_limit configured=0"},
        {R"({"enable":true})", 0, "reason=missing_limit"},
        {R"({"enable":false,"bitrate_limit":50})", 0, "result=disabled"},
        {R"({"bitrate_limit":50})", 0, "reason=missing_enable"},
        {R"({"enable":null,"bitrate_limit":50})", 0, "reason=missing_enable"},
        {R"({"enable":"x","bitrate_limit":50})", 0, "reason=parse_config"},
        {R"({"enable":true,"bitrate_limit":null})", 0, "reason=missing_limit"},
        {R"({"enable":true,"bitrate_limit":"x"})", 0, "reason=parse_config"},
        {R"({"enable":true,"bitrate_limit":1})", 1, "configured=1 normalized=1"},
        {R"({"enable":true,"bitrate_limit":2147483647})", 500, "configured=2147483647 normalized=500"},
        {R"({"enable":true,"bitrate_limit":2147483648})", 0, "reason=parse_config"},
        {R"({"enable":true,"bitrate_limit":-1})", 0, "reason=non_positive_limit configured=-1"},
        {R"({"enable":true,"bitrate_limit":-2147483648})", 0, "reason=non_positive_limit configured=-2147483648"},
        {R"({"enable":true,"bitrate_limit":-2147483649})", 0, "reason=parse_config"},
        {"", 0, "reason=parse_config"},
        {"[1]", 0, "reason=parse_config"},
    };
    for (const Case& c : cases) {
        HeldQueries held;
        VideoNegotiationModel model(held.query());
        std::vector<int32_t> emitted;
        struct Sink {
            std::vector<int32_t>* out;
            void on(const int32_t& v) { out->push_back(v); }
        } sink{&emitted};
        model.bitrateLimitChanged.connect(utils::makeSignalSlot<const int32_t>(&sink, &Sink::on));
        model.setInternationalConnect(true);
        ASSERT_EQ(held.pending.size(), 1u);
        orvo_test::StderrCapture capture;
        held.pending[0](c.text);
        const std::string log = capture.finish();
        EXPECT_NE(log.find(c.log), std::string::npos) << c.text << "\n" << log;
        const BitrateLimit limit = model.internationalBitrateLimit();
        EXPECT_EQ(limit.valid, c.limit != 0) << c.text;
        if (c.limit != 0) {
            EXPECT_EQ(limit.mbps, c.limit) << c.text;
            EXPECT_EQ(emitted, std::vector<int32_t>{c.limit});
        } else {
            EXPECT_TRUE(emitted.empty()) << c.text;
        }
    }
}

TEST(VideoNegotiationModelTest, OnlyTheReplyToTheLatestSettingCounts) {
    HeldQueries held;
    VideoNegotiationModel model(held.query());
    model.setInternationalConnect(false);
    EXPECT_TRUE(held.pending.empty()) << "no query for a domestic connection";
    model.setInternationalConnect(true);
    model.setInternationalConnect(true);
    ASSERT_EQ(held.pending.size(), 2u);
    held.pending[0](R"({"enable":true,"bitrate_limit":30})");
    EXPECT_FALSE(model.internationalBitrateLimit().valid) << "an older query's reply";
    held.pending[1](R"({"enable":true,"bitrate_limit":40})");
    EXPECT_EQ(model.internationalBitrateLimit().mbps, 40);
    model.setInternationalConnect(false);
    EXPECT_FALSE(model.internationalBitrateLimit().valid);
}

TEST(VideoNegotiationModelTest, AReplyAfterTheModelIsGoneIsDropped) {
    HeldQueries held;
    // Its storage outlives the model, so a reply that still reached it would
    // find the fields as the model left them and apply the limit, logging
    // it, instead of reading memory someone else owns by then.
    std::optional<VideoNegotiationModel> model;
    model.emplace(held.query());
    model->setInternationalConnect(true);
    model.reset();
    ASSERT_EQ(held.pending.size(), 1u);
    orvo_test::StderrCapture capture;
    held.pending[0](R"({"enable":true,"bitrate_limit":30})");
    EXPECT_EQ(capture.finish().find("international_bitrate_limit"), std::string::npos) << "the reply was applied";
}

}  // namespace
}  // namespace client_core::video
