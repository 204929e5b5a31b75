#pragma once

// The parts of a system metrics answer: the emulator part (a fixed JSON
// text), the general part and the settings part (mute choices, automatic
// lock, privacy screen, file-transfer save location, permission states).
// Each appends its metric to the answer's list.
//
// Threading: any thread; the inputs are passed in.

#include <filesystem>

namespace qz_pb {
class SystemMetrics;
}

namespace host::business::system_state {

struct SettingInputs {
    bool keepMute = false;
    bool mutePermanent = true;
    bool autoLock = false;
    bool controlAllowed = false;
    bool virtualMouse = true;
    int privateScreenType = 1;
    // Empty: the desktop user's default download folder.
    std::filesystem::path saveLocation;
};

void fillPoboMetric(qz_pb::SystemMetrics& answer);
void fillGeneralMetric(qz_pb::SystemMetrics& answer);
void fillSettingMetric(qz_pb::SystemMetrics& answer, const SettingInputs& inputs);

}  // namespace host::business::system_state
