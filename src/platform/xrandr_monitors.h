#pragma once

// Read-only XRandR queries of the local X display (the one DISPLAY names):
// the highest refresh rate of the lit outputs, an output's current mode size,
// and the monitor that shows a window. Each query opens and closes its own
// display connection and frees every XRandR record it gets, so they may run
// on any thread; the refresh-rate query is serialised process-wide.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct WindowMonitorGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t modeWidth = 0;   // current mode of the monitor's first usable output,
    std::int32_t modeHeight = 0;  // swapped for 90/270 degree rotation
};

// Highest refresh rate in Hz over connected outputs with a mode; at least 30.
std::int32_t getMaxDisplayRefreshRate();

// Size of the current mode of the connected output named exactly `outputName`.
bool getOutputModeSize(const std::string& outputName, std::int32_t& width, std::int32_t& height);

// The active monitor that covers most of `window` (nearest when none covers
// it). Needs RandR 1.5. `geometry` is written only on success.
bool findWindowMonitor(unsigned long window, WindowMonitorGeometry& geometry);

// The mode size from findWindowMonitor; leaves both untouched on failure.
void getWindowMonitorModeSize(unsigned long window, std::int32_t& width, std::int32_t& height);

// ---- Pure building blocks (exposed for tests) ----

inline constexpr std::uint32_t kModeInterlaced = 0x10;
inline constexpr std::uint32_t kModeDoubleScan = 0x20;

// Rounded refresh rate of a mode; 0 when a total or the clock is 0 or the
// rate is not a positive finite number that fits.
std::int32_t modeRefreshRate(std::uint64_t dotClock, std::uint32_t horizontalTotal, std::uint32_t verticalTotal,
                             std::uint32_t modeFlags);

struct MonitorRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int outputCount = 0;
};

// Index of the monitor chosen for a window rectangle: largest overlap, then
// smallest squared gap, earlier on ties; monitors without outputs or with an
// empty size are skipped. -1 when none is eligible.
int chooseMonitorForWindow(const std::vector<MonitorRect>& monitors, const MonitorRect& window);

}  // namespace platform
