#include "apps/client/client_command_line.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace client_app {
namespace {

// The client's own options ("-a,--auto-run", "-w,--write-log", "--source"),
// then those that Qt takes from every application's command line; each
// may be written with one dash or two.
constexpr std::string_view kValueOptions[] = {
    "source",   "platform", "platformpluginpath", "platformtheme", "plugin",     "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "display", "geometry", "name", "title", "icon",
    "visual",   "style",    "stylesheet",         "dialogs",       "qmljsdebugger",
};
constexpr std::string_view kFlagOptions[] = {
    "a", "auto-run", "w", "write-log", "reverse", "widgetcount", "nograb", "dograb", "sync", "testability",
};

bool contains(const std::string_view* begin, const std::string_view* end, std::string_view name) {
    return std::find(begin, end, name) != end;
}

bool takesValue(std::string_view name) { return contains(std::begin(kValueOptions), std::end(kValueOptions), name); }

bool isFlag(std::string_view name) { return contains(std::begin(kFlagOptions), std::end(kFlagOptions), name); }

}  // namespace

std::optional<std::string> firstUnknownClientOption(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] ? argv[i] : "";
        if (argument.size() < 2 || argument[0] != '-') continue;
        std::string_view name = argument.substr(argument[1] == '-' ? 2 : 1);
        const std::size_t equals = name.find('=');
        const bool valueAttached = equals != std::string_view::npos;
        if (valueAttached) name = name.substr(0, equals);
        if (takesValue(name)) {
            if (!valueAttached) ++i;
            continue;
        }
        if (!valueAttached && isFlag(name)) continue;
        return std::string(argument);
    }
    return std::nullopt;
}

}  // namespace client_app
