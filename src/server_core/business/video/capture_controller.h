#pragma once

// Which screen each of the controller's video tracks captures, the capture
// mode, the tracks stopped by a capture failure or a display change (kept
// for recovery with the connection handle of the time), the tracks the
// controller asked for, and the rectangle of the screen of track 0. Starts
// and stops the engine's capture of one track.
//
// Threading: main loop only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "server_core/business/video/settings/video_capture_settings.h"
#include "shared/streaming/screen_source.h"

namespace foundation {
class IControlledConnection;
class IStreamingServices;
}  // namespace foundation

namespace host {

enum class CaptureMode : std::int32_t { None = -1, Desktop = 0, Window = 1, PoBo = 2, Hook = 3 };

struct DesktopConfig {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t screenId = -1;
};
struct PoBoConfig {};
struct HookConfig {};
struct NoneConfig {};
using CaptureConfigVariant = std::variant<DesktopConfig, PoBoConfig, HookConfig, NoneConfig>;

// The engine's answer when the capture already runs with these parameters.
inline constexpr int kCaptureResultUnchanged = -100;

// A track carries one screen, and a controller keeps at most this many
// screens of a session, so no controller has reason to ask for more tracks.
inline constexpr std::size_t kMaxRequestedTracks = 64;

class CaptureController {
public:
    struct ScreenRect {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t pixelWidth = 0;
        std::int32_t pixelHeight = 0;
    };

    CaptureController(foundation::IStreamingServices& streaming, foundation::IControlledConnection& connection);

    CaptureMode mode() const { return mode_; }
    // Throws std::bad_variant_access when desktop mode comes without a DesktopConfig.
    void setMode(CaptureMode mode, const CaptureConfigVariant& config);
    const DesktopConfig& desktop() const { return desktop_; }
    void setDesktopScreen(std::int32_t screenId) { desktop_.screenId = screenId; }
    const ScreenRect& currentRect() const { return current_rect_; }
    const std::map<std::int32_t, std::int32_t>& tracks() const { return tracks_; }
    const std::map<std::int32_t, std::uint32_t>& stoppedTracks() const { return stopped_tracks_; }
    const std::vector<std::int32_t>& requestedTracks() const { return requested_tracks_; }

    std::int32_t screenOfTrack(std::int32_t track) const;
    std::int32_t trackOfScreen(std::int32_t screen) const;
    bool isTrackAssigned(std::int32_t track) const { return tracks_.contains(track); }
    bool isScreenAssigned(std::int32_t screen) const { return trackOfScreen(screen) != -1; }
    std::int32_t pickScreen(std::int32_t screen, const std::vector<shared::streaming::ScreenSource>& screens) const;
    // 0 assigned; 1 track already assigned; 2 no free screen; 3 screen taken.
    int assign(std::int32_t track, std::int32_t screen, const std::vector<shared::streaming::ScreenSource>& screens);
    void setTrackScreen(std::int32_t track, std::int32_t screen);
    bool releaseScreen(std::int32_t screen);
    bool setCurrentScreen(const shared::streaming::ScreenSource* screen);

    // True for the engine results 0 and kCaptureResultUnchanged.
    bool startCapture(std::int32_t sourceId, bool flag, VideoCaptureParams& params, int* result);
    bool stopTrack(std::int32_t track);
    void suspendTrack(std::int32_t track);
    bool stopScreen(std::int32_t screen);
    std::map<std::int32_t, std::int32_t> stopAll();
    std::map<std::int32_t, std::int32_t> resumableTracks() const;
    // False, and nothing kept, for a new track once kMaxRequestedTracks are
    // kept. The list stays in the order asked: the first requested track
    // without a screen carries the next screen opened.
    bool addRequestedTrack(std::int32_t track);
    bool supportsMultiScreen() const { return requested_tracks_.size() >= 2; }
    void reset();
    void clear();

private:
    foundation::IStreamingServices& streaming_;
    foundation::IControlledConnection& connection_;
    std::map<std::int32_t, std::int32_t> tracks_;
    std::map<std::int32_t, std::uint32_t> stopped_tracks_;
    std::vector<std::int32_t> requested_tracks_;     // in the order asked
    std::unordered_set<std::int32_t> requested_set_;  // the same tracks, for lookups
    CaptureMode mode_ = CaptureMode::None;
    DesktopConfig desktop_;
    ScreenRect current_rect_;
};

}  // namespace host
