#pragma once

// The session's record of the remote machine's screens and of the video
// settings the controller chose. It labels each screen ("Monitor 1 (HDMI-1)",
// "Virtual screen 2"), carries a screen's opened flag across reports, and
// keeps the close times that give a closed screen a grace period before its
// capture is stopped or must be restarted. From these it builds the render
// configuration of one screen.
//
// Threading: no lock. Built on the GUI thread (the UI texts answer only
// there) and used there by the presenter and the session submodels; only
// the one-time video-mode query is guarded against concurrent first calls.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client_core/video/model/video_render_config.h"
#include "shared/streaming/screen_source.h"

namespace client_core::video {

// The texts the user interface gives the labels.
struct ScreenLabelTexts {
    std::wstring superScreen;
    std::wstring virtualScreenWord;
    std::wstring monitorWord;
    std::wstring monitorLabelFormat;  // "%d" the number, then "%ls" the reported name
};

class VideoScreenState {
public:
    using ScreenCallback = std::function<void(int)>;
    using VideoModeProvider = std::function<int()>;
    using Clock = std::function<int64_t()>;  // whole seconds since the epoch

    // Reads the UI texts through the client core (kinds 3 to 6).
    VideoScreenState(std::wstring cloudVirtualLabel, int connectionKind, std::string deviceId,
                     ScreenCallback restartCapture, ScreenCallback stopVideoRender,
                     VideoModeProvider videoModeProvider);
    // With the texts given (tests, and callers off the GUI thread).
    VideoScreenState(ScreenLabelTexts texts, std::wstring cloudVirtualLabel, int connectionKind, std::string deviceId,
                     ScreenCallback restartCapture, ScreenCallback stopVideoRender,
                     VideoModeProvider videoModeProvider);
    VideoScreenState(const VideoScreenState&) = delete;
    VideoScreenState& operator=(const VideoScreenState&) = delete;

    const std::string& deviceId() const { return device_id_; }
    void setClockForTesting(Clock clock) { clock_ = std::move(clock); }

    // Screen list.
    void mergeScreenState(const std::vector<shared::streaming::ScreenSource>& report);
    std::vector<shared::streaming::ScreenSource> screenSources() const { return screen_sources_; }
    void clearScreens();
    std::vector<int> openedScreenIds() const;
    std::pair<int, int> currentSize(int id) const;
    std::pair<int, int> currentPixelSize(int id) const;
    shared::streaming::ScreenSource::Rect currentResolution(int id) const;
    shared::streaming::ScreenSource::Rect initialResolution(int id) const;
    std::vector<shared::streaming::ScreenSource::Rect> screenModes(int id) const;
    shared::streaming::ScreenIdentity screenIdentity(int id) const;
    std::wstring screenLabel(int id) const;
    bool isScreenOpened(int id) const;
    bool isVirtualScreen(int id) const;
    bool isSuperScreen(int id) const;
    bool isBuiltinScreen(int id) const;
    void requestCaptureRestart(int id, bool opened);
    void collectInactiveScreens(std::vector<int>& out);
    void resetScreenInfos();
    void addPendingRemoveScreen(int id) { pending_remove_screens_.insert(id); }
    void removePendingRemoveScreen(int id) { pending_remove_screens_.erase(id); }
    bool isPendingRemoveScreen(int id) const { return pending_remove_screens_.count(id) != 0; }
    void clearAllPendingRemoveScreens();

    // Settings.
    int videoMode();
    void setVideoMode(int mode) { video_mode_ = mode; }
    void setCurrentVideoQualityBitrate(int quality, int bitrate);
    void setCurrentVideoQuality(int quality, int autoQuality);
    int currentVideoQuality(int* autoQuality) const;
    int customBitrate() const { return custom_bitrate_; }
    void setFrameRate(int rate) { frame_rate_ = rate; }
    int frameRate() const { return frame_rate_; }
    void setFrameRateCount(int count) { frame_rate_count_ = count; }
    int frameRateCount() const { return frame_rate_count_; }
    void setCursorCapture(bool enabled) { cursor_capture_ = enabled; }
    void setTrueColor(bool enabled);
    bool trueColorEnabled() const { return true_color_; }
    void setHdr(bool enabled);
    bool hdrEnabled() const { return hdr_; }
    void setDecodeLimits(int codec, int maxWidth, int maxHeight);
    // Quality 1 (fast) is rewritten for good to custom at 1,000,000 bit/s.
    VideoRenderConfig renderConfig(int id, bool withDpi);

private:
    static constexpr size_t kNoScreen = static_cast<size_t>(-1);
    // Index of the first screen with the id, or kNoScreen.
    size_t indexOf(int id) const;
    const shared::streaming::ScreenSource* find(int id) const;
    int64_t now() const;

    std::vector<shared::streaming::ScreenSource> screen_sources_;
    std::vector<bool> opened_;  // per entry of screen_sources_: the controller has its capture open
    ScreenCallback restart_capture_;
    ScreenCallback stop_video_render_;
    VideoModeProvider video_mode_provider_;
    std::string device_id_;
    ScreenLabelTexts texts_;
    std::wstring cloud_virtual_label_;
    int video_mode_ = 1;
    int quality_ = 4;
    int auto_quality_ = 0;
    int frame_rate_ = 60;
    int frame_rate_count_ = 0;
    bool cursor_capture_ = false;
    bool true_color_ = false;
    bool hdr_ = false;
    int custom_bitrate_ = 0;
    int decoder_codec_ = 2;
    int decoder_max_width_ = 1920;
    int decoder_max_height_ = 1080;
    std::once_flag video_mode_once_;
    std::map<int, int64_t> screen_close_times_;
    std::set<int> pending_remove_screens_;
    int connection_kind_;
    Clock clock_;
};

// Track index -> screen id: one entry per screen that has a track, or the
// single entry 0 -> singleScreenId without multiple tracks.
std::map<int, int> buildTrackScreenMap(bool multiTrack, const std::vector<shared::streaming::ScreenSource>& screens,
                                       int singleScreenId);

// printf-style wide formatting; empty when the result would pass 64 Mi
// characters.
std::wstring formatWide(const wchar_t* format, ...);

}  // namespace client_core::video
