#include "server_core/business/video/settings/bitrate_setting_manager.h"

#include <algorithm>

#include "utils/log/log.h"

namespace host {

void BitrateSettingManager::update(std::int32_t limitMbps) {
    limit_mbps_ = std::clamp(limitMbps, 0, kMaxLimitMbps);
    has_limit_ = true;
    ORVO_LOG_INFO("Server.Settings") << "bitrate_setting result=updated limit_mbps=" << limit_mbps_ << " persisted=0";
}

}  // namespace host
