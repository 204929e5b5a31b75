/*
 * Stores a resolution type, a size and a scale under a device id and a screen's UTF-8 name, and
 * puts stored values onto displays. ResolutionConfigHelper filters on the way in and out: a save
 * passes only if the screen offers the size, and a read swaps a follow-local type that no longer
 * fits for follow-remote. ResolutionApplyHelper works on the displays themselves, either replaying
 * what was stored for a device or setting one requested size and then storing it. Both go through
 * the support::display functions, so what one saves the other can read.
 */
#include "server_core/business/video/display/resolution/resolution_config_helper.h"

#include <string>

#include "server_core/support/display/display_info_manipulate.h"
#include "server_core/support/display/screen_config.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace host {
namespace {

constexpr const char* kTag = "Server.Display";
constexpr std::int32_t kFollowLocal = 2;
// Also the fallback of this code: reads start from it, and saveResolution turns types 0 and 1 into
// it.
constexpr std::int32_t kFollowRemote = 3;
constexpr std::int32_t kChosen = 4;

// The name, not the screen id, is the key in the store. applySavedScreenConfig looks up by the
// display's own name, so it finds an entry only where both names are equal.
std::string nameOf(const shared::streaming::ScreenSource& screen) {
    return utils::string::wideToUtf8(screen.identity.name);
}

// Shared by saveResolution and applyConfiguredSize so that both accept the same sizes. It is not a
// check for positive sides: if a mode with a zero side is listed, such a size can pass.
bool offersMode(const shared::streaming::ScreenSource& screen, std::int32_t width, std::int32_t height) {
    return support::display::isResolutionSupported(width, height, screen);
}

}  // namespace

// Returns only the type; the stored size is read along with it and dropped. The fallback from
// follow-local changes the returned value, not the store, so the saved choice takes effect again
// once the screen offers the local size.
std::int32_t ResolutionConfigHelper::readResolutionType(std::string_view deviceId,
                                                        const shared::streaming::ScreenSource& screen,
                                                        const ResolutionRoute& route, std::int32_t localWidth,
                                                        std::int32_t localHeight) const {
    ORVO_LOG_INFO(kTag) << "route read super_screen:" << route.superScreen
                        << " default_virtual_display:" << route.defaultVirtualDisplay
                        << " second_screen:" << route.secondScreen << " privacy_screen:" << route.privacyScreen;
    // Stands when the store has nothing for this device and screen, so an unknown device gets type
    // 3.
    std::int32_t type = kFollowRemote;
    std::int32_t width = 0;
    std::int32_t height = 0;
    support::display::readScreenResolutionConfig(deviceId, nameOf(screen), type, width, height);
    ORVO_LOG_INFO(kTag) << "screen_id:" << screen.id << " width:" << screen.current.width
                        << " height:" << screen.current.height << " local_width:" << localWidth
                        << " local_height:" << localHeight << " resolution_type:" << type;
    // Only follow-local depends on the controller's own screen. Type 4 is returned as stored even
    // if the local size matches no mode.
    if (type == kFollowLocal) {
        bool found = false;
        for (const auto& mode : screen.resolutions) {
            // The pixel size counts only when both sides are known. A mode of 800x600 with
            // pixelWidth 640 and no pixelHeight is compared as 800x600, not as 640x0.
            const bool pixels = mode.pixelWidth > 0 && mode.pixelHeight > 0;
            const std::int32_t w = pixels ? mode.pixelWidth : mode.width;
            const std::int32_t h = pixels ? mode.pixelHeight : mode.height;
            // The second half accepts a turned local screen: 1080x1920 matches a 1920x1080 mode.
            // Both sides must match the same mode, so 1920x1920 does not.
            if ((w == localWidth && h == localHeight) || (w == localHeight && h == localWidth)) {
                found = true;
                break;
            }
        }
        if (!found) type = kFollowRemote;
    }
    ORVO_LOG_INFO(kTag) << "resolution_type:" << type;
    return type;
}

// Nothing is stored unless the device id is non-empty and the size passes the check for its type;
// the caller learns of a refusal only through the log.
void ResolutionConfigHelper::saveResolution(std::string_view deviceId, const shared::streaming::ScreenSource& screen,
                                            const ResolutionRoute& route, std::int32_t resolutionType,
                                            std::int32_t width, std::int32_t height) const {
    ORVO_LOG_INFO(kTag) << "resolution_config screen_id:" << screen.id << " super_screen:" << route.superScreen
                        << " default_virtual_display:" << route.defaultVirtualDisplay
                        << " second_screen:" << route.secondScreen << " privacy_screen:" << route.privacyScreen
                        << " resolution_type:" << resolutionType << " width:" << width << " height:" << height;
    bool valid = false;
    // Types 0 and 1 are folded into 3 before the save, so no entry written here carries them.
    if (resolutionType == 0 || resolutionType == 1) {
        resolutionType = kFollowRemote;
        valid = offersMode(screen, width, height);
    } else if (resolutionType == kFollowLocal || resolutionType == kChosen) {
        // The positive check comes on top of the mode list because a listed mode may have a zero
        // side: 0x1080 with type 4 is refused even when offered. Other types, 5 for example, rely
        // on the list alone and keep their number.
        valid = width > 0 && height > 0 && offersMode(screen, width, height);
    } else {
        valid = offersMode(screen, width, height);
    }
    ORVO_LOG_INFO(kTag) << "valid:" << valid;
    if (deviceId.empty() || !valid) return;
    ORVO_LOG_INFO(kTag) << "route save super_screen:" << route.superScreen
                        << " default_virtual_display:" << route.defaultVirtualDisplay
                        << " second_screen:" << route.secondScreen << " privacy_screen:" << route.privacyScreen
                        << " resolution_type:" << resolutionType << " width:" << width << " height:" << height;
    support::display::saveScreenResolutionConfig(deviceId, nameOf(screen), resolutionType, width, height);
}

std::int32_t ResolutionConfigHelper::readDpi(std::string_view deviceId, const shared::streaming::ScreenSource& screen,
                                             const ResolutionRoute& route, std::int32_t width,
                                             std::int32_t height) const {
    ORVO_LOG_INFO(kTag) << "route read dpi super_screen:" << route.superScreen
                        << " default_virtual_display:" << route.defaultVirtualDisplay
                        << " privacy_screen:" << route.privacyScreen << " width:" << width << " height:" << height;
    // Decided before the store is asked, so an entry filed under a zero side, such as 0x1080, is
    // never returned.
    if (width <= 0 || height <= 0) return 0;
    return support::display::readScreenDpiConfig(deviceId, nameOf(screen), width, height, 0);
}

// The scale is filed under the size, so 125 for 1920x1080 and 150 for 1280x720 coexist. The mode
// list is not consulted here.
void ResolutionConfigHelper::saveDpi(std::string_view deviceId, const shared::streaming::ScreenSource& screen,
                                     const ResolutionRoute& route, std::int32_t width, std::int32_t height,
                                     std::int32_t dpi) const {
    ORVO_LOG_INFO(kTag) << "route save dpi super_screen:" << route.superScreen
                        << " default_virtual_display:" << route.defaultVirtualDisplay
                        << " second_screen:" << route.secondScreen << " privacy_screen:" << route.privacyScreen
                        << " width:" << width << " height:" << height << " dpi:" << dpi;
    support::display::saveScreenDpiConfig(deviceId, nameOf(screen), width, height, dpi);
}

void ResolutionConfigHelper::logRoute(const shared::streaming::ScreenSource& screen, const ResolutionRoute& route,
                                      std::int32_t resolutionType) const {
    ORVO_LOG_INFO(kTag) << "resolution_config screen_id:" << screen.id << " super_screen:" << route.superScreen
                        << " default_virtual_display:" << route.defaultVirtualDisplay
                        << " second_screen:" << route.secondScreen << " privacy_screen:" << route.privacyScreen
                        << " resolution_type:" << resolutionType;
}

// Sets the size first and the scale second, because the scale is looked up by the size the display
// ends up with.
void ResolutionApplyHelper::applySavedScreenConfig(std::string_view deviceId) const {
    for (const support::display::DisplaySetting& display : support::display::saveDisplaySettings()) {
        if (display.name.empty()) continue;
        // Needed by the read call but not used afterwards: a saved size is applied whatever its
        // type.
        std::int32_t type = kFollowRemote;
        std::int32_t savedWidth = 0;
        std::int32_t savedHeight = 0;
        support::display::readScreenResolutionConfig(deviceId, display.name, type, savedWidth, savedHeight);
        // Start from the display's listed size, so that a missing or refused saved size still
        // leads to the scale stored for that size.
        std::int32_t width = display.width;
        std::int32_t height = display.height;
        // Zero sides mean no size was saved, and the display is then not touched. With 1280x720
        // saved, the scale lookup moves to 1280x720 only if setting it succeeds.
        if (savedWidth > 0 && savedHeight > 0 &&
            support::display::setDisplayResolution(display.name, savedWidth, savedHeight)) {
            width = savedWidth;
            height = savedHeight;
        }
        const int dpi = support::display::readScreenDpiConfig(deviceId, display.name, width, height, 0);
        // Zero means no stored scale, and the display keeps the one it has.
        if (dpi != 0) support::display::setDisplayDpiScale(display.name, dpi);
    }
}

// False has two meanings: the size was passed on to the display and saved, or no usable size was
// given. The out parameters are written only when true is returned.
bool ResolutionApplyHelper::applyConfiguredSize(std::string_view deviceId,
                                                const shared::streaming::ScreenSource& screen, std::int32_t width,
                                                std::int32_t height, std::int32_t localWidth,
                                                std::int32_t localHeight, std::int32_t& outWidth,
                                                std::int32_t& outHeight) const {
    // One zero side discards both: 0x1080 with a local 1280x720 becomes 1280x720, not 1280x1080. A
    // negative side does not count as unset and ends at the next check.
    if (width == 0 || height == 0) {
        width = localWidth;
        height = localHeight;
    }
    if (width <= 0 || height <= 0) return false;
    if (!offersMode(screen, width, height)) {
        outWidth = width;
        outHeight = height;
        return true;
    }
    const std::string name = nameOf(screen);
    support::display::setDisplayResolution(name, width, height);
    // Stored as follow-remote in every case, also when the size came from the local screen.
    support::display::saveScreenResolutionConfig(deviceId, name, kFollowRemote, width, height);
    return false;
}

}  // namespace host
