#pragma once

// The session's displays: list them, check and change a screen's size or
// scale by connector name, capture the configuration and put it back. Each
// call reads XDG_SESSION_TYPE afresh and hands the work to the X11 RandR
// back-end ("x11") or the Mutter back-end ("wayland"); nothing is kept
// between calls.
//
// Threading: any thread; every X11 call opens its own display connection.

#include <string_view>
#include <vector>

#include "server_core/support/display/display_setting.h"
#include "shared/streaming/screen_source.h"

namespace support::display {

// Empty when the screens cannot be listed.
void getScreenList(std::vector<shared::streaming::ScreenSource>& screens);
bool isResolutionSupported(int width, int height, const shared::streaming::ScreenSource& screen);
// Screen id -1: the first primary screen.
bool isResolutionSupported(int width, int height, int screenId);
bool setDisplayResolution(std::string_view name, int width, int height);
// dpi in percent, or -1 for the recommended scale.
bool setDisplayDpiScale(std::string_view name, int dpi);
std::vector<DisplaySetting> saveDisplaySettings();
void restoreDisplaySettings(const std::vector<DisplaySetting>& saved);

// Drops modes below 600 pixels, sorts the rest largest first, removes repeats.
void normalizeScreenSource(shared::streaming::ScreenSource& screen);
// Logs what the kernel sees of the machine's connectors (no screen offered).
void scanDrmConnectors();

namespace detail {

bool getX11ScreenList(std::vector<shared::streaming::ScreenSource>& screens);
bool setX11MonitorResolution(std::string_view name, int width, int height);
std::vector<DisplaySetting> saveX11DisplaySettings();

bool getMutterScreenList(std::vector<shared::streaming::ScreenSource>& screens);
bool setMutterMonitorResolution(std::string_view name, int width, int height);
bool setMutterDpiScale(std::string_view name, int dpi);
std::vector<DisplaySetting> saveMutterDisplaySettings();

}  // namespace detail
}  // namespace support::display
