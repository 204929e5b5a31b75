#pragma once

// For tests: a session model over a recording peer, with what it publishes.

#include <memory>
#include <string>
#include <vector>

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/video_model.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace client_core::video::testing {

constexpr int32_t kLinux = 8;

// Collects what the model publishes.
struct Published {
    std::vector<ConnectionScreenInfo> screens;
    std::vector<ConnectionFrameRectWithScreen> frames;
    std::vector<ConnectionStatistics> statistics;
    std::vector<SystemMetricsData> metrics;
    std::vector<int32_t> privateFailures;
    int pbConnected = 0;

    void onScreens(const ConnectionScreenInfo& info) { screens.push_back(info); }
    void onFrame(const ConnectionFrameRectWithScreen& frame) { frames.push_back(frame); }
    void onStatistics(const ConnectionStatistics& report) { statistics.push_back(report); }
    void onMetrics(const SystemMetricsData& data) { metrics.push_back(data); }
    void onPrivateFailure(const int32_t& code) { privateFailures.push_back(code); }
    void onPbConnected() { ++pbConnected; }
};

struct ModelFixture {
    std::shared_ptr<RecordingSessionPeer> peer = std::make_shared<RecordingSessionPeer>();
    std::unique_ptr<VideoModel> model;
    Published published;

    explicit ModelFixture(const std::string& version = "4.2.0.0", int32_t platform = kLinux) {
        peer->peerPlatform = platform;
        model = std::make_unique<VideoModel>("dev-1", false, peer);
        model->setControlledVersion(version);
        model->screen_info_signal_.connect(
            utils::makeSignalSlot<const ConnectionScreenInfo>(&published, &Published::onScreens));
        model->frame_rect_signal_.connect(
            utils::makeSignalSlot<const ConnectionFrameRectWithScreen>(&published, &Published::onFrame));
        model->statistics_signal_.connect(
            utils::makeSignalSlot<const ConnectionStatistics>(&published, &Published::onStatistics));
        model->system_metrics_signal_.connect(
            utils::makeSignalSlot<const SystemMetricsData>(&published, &Published::onMetrics));
        model->privacy_screen_request_failed_signal_.connect(
            utils::makeSignalSlot<const int32_t>(&published, &Published::onPrivateFailure));
        model->connected_signal_.connect(utils::makeSignalSlot<>(&published, &Published::onPbConnected));
    }

    // The video-track requests sent so far, one list per request.
    std::vector<std::vector<int32_t>> trackRequests() const {
        std::vector<std::vector<int32_t>> out;
        for (const auto& message : peer->messages) {
            if (!message.rpc_request().has_send_video_track_req()) continue;
            const auto& tracks = message.rpc_request().send_video_track_req().video_track_index();
            out.emplace_back(tracks.begin(), tracks.end());
        }
        return out;
    }
};

}  // namespace client_core::video::testing
