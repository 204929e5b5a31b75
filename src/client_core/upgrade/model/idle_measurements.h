#pragma once

// What the idle upgrade needs to know about the desktop: how long nobody
// touched the input devices (the GNOME idle monitor, asked through gdbus
// on the session bus) and whether a discharging battery runs low.
//
// Threading: any thread; both block (gdbus for at most its time limit).

#include <cstdint>
#include <filesystem>
#include <string>

namespace client_core::upgrade {

// Seconds from gdbus's "(uint64 <ms>,)" output; -1 for anything else.
int64_t parseIdleTimeOutput(const std::string& output);
// -1 when gdbus is missing, fails or takes longer than `timeoutMs`.
int64_t readInputIdleSeconds(const std::string& gdbusProgram = "/usr/bin/gdbus", int timeoutMs = 3000);
// True when a discharging supply reports below 20 % or no readable
// capacity; a missing directory counts as no battery.
bool isBatteryLow(const std::filesystem::path& powerSupplyRoot = "/sys/class/power_supply");

}  // namespace client_core::upgrade
