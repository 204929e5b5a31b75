#include "client_core/video/presenter/video_report_adapter.h"

#include <gtest/gtest.h>

#include "shared/reporting/reporting_test_hooks.h"

namespace client_core::video {
namespace {

TEST(VideoReportAdapterTest, FieldsKeepTheirOrderAndTypes) {
    VideoReportEvent event;
    event.kind = 1;
    event.name = "event_control_end";
    event.fields = {{"b", true}, {"n64", int64_t{1} << 40}, {"n32", int32_t{7}}, {"s", std::string("x")}, {"d", 0.5}};
    const auto fields = VideoReportAdapter::toReportFields(event);
    ASSERT_TRUE(fields.has_value());
    ASSERT_EQ(fields->size(), 5u);
    const auto& e = fields->entries();
    EXPECT_EQ(e[0].name, "b");
    EXPECT_EQ(std::get<bool>(e[0].value), true);
    EXPECT_EQ(std::get<int64_t>(e[1].value), int64_t{1} << 40) << "a 64-bit field stays 64-bit";
    EXPECT_EQ(std::get<int32_t>(e[2].value), 7);
    EXPECT_EQ(std::get<std::string>(e[3].value), "x");
    EXPECT_EQ(std::get<double>(e[4].value), 0.5);

    event.fields.clear();
    EXPECT_TRUE(VideoReportAdapter::toReportFields(event).value().empty()) << "kind 1 without fields";
    for (int kind : {0, 2}) {
        event.kind = kind;
        EXPECT_FALSE(VideoReportAdapter::toReportFields(event).has_value()) << kind;
    }
    // Before the reporting runtime runs a report is dropped, never a crash.
    VideoReportAdapter::createReporter()(event);
}

TEST(VideoReportAdapterTest, TheReporterPassesKindsZeroAndOneWithTheirFlagAndDropsTheRest) {
    std::vector<shared::reporting::testing::ReportCall> calls;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook(
        [&calls](shared::reporting::testing::ReportCall call) { calls.push_back(std::move(call)); }));
    const auto report = VideoReportAdapter::createReporter();
    report({0, "plain", {{"ignored", true}}, true});
    report({1, "with_fields", {{"n", int32_t{3}}}, false});
    report({2, "unknown_kind", {{"n", int32_t{4}}}, true});
    report({-1, "negative_kind", {}, false});
    shared::reporting::testing::clearReportCallHook();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "plain");
    EXPECT_TRUE(calls[0].bypassLimits);
    EXPECT_EQ(calls[0].fields.size(), 0u);
    EXPECT_EQ(calls[1].name, "with_fields");
    EXPECT_FALSE(calls[1].bypassLimits);
    ASSERT_EQ(calls[1].fields.size(), 1u);
    EXPECT_EQ(std::get<int32_t>(calls[1].fields.entries()[0].value), 3);
}

}  // namespace
}  // namespace client_core::video
