#pragma once

// Power actions through systemd-logind on the system bus: power off, reboot
// (now or scheduled some seconds ahead) and reboot into the firmware setup,
// which sets logind's firmware flag first and sets it back when the reboot
// is refused.
//
// Threading: any thread; each call opens a private bus connection and
// blocks for at most one second per logind call (up to four calls).

namespace host::business::system_actions {

enum class PowerAction : int {
    PowerOff = 0,
    Reboot = 1,
    RebootToFirmwareSetup = 2,
};

// `delaySeconds` above 0 schedules a power off or reboot that far ahead;
// the firmware-setup reboot is always immediate. True when logind accepted
// the request.
bool performLogindPowerAction(PowerAction action, int delaySeconds);

}  // namespace host::business::system_actions
