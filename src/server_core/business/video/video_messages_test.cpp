#include "server_core/business/video/video_messages.h"

#include <gtest/gtest.h>

#include "server_core/business/video/settings/video_capture_settings.h"
#include "server_core/business/video/video_test_fakes.h"
#include "utils/string/encoding.h"

namespace host {
namespace {

// A reporter on handle 5 whose samples name no encoder or capture yet.
struct QosRig {
    QosRig() {
        connection.connect(5);
        stats.handle = 5;
        stats.encoderImpl = L"unknown";
        stats.captureImpl = L"unknown";
    }
    business::video::testing::FakeConnection connection;
    business::video::testing::FakeStreamingServices streaming;
    VideoCaptureSettings settings;
    QosReporter reporter{streaming, connection, settings};
    foundation::ConnectionStatistics stats;
};

TEST(QosReporter, EncoderNames) {
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"unknown", "unknown"},          {L"Unknown", "software"},  {L"nvidia nvenc", "hardware"},
        {L"NVIDIA NVENC ", "software"},   {L"intel qsv", "hardware"}, {L"VideoToolBox", "hardware"},
        {L"libx264", "software"},         {L"", "software"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(classifyEncoder(name), expected);
}

TEST(QosReporter, ReportsOnlyWhatChanged) {
    QosRig rig;
    rig.stats.probeBps = 102399;
    rig.reporter.onStatistics(rig.stats);
    EXPECT_TRUE(rig.streaming.text_.empty()) << "nothing moved far enough";
    rig.stats.probeBps = 102400;
    rig.reporter.onStatistics(rig.stats);
    ASSERT_EQ(rig.streaming.text_.size(), 1u);
    EXPECT_EQ(rig.streaming.text_[0].report_qos_stats().probe_bps(), 102400u);
    rig.reporter.onStatistics(rig.stats);
    EXPECT_EQ(rig.streaming.text_.size(), 1u) << "an identical sample";
    rig.stats.encoderImpl = L"AMD AMF";
    rig.stats.autoFrameQuality = 3;
    rig.reporter.onStatistics(rig.stats);
    ASSERT_EQ(rig.streaming.text_.size(), 2u);
    EXPECT_EQ(rig.streaming.text_[1].report_qos_stats().encoder_type(), "hardware");
    EXPECT_EQ(rig.streaming.text_[1].report_qos_stats().video_quality(), qz_pb::VideoQuality_HD);
    rig.stats.handle = 6;
    rig.stats.hdBitrate = 9;
    rig.reporter.onStatistics(rig.stats);
    EXPECT_EQ(rig.streaming.text_.size(), 2u) << "another connection's sample";
}

// A sample equal to the last report's values sends nothing; a change of any
// one watched field sends one report that carries every field.
TEST(QosReporter, EachWatchedFieldAloneSendsAReport) {
    using Stats = foundation::ConnectionStatistics;
    using Report = qz_pb::ReportQosStats;
    struct Case {
        const char* field;
        void (*change)(Stats&);
        bool (*carried)(const Report&);
    };
    const Case cases[] = {
        {"encoder", [](Stats& s) { s.encoderImpl = L"libx264"; },
         [](const Report& r) { return r.encoder_type() == "software"; }},
        {"capture", [](Stats& s) { s.captureImpl = L"xshm"; },
         [](const Report& r) { return r.capture_type() == "xshm"; }},
        {"no capture name", [](Stats& s) { s.captureImpl = L""; },
         [](const Report& r) { return r.capture_type() == "unknown"; }},
        {"auto quality", [](Stats& s) { s.autoFrameQuality = 4; },
         [](const Report& r) { return r.video_quality() == qz_pb::VideoQuality_Bluray; }},
        {"fast", [](Stats& s) { s.fastBitrate = 11; }, [](const Report& r) { return r.fast_bitrate() == 11u; }},
        {"general", [](Stats& s) { s.generalBitrate = 12; },
         [](const Report& r) { return r.general_bitrate() == 12u; }},
        {"hd", [](Stats& s) { s.hdBitrate = 13; }, [](const Report& r) { return r.hd_bitrate() == 13u; }},
        {"bluray", [](Stats& s) { s.blurayBitrate = 14; },
         [](const Report& r) { return r.bluray_bitrate() == 14u; }},
        {"probe", [](Stats& s) { s.probeBps = 204800; }, [](const Report& r) { return r.probe_bps() == 204800u; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        QosRig rig;
        rig.reporter.onStatistics(rig.stats);
        EXPECT_TRUE(rig.streaming.text_.empty()) << "the first values and an unmeasured probe";
        c.change(rig.stats);
        rig.reporter.onStatistics(rig.stats);
        ASSERT_EQ(rig.streaming.text_.size(), 1u);
        const Report& report = rig.streaming.text_[0].report_qos_stats();
        EXPECT_TRUE(c.carried(report)) << report.ShortDebugString();
        EXPECT_EQ(rig.streaming.textHandles_.back(), 5u);
        rig.reporter.onStatistics(rig.stats);
        EXPECT_EQ(rig.streaming.text_.size(), 1u) << "the changed value is remembered";
    }
}

TEST(QosReporter, QualityOutsideTheLevelsIsUnknownAndResetForgetsTheLastReport) {
    QosRig rig;
    const std::pair<int32_t, qz_pb::VideoQuality> levels[] = {{0, qz_pb::VideoQuality_Auto},
                                                              {5, qz_pb::VideoQuality_Custom},
                                                              {6, qz_pb::VideoQuality_UNKNOWN},
                                                              {-2, qz_pb::VideoQuality_UNKNOWN}};
    for (auto [level, quality] : levels) {
        rig.stats.autoFrameQuality = level;
        rig.reporter.onStatistics(rig.stats);
        EXPECT_EQ(rig.streaming.text_.back().report_qos_stats().video_quality(), quality) << level;
    }
    rig.stats.probeBps = 300000;
    rig.stats.hdBitrate = 5;
    rig.reporter.onStatistics(rig.stats);
    rig.reporter.reset();
    rig.reporter.sendReport();
    const qz_pb::ReportQosStats& cleared = rig.streaming.text_.back().report_qos_stats();
    EXPECT_EQ(cleared.probe_bps(), 0u);
    EXPECT_EQ(cleared.video_quality(), qz_pb::VideoQuality_UNKNOWN);
    EXPECT_EQ(cleared.hd_bitrate(), 0u);
    EXPECT_EQ(cleared.encoder_type(), "unknown");
    EXPECT_EQ(cleared.capture_type(), "unknown");
}

// The reporter hands every sample of its connection to the chroma check,
// and the level the engine adapted auto quality to, to the settings.
TEST(QosReporter, SamplesReachTheChromaCheckAndTheAdaptedQuality) {
    QosRig rig;
    rig.stats.requestChromaSampling = 3;
    rig.stats.chromaSampling = 1;
    for (int i = 0; i < 10; ++i) rig.reporter.onStatistics(rig.stats);
    EXPECT_TRUE(rig.settings.chromaErrorReported());
    rig.settings.currentConfig().frame_quality = 0;
    rig.stats.autoFrameQuality = 4;
    rig.reporter.onStatistics(rig.stats);
    EXPECT_EQ(rig.settings.currentConfig().auto_frame_quality, 4);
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
    EXPECT_FALSE(ipc.sent_[0].flag);
    EXPECT_FALSE(notifier.isConnected());
    EXPECT_FALSE(VideoGuiNotifier(&ipc, nullptr).isConnected());
    VideoGuiNotifier(nullptr, nullptr).publishRemoteSession();
}

}  // namespace
}  // namespace host
