#include "server_core/business/video/video_messages.h"

#include <gtest/gtest.h>

#include "server_core/business/video/settings/video_capture_settings.h"
#include "server_core/business/video/video_test_fakes.h"
#include "utils/string/encoding.h"

namespace host {
namespace {

TEST(QosReporter, EncoderNames) {
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"unknown", "unknown"},          {L"Unknown", "software"},  {L"nvidia nvenc", "hardware"},
        {L"NVIDIA NVENC ", "software"},   {L"intel qsv", "hardware"}, {L"VideoToolBox", "hardware"},
        {L"libx264", "software"},         {L"", "software"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(classifyEncoder(name), expected);
}

TEST(QosReporter, ReportsOnlyWhatChanged) {
    business::video::testing::FakeConnection connection;
    business::video::testing::FakeStreamingServices streaming;
    VideoCaptureSettings settings;
    QosReporter reporter(streaming, connection, settings);
    connection.connect(5);
    foundation::ConnectionStatistics stats;
    stats.handle = 5;
    stats.encoderImpl = L"unknown";
    stats.captureImpl = L"unknown";
    stats.probeBps = 102399;
    reporter.onStatistics(stats);
    EXPECT_TRUE(streaming.text_.empty()) << "nothing moved far enough";
    stats.probeBps = 102400;
    reporter.onStatistics(stats);
    ASSERT_EQ(streaming.text_.size(), 1u);
    EXPECT_EQ(streaming.text_[0].report_qos_stats().probe_bps(), 102400u);
    reporter.onStatistics(stats);
    EXPECT_EQ(streaming.text_.size(), 1u) << "an identical sample";
    stats.encoderImpl = L"AMD AMF";
    stats.autoFrameQuality = 3;
    reporter.onStatistics(stats);
    ASSERT_EQ(streaming.text_.size(), 2u);
    EXPECT_EQ(streaming.text_[1].report_qos_stats().encoder_type(), "hardware");
    EXPECT_EQ(streaming.text_[1].report_qos_stats().video_quality(), qz_pb::VideoQuality_HD);
    stats.handle = 6;
    stats.hdBitrate = 9;
    reporter.onStatistics(stats);
    EXPECT_EQ(streaming.text_.size(), 2u) << "another connection's sample";
}

TEST(VideoGuiNotifier, PublishesServerNotifications) {
    business::video::testing::RecordingIpcSender ipc;
    VideoGuiNotifier notifier(&ipc, [&] { return ipc.isClientConnected(); });
    const std::string bytes(100, 'x');
    notifier.publishCaptureSettingResponse(bytes);
    notifier.publishClientInfo("2.1", 3);
    notifier.publishRemoteSession();
    ASSERT_EQ(ipc.sent_.size(), 3u);
    EXPECT_EQ(ipc.sent_[0].cmd, 33);
    EXPECT_EQ(ipc.sent_[0].payload,
              R"({"data":")" + utils::string::base64Encode(bytes, false).replace(76, 2, "\\r\\n") + R"("})");
    EXPECT_EQ(ipc.sent_[1].payload, R"({"client_type":3,"client_version":"2.1"})");
    EXPECT_EQ(ipc.sent_[2].cmd, 39);
    EXPECT_EQ(ipc.sent_[2].payload, "");
    EXPECT_FALSE(notifier.isConnected());
}

}  // namespace
}  // namespace host
