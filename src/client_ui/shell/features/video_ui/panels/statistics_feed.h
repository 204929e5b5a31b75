#pragma once

// The statistics ball's figures from one statistics report of the engine:
// the stream of the shown screen (the first stream when none matches),
// graded with the presenter's quality levels.

#include "client_ui/shell/features/video_ui/panels/statistics_records.h"

struct ConnectionStatistics;

namespace client_ui::video_ui {

StatisticsBallData statisticsBallDataFrom(const ConnectionStatistics& statistics, int screenId,
                                          uint32_t connectedSeconds);

}  // namespace client_ui::video_ui
