#include "server_core/support/display/display_info_manipulate.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace support::display {
namespace {

constexpr const char* kTag = "Server.Display";

enum class SessionType { None, X11, Wayland };

SessionType sessionType() {
    const char* value = std::getenv("XDG_SESSION_TYPE");
    if (!value) return SessionType::None;
    const std::string_view type(value);
    if (type == "x11") return SessionType::X11;
    if (type == "wayland") return SessionType::Wayland;
    return SessionType::None;
}

bool usableName(std::string_view name) {
    return !name.empty() && name.find('\0') == std::string_view::npos && utils::string::isValidUtf8(name);
}

// Copies Mutter's names and scales onto the X11 records of the same connector.
void mergeMutterIdentity(std::vector<shared::streaming::ScreenSource>& screens) {
    std::vector<shared::streaming::ScreenSource> mutter;
    if (!detail::getMutterScreenList(mutter) || mutter.empty()) return;
    for (auto& screen : screens) {
        const auto match = std::find_if(mutter.begin(), mutter.end(), [&](const auto& other) {
            return other.identity.name == screen.identity.name;
        });
        if (match != mutter.end()) screen.identity = match->identity;
    }
}

}  // namespace

void getScreenList(std::vector<shared::streaming::ScreenSource>& screens) {
    screens.clear();
    const SessionType type = sessionType();
    std::vector<shared::streaming::ScreenSource> listed;
    bool succeeded = false;
    if (type == SessionType::Wayland) succeeded = detail::getMutterScreenList(listed);
    if (type == SessionType::X11) succeeded = detail::getX11ScreenList(listed);
    if (!succeeded || listed.empty()) {
        // The diagnostic walks /sys: first time and every 100th per thread.
        static thread_local std::uint32_t diagnostics = 0;
        if (utils::isLogEnabled(utils::kLogWarn) && diagnostics++ % 100 == 0) scanDrmConnectors();
        if (!succeeded) {
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
                << "display_scan result=failed backend=" << (type == SessionType::Wayland ? "wayland" : "x11");
            return;
        }
    }
    if (type == SessionType::X11) mergeMutterIdentity(listed);
    for (auto& screen : listed) normalizeScreenSource(screen);
    screens = std::move(listed);
    if (type == SessionType::Wayland) {
        ORVO_LOG_INFO(kTag) << "display_scan result=success count=" << screens.size();
    }
}

void normalizeScreenSource(shared::streaming::ScreenSource& screen) {
    auto& modes = screen.resolutions;
    std::erase_if(modes, [](const auto& mode) { return mode.width < 600 || mode.height < 600; });
    std::stable_sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) {
        return a.width != b.width ? a.width > b.width : a.height > b.height;
    });
    modes.erase(std::unique(modes.begin(), modes.end(),
                            [](const auto& a, const auto& b) {
                                return a.left == b.left && a.top == b.top && a.width == b.width &&
                                       a.height == b.height;
                            }),
                modes.end());
    ORVO_LOG_INFO(kTag) << "display_scan screen_id=" << screen.id << " width=" << screen.current.width
                        << " height=" << screen.current.height << " fps=" << screen.fps
                        << " resolution_count=" << modes.size() << " primary=" << (screen.isPrimary ? 1 : 0)
                        << " virtual_display=" << (screen.isVirtual ? 1 : 0);
}

void scanDrmConnectors() {
    std::error_code error;
    int connected = 0, disconnected = 0, unknown = 0, readErrors = 0;
    std::filesystem::directory_iterator it("/sys/class/drm", error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 4 || name.rfind("card", 0) != 0 || name.find('-') == std::string::npos) continue;
        std::ifstream status(it->path() / "status");
        std::string word;
        if (!(status >> word)) {
            ++readErrors;
        } else if (word == "connected") {
            ++connected;
        } else if (word == "disconnected") {
            ++disconnected;
        } else {
            ++unknown;
        }
    }
    const bool good = !error && readErrors == 0;
    const int total = connected + disconnected + unknown + readErrors;
    const char* result = !good ? "failed" : (total > 0 ? "success" : "unavailable");
    const char* reason = error ? "directory_scan_failed"
                               : (readErrors ? "status_read_failed" : (total == 0 ? "no_connectors" : "none"));
    const char* hasConnected = connected > 0 ? "yes" : (!good || total == 0 || unknown > 0 ? "unknown" : "no");
    const std::error_code shown = error ? error : std::error_code(0, std::system_category());
    ORVO_LOG_WARN(kTag) << "drm_connector_scan result=" << result << " reason=" << reason
                        << " scope=machine has_connected_output=" << hasConnected
                        << " connected_count=" << connected << " disconnected_count=" << disconnected
                        << " unknown_count=" << unknown << " read_error_count=" << readErrors
                        << " code_domain=" << shown.category().name() << " code=" << shown.value();
}

bool isResolutionSupported(int width, int height, const shared::streaming::ScreenSource& screen) {
    return std::any_of(screen.resolutions.begin(), screen.resolutions.end(), [&](const auto& mode) {
        const bool pixels = mode.pixelWidth > 0 && mode.pixelHeight > 0;
        return (pixels ? mode.pixelWidth : mode.width) == width && (pixels ? mode.pixelHeight : mode.height) == height;
    });
}

bool isResolutionSupported(int width, int height, int screenId) {
    std::vector<shared::streaming::ScreenSource> screens;
    getScreenList(screens);
    const auto it = std::find_if(screens.begin(), screens.end(), [&](const auto& screen) {
        return screenId == -1 ? screen.isPrimary : screen.id == screenId;
    });
    return it != screens.end() && isResolutionSupported(width, height, *it);
}

bool setDisplayResolution(std::string_view name, int width, int height) {
    if (!usableName(name) || width <= 0 || height <= 0) return false;
    switch (sessionType()) {
        case SessionType::X11: return detail::setX11MonitorResolution(name, width, height);
        case SessionType::Wayland: return detail::setMutterMonitorResolution(name, width, height);
        case SessionType::None: return false;
    }
    return false;
}

bool setDisplayDpiScale(std::string_view name, int dpi) {
    if (!usableName(name) || (dpi <= 0 && dpi != -1)) return false;
    return detail::setMutterDpiScale(name, dpi);
}

std::vector<DisplaySetting> saveDisplaySettings() {
    switch (sessionType()) {
        case SessionType::Wayland: return detail::saveMutterDisplaySettings();
        case SessionType::X11: {
            std::vector<DisplaySetting> settings = detail::saveMutterDisplaySettings();
            return settings.empty() ? detail::saveX11DisplaySettings() : settings;
        }
        case SessionType::None: return {};
    }
    return {};
}

void restoreDisplaySettings(const std::vector<DisplaySetting>& saved) {
    std::map<const detail::LinuxDisplaySnapshot*, bool> outcomes;
    std::vector<const DisplaySetting*> pending;
    for (const DisplaySetting& entry : saved) {
        if (!entry.snapshot) {
            pending.push_back(&entry);
            continue;
        }
        auto [it, inserted] = outcomes.try_emplace(entry.snapshot.get(), false);
        if (inserted) {
            it->second = entry.snapshot->restore();
            if (!it->second) {
                ORVO_LOG_WARN(kTag) << "display_native_restore result=failed";
            }
        }
        if (!it->second) pending.push_back(&entry);
    }
    if (pending.empty()) return;
    const std::vector<DisplaySetting> current = saveDisplaySettings();
    for (const DisplaySetting* entry : pending) {
        const auto now = std::find_if(current.begin(), current.end(),
                                      [&](const DisplaySetting& setting) { return setting.name == entry->name; });
        if (now == current.end()) {
            ORVO_LOG_WARN(kTag) << "display_settings_restore result=skipped reason=monitor_not_found connector="
                                << entry->name;
            continue;
        }
        bool resized = false;
        if (now->width != entry->width || now->height != entry->height) {
            ORVO_LOG_INFO(kTag) << "display_resolution_restore result=started width=" << entry->width
                                << " height=" << entry->height;
            resized = setDisplayResolution(entry->name, entry->width, entry->height);
            if (!resized) {
                ORVO_LOG_ERROR(kTag) << "display_resolution_restore result=failed";
            }
        }
        if (entry->dpi <= 0 || (!resized && now->dpi == entry->dpi)) continue;
        if (!usableName(entry->name) || !detail::setMutterDpiScale(entry->name, entry->dpi)) {
            ORVO_LOG_WARN(kTag) << "display_dpi_restore result=failed connector=" << entry->name;
        }
    }
}

}  // namespace support::display
