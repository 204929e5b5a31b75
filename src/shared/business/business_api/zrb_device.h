#pragma once

// The device part of the business entry: device, sharing and room requests.
// Stateless; requests go through the process-wide entry. Any thread.

#include <functional>
#include <string>

#include "shared/business/business_api/business_json_utils.h"

namespace shared::business_api {

class ZrbDevice {
public:
    using CommonCallback = std::function<void(const CommonResponse&)>;

    // Tells the backend that this device's logs were asked for under
    // `collectId`; the callback gets the parsed envelope.
    void queryNotifyUploadLog(const std::string& collectId, const CommonCallback& callback);
};

}  // namespace shared::business_api
