// The Mutter display back-end (org.gnome.Mutter.DisplayConfig) is not part
// of this build yet: on Wayland nothing can be listed or changed, and on
// X11 the RandR back-end's answers stand alone.

#include "server_core/support/display/display_info_manipulate.h"

namespace support::display::detail {

bool getMutterScreenList(std::vector<shared::streaming::ScreenSource>&) { return false; }
bool setMutterMonitorResolution(std::string_view, int, int) { return false; }
bool setMutterDpiScale(std::string_view, int) { return false; }
std::vector<DisplaySetting> saveMutterDisplaySettings() { return {}; }

}  // namespace support::display::detail
