#include "client_core/connection/connection_report.h"

#include <cstdio>

#include "utils/string/version.h"

const char* controlOrView(const std::string& source) { return source == "view_mode" ? "view" : "control"; }

std::string attemptSecondsText(int64_t milliseconds) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(milliseconds) / 1000.0);
    std::string out(text);
    const size_t dot = out.find('.');
    if (dot != std::string::npos && out.size() > dot + 3) out.resize(dot + 3);
    return out;
}

namespace {

const char* mouseModeName(int32_t mode) {
    if (mode == 1) return "controller_mouse";
    if (mode == 2) return "controlled_mouse";
    return "auto_mouse";
}

template <typename T, typename F>
std::vector<std::string> texts(const std::vector<T>& values, F format) {
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const T& value : values) out.push_back(format(value));
    return out;
}

}  // namespace

shared::reporting::ReportFields buildConnectionResultFields(const ConnectionResultReport& r) {
    shared::reporting::ReportFields fields;
    fields.add("state", r.success ? 1 : 0)
        .add("zrb_source", r.source)
        .add("control_or_view", controlOrView(r.source))
        .add("source_id", r.sourceId)
        .add("streamer_version", r.engineVersion)
        .add("controlled_is_login", r.deviceBinding == "user_device")
        .add("controlled_version", utils::string::toThreePartVersion(r.controlledVersion))
        .add("controlled_platform", r.platform)
        .add("duration", r.durationSeconds);
    if (r.remoteAssist) fields.add("assistance_add", r.remoteAssistFromFavourite);
    if (!r.success) {
        fields.add("error_code", r.errorCode)
            .add("errorcode", r.sessionErrorCode)
            .add("error_type", r.errorType.empty() ? std::string("http_join_room_waiting") : r.errorType)
            .add("attempt_state_codes", texts(r.attempts.stateCodes, [](int32_t c) { return std::to_string(c); }))
            .add("attempt_error_string", r.attempts.errorTexts)
            .add("attempt_durations", texts(r.attempts.durationsMs, attemptSecondsText))
            .add("attempt_count", r.attempts.retryCount);
    }
    fields.add("content4_string", 0)
        .add("keyboard_mode", r.keyboardPriority == 0 ? "remote" : "local")
        .add("auto_mouse_status", r.mouseMode == 0 ? 1 : 0)
        .add("mouse_mode", mouseModeName(r.mouseMode))
        .add("controlled_device_id", r.controlledDeviceId)
        .add("have_composite_device", r.inputs.haveCompositeDevice)
        .add("multi_keyboard", r.inputs.multiKeyboard)
        .add("multi_mouse", r.inputs.multiMouse);
    return fields;
}
