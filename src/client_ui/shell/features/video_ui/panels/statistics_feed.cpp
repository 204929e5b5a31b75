/*
 * Reduces one engine report to the flat record the ball draws, with the quality levels already
 * worked out so that the widget needs no thresholds. Session-wide fields are filled first and the
 * stream's figures after them, so a report without streams still gives a usable record.
 */
#include "client_ui/shell/features/video_ui/panels/statistics_feed.h"

#include "client_core/connection/engine_events.h"
#include "client_core/video/presenter/video_presenter.h"

#include <QString>

#include <algorithm>

namespace client_ui::video_ui {

namespace {

// The engine's wide strings become UTF-8, which QString::fromStdString expects when the ball reads
// them back.
std::string utf8(const std::wstring& text) { return QString::fromStdWString(text).toStdString(); }

}  // namespace

StatisticsBallData statisticsBallDataFrom(const ConnectionStatistics& statistics, int screenId,
                                          uint32_t connectedSeconds) {
    StatisticsBallData data;
    data.connectedSeconds = connectedSeconds;
    data.protocol = utf8(statistics.protocol);
    data.connectionType = statistics.is_lan_connection ? "LAN" : utf8(statistics.candidate_type);
    const MediaStreamStatistics* stream = nullptr;
    for (const auto& candidate : statistics.media_streams) {
        if (candidate.screen_index == screenId) {
            stream = &candidate;
            // Stops at the first match, so of two streams of one screen the earlier one counts.
            break;
        }
    }
    if (!stream && !statistics.media_streams.empty()) stream = &statistics.media_streams.front();
    // With no streams at all the remaining fields keep the record's defaults.
    if (!stream) return data;
    data.frameRate = std::max(1, stream->render_framerate);
    data.bitRate = stream->band_width;
    data.pictureQuality = utf8(stream->codec);
    data.frameDelay = stream->frame_total_delay;
    data.frameDelayLevel = VideoPresenter::latencyLevel(data.frameDelay);
    data.networkDelay = stream->current_delay;
    data.networkDelayLevel = VideoPresenter::latencyLevel(data.networkDelay);
    data.lossRate = stream->current_packet_loss_rate;
    data.lossLevel = VideoPresenter::lossLevel(VideoPresenter::lossPercent(data.lossRate));
    return data;
}

}  // namespace client_ui::video_ui
