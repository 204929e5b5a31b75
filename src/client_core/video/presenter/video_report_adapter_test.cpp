#include "client_core/video/presenter/video_report_adapter.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace client_core::video
