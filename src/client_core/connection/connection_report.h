#pragma once

// The analytics record of one connection attempt: what was tried (state
// codes, durations and error kinds of every retry) and how it ended, built
// into the fields of the "event_control_start" report.
//
// Plain values; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "client_core/util/input_device_summary.h"
#include "shared/reporting/report_fields.h"

struct ConnectionAttemptRecord {
    int32_t retryCount = 0;
    std::vector<int32_t> stateCodes;
    std::vector<int64_t> durationsMs;  // each since the previous entry
    std::vector<std::string> errorTexts;
};

struct ConnectionResultReport {
    bool success = false;
    int32_t errorCode = 0;  // the caller's
    std::string source;
    std::string sourceId;
    std::string engineVersion;
    std::string deviceBinding = "user_device";
    std::string controlledVersion;
    int32_t platform = 1;
    double durationSeconds = 0;
    bool remoteAssist = false;
    bool remoteAssistFromFavourite = false;
    int32_t sessionErrorCode = 0;
    std::string errorType;
    ConnectionAttemptRecord attempts;
    int32_t keyboardPriority = 0;
    int32_t mouseMode = 0;
    std::string controlledDeviceId;
    client_core::util::InputDeviceSummary inputs;
};

// "view" for the source "view_mode" exactly, else "control".
const char* controlOrView(const std::string& source);
// Milliseconds as seconds with two decimals, cut rather than rounded.
std::string attemptSecondsText(int64_t milliseconds);
shared::reporting::ReportFields buildConnectionResultFields(const ConnectionResultReport& report);
