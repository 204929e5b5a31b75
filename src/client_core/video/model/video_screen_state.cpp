#include "client_core/video/model/video_screen_state.h"

#include <chrono>
#include <cstdarg>
#include <cwchar>
#include <cwctype>
#include <limits>

#include "client_core/main/client_core.h"
#include "client_core/main/ui_delegate.h"
#include "utils/log/log_line.h"
#include "utils/string/string_utils.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.Control";
constexpr size_t kFirstFormatBuffer = 256;
constexpr size_t kLargestFormatBuffer = 67108864;
// A reported screen name is cut to this length before it becomes part of a
// label, so a hostile peer cannot make the formatter grow its buffer.
constexpr size_t kMaxReportedNameLength = 256;
constexpr int64_t kInactiveAfterSeconds = 4;
constexpr int kFastQuality = 1;
constexpr int kCustomQuality = 5;
constexpr int kFastCustomBitrate = 1000000;
constexpr int kSuperScreenConfigId = -2;
constexpr int kCloudConnectionKind = 4;

ScreenLabelTexts readUiTexts() {
    ScreenLabelTexts texts;
    ClientCore* core = ClientCore::instance();
    if (!core) return texts;
    texts.superScreen = utils::string::utf8ToWide(core->uiText(static_cast<int>(UiTextKind::kSuperScreen)));
    texts.virtualScreenWord = utils::string::utf8ToWide(core->uiText(static_cast<int>(UiTextKind::kVirtualScreen)));
    texts.monitorWord = utils::string::utf8ToWide(core->uiText(static_cast<int>(UiTextKind::kDisplay)));
    texts.monitorLabelFormat = utils::string::utf8ToWide(core->uiText(static_cast<int>(UiTextKind::kDisplayNumbered)));
    return texts;
}

// The number written after the word of a kept virtual label ("Virtual
// screen 2" -> 2); none when the label carries no number in int range.
bool keptVirtualNumber(const std::wstring& label, const std::wstring& word, int& number) {
    size_t start = 1;
    if (!word.empty()) {
        const size_t at = label.size() >= word.size() ? label.find(word) : std::wstring::npos;
        if (at == std::wstring::npos) return false;
        start = at + word.size() + 1;
    }
    if (start >= label.size()) return false;
    size_t pos = start;
    while (pos < label.size() && std::iswspace(label[pos])) ++pos;
    int64_t value = 0;
    size_t digits = 0;
    while (pos < label.size() && label[pos] >= L'0' && label[pos] <= L'9') {
        value = value * 10 + (label[pos] - L'0');
        if (value > std::numeric_limits<int>::max()) return false;
        ++pos;
        ++digits;
    }
    if (digits == 0) return false;
    number = static_cast<int>(value);
    return true;
}

}  // namespace

std::wstring formatWide(const wchar_t* format, ...) {
    for (size_t size = kFirstFormatBuffer; size <= kLargestFormatBuffer; size *= 2) {
        std::wstring buffer(size, L'\0');
        va_list args;
        va_start(args, format);
        const int written = std::vswprintf(buffer.data(), size, format, args);
        va_end(args);
        if (written >= 0 && static_cast<size_t>(written) < size) {
            buffer.resize(static_cast<size_t>(written));
            return buffer;
        }
    }
    return {};
}

VideoScreenState::VideoScreenState(std::wstring cloudVirtualLabel, int connectionKind, std::string deviceId,
                                   ScreenCallback restartCapture, ScreenCallback stopVideoRender,
                                   VideoModeProvider videoModeProvider)
    : VideoScreenState(readUiTexts(), std::move(cloudVirtualLabel), connectionKind, std::move(deviceId),
                       std::move(restartCapture), std::move(stopVideoRender), std::move(videoModeProvider)) {}

VideoScreenState::VideoScreenState(ScreenLabelTexts texts, std::wstring cloudVirtualLabel, int connectionKind,
                                   std::string deviceId, ScreenCallback restartCapture, ScreenCallback stopVideoRender,
                                   VideoModeProvider videoModeProvider)
    : restart_capture_(std::move(restartCapture)),
      stop_video_render_(std::move(stopVideoRender)),
      video_mode_provider_(std::move(videoModeProvider)),
      device_id_(std::move(deviceId)),
      texts_(std::move(texts)),
      cloud_virtual_label_(std::move(cloudVirtualLabel)),
      connection_kind_(connectionKind) {}

size_t VideoScreenState::indexOf(int id) const {
    for (size_t i = 0; i < screen_sources_.size(); ++i) {
        if (screen_sources_[i].id == id) return i;
    }
    return kNoScreen;
}

const shared::streaming::ScreenSource* VideoScreenState::find(int id) const {
    const size_t index = indexOf(id);
    return index == kNoScreen ? nullptr : &screen_sources_[index];
}

int64_t VideoScreenState::now() const {
    if (clock_) return clock_();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void VideoScreenState::mergeScreenState(const std::vector<shared::streaming::ScreenSource>& report) {
    std::vector<shared::streaming::ScreenSource> merged = report;
    std::vector<bool> opened(merged.size(), false);
    for (size_t i = 0; i < merged.size(); ++i) {
        auto& screen = merged[i];
        if (screen.identity.displayName.size() > kMaxReportedNameLength) {
            screen.identity.displayName.resize(kMaxReportedNameLength);
        }
        const size_t old = indexOf(screen.id);
        if (old == kNoScreen) continue;
        if (screen_sources_[old].isSuperScreen == screen.isSuperScreen) {
            opened[i] = opened_[old];
        } else {
            ORVO_LOG_INFO(kTag) << "screen_state_merge result=restart_required reason=super_screen_changed";
        }
    }

    // Virtual screens that come again keep their label; their numbers are in use.
    std::map<int, std::wstring> keptLabels;
    std::set<int> numbersInUse;
    for (const auto& screen : merged) {
        const shared::streaming::ScreenSource* old = nullptr;
        for (const auto& candidate : screen_sources_) {
            if (candidate.id == screen.id && candidate.isVirtual) {
                old = &candidate;
                break;
            }
        }
        if (!old) continue;
        const std::wstring& label = old->identity.displayName;
        const std::wstring& word = texts_.virtualScreenWord;
        if (!word.empty() && (label.size() < word.size() || label.find(word) == std::wstring::npos)) continue;
        int number = 0;
        if (keptVirtualNumber(label, word, number)) numbersInUse.insert(number);
        keptLabels.emplace(old->id, label);
    }
    std::vector<int> freeNumbers;
    for (int number = 1; number <= 3; ++number) {
        if (!numbersInUse.count(number)) freeNumbers.push_back(number);
    }
    size_t nextFree = 0;

    screen_sources_ = std::move(merged);
    opened_ = std::move(opened);
    int virtualCounter = 1;
    int monitorCounter = 1;
    for (auto& screen : screen_sources_) {
        std::wstring& label = screen.identity.displayName;
        if (screen.isSuperScreen) {
            label = texts_.superScreen;
        } else if (screen.isVirtual) {
            if (screen.isPrimary && connection_kind_ == kCloudConnectionKind) {
                label = cloud_virtual_label_;
            } else if (keptLabels.empty()) {
                label = formatWide(L"%ls %d", texts_.virtualScreenWord.c_str(), virtualCounter++);
            } else if (auto kept = keptLabels.find(screen.id); kept != keptLabels.end()) {
                label = kept->second;
            } else if (nextFree < freeNumbers.size()) {
                label = formatWide(L"%ls %d", texts_.virtualScreenWord.c_str(), freeNumbers[nextFree++]);
            }
        } else if (label.empty()) {
            label = formatWide(L"%ls %d", texts_.monitorWord.c_str(), monitorCounter++);
        } else {
            label = formatWide(texts_.monitorLabelFormat.c_str(), monitorCounter++, label.c_str());
        }
    }
    ORVO_LOG_INFO(kTag) << "screen_state_sync result=success count=" << report.size();
}

void VideoScreenState::clearScreens() {
    screen_sources_.clear();
    opened_.clear();
    screen_close_times_.clear();
}

std::vector<int> VideoScreenState::openedScreenIds() const {
    std::vector<int> ids;
    for (size_t i = 0; i < screen_sources_.size(); ++i) {
        if (opened_[i]) ids.push_back(screen_sources_[i].id);
    }
    return ids;
}

std::pair<int, int> VideoScreenState::currentSize(int id) const {
    const auto* screen = find(id);
    return screen ? std::pair{screen->current.width, screen->current.height} : std::pair{0, 0};
}

std::pair<int, int> VideoScreenState::currentPixelSize(int id) const {
    const auto* screen = find(id);
    return screen ? std::pair{screen->current.pixelWidth, screen->current.pixelHeight} : std::pair{0, 0};
}

shared::streaming::ScreenSource::Rect VideoScreenState::currentResolution(int id) const {
    const auto* screen = find(id);
    return screen ? screen->current : shared::streaming::ScreenSource::Rect{};
}

shared::streaming::ScreenSource::Rect VideoScreenState::initialResolution(int id) const {
    const auto* screen = find(id);
    return screen ? screen->initial : shared::streaming::ScreenSource::Rect{};
}

std::vector<shared::streaming::ScreenSource::Rect> VideoScreenState::screenModes(int id) const {
    const auto* screen = find(id);
    return screen ? screen->resolutions : std::vector<shared::streaming::ScreenSource::Rect>{};
}

shared::streaming::ScreenIdentity VideoScreenState::screenIdentity(int id) const {
    const auto* screen = find(id);
    return screen ? screen->identity : shared::streaming::ScreenIdentity{};
}

std::wstring VideoScreenState::screenLabel(int id) const {
    const auto* screen = find(id);
    return screen ? screen->identity.displayName : std::wstring{};
}

bool VideoScreenState::isScreenOpened(int id) const {
    const size_t index = indexOf(id);
    return index != kNoScreen && opened_[index];
}

bool VideoScreenState::isVirtualScreen(int id) const {
    const auto* screen = find(id);
    return screen && screen->isVirtual;
}

bool VideoScreenState::isSuperScreen(int id) const {
    const auto* screen = find(id);
    return screen && screen->isSuperScreen;
}

bool VideoScreenState::isBuiltinScreen(int id) const {
    const auto* screen = find(id);
    return !screen || screen->isBuiltin;
}

void VideoScreenState::requestCaptureRestart(int id, bool opened) {
    const size_t index = indexOf(id);
    if (index == kNoScreen) return;
    const bool wasOpened = opened_[index];
    if (opened && !wasOpened) {
        auto closed = screen_close_times_.find(id);
        const bool captureHeld = closed != screen_close_times_.end() && closed->second != 0;
        if (restart_capture_ && !captureHeld) {
            ORVO_LOG_INFO(kTag) << "screen_capture_restart result=requested";
            restart_capture_(id);
        }
    }
    // A second close of a closed screen keeps the close time it has: clearing
    // it would keep the screen's capture running on the peer for good.
    int64_t& closedAt = screen_close_times_[id];
    if (opened) {
        closedAt = 0;
    } else if (wasOpened) {
        closedAt = now();
    }
    opened_[index] = opened;
}

void VideoScreenState::collectInactiveScreens(std::vector<int>& out) {
    out.clear();
    const int64_t current = now();
    for (auto& [id, closedAt] : screen_close_times_) {
        if (closedAt != 0 && current - closedAt > kInactiveAfterSeconds) {
            closedAt = 0;
            out.push_back(id);
        }
    }
    if (!out.empty()) ORVO_LOG_INFO(kTag) << "inactive_screen_timeout count=" << out.size();
}

void VideoScreenState::resetScreenInfos() {
    ORVO_LOG_INFO(kTag) << "resetScreenInfos";
    if (!stop_video_render_) {
        ORVO_LOG_INFO(kTag) << "stop_video_render is empty";
        return;
    }
    for (size_t i = 0; i < screen_sources_.size(); ++i) {
        const int id = screen_sources_[i].id;
        if (opened_[i]) stop_video_render_(id);
        opened_[i] = false;
        screen_close_times_[id] = 0;
    }
    if (!pending_remove_screens_.empty()) {
        ORVO_LOG_INFO(kTag) << "resetScreenInfos clear pending removed screens size:" << pending_remove_screens_.size();
        pending_remove_screens_.clear();
    }
}

void VideoScreenState::clearAllPendingRemoveScreens() {
    if (pending_remove_screens_.empty()) return;
    ORVO_LOG_INFO(kTag) << "clearAllPendingRemoveScreens size:" << pending_remove_screens_.size();
    pending_remove_screens_.clear();
}

int VideoScreenState::videoMode() {
    std::call_once(video_mode_once_, [this] {
        if (video_mode_provider_) video_mode_ = video_mode_provider_();
    });
    return video_mode_;
}

void VideoScreenState::setCurrentVideoQualityBitrate(int quality, int bitrate) {
    ORVO_LOG_INFO(kTag) << "setCurrentVideoQualityBitrate quality:" << quality << " bitrate:" << bitrate;
    quality_ = quality;
    if (quality == kCustomQuality) custom_bitrate_ = bitrate;
}

void VideoScreenState::setCurrentVideoQuality(int quality, int autoQuality) {
    ORVO_LOG_INFO(kTag) << "setCurrentVideoQuality quality:" << quality << " autoVideoQuality:" << autoQuality;
    quality_ = quality;
    if (autoQuality != -1) auto_quality_ = autoQuality;
}

int VideoScreenState::currentVideoQuality(int* autoQuality) const {
    if (autoQuality) *autoQuality = auto_quality_;
    return quality_;
}

void VideoScreenState::setTrueColor(bool enabled) {
    ORVO_LOG_INFO(kTag) << "open:" << (enabled ? 1 : 0);
    true_color_ = enabled;
}

void VideoScreenState::setHdr(bool enabled) {
    ORVO_LOG_INFO(kTag) << "open:" << (enabled ? 1 : 0);
    hdr_ = enabled;
}

void VideoScreenState::setDecodeLimits(int codec, int maxWidth, int maxHeight) {
    ORVO_LOG_INFO(kTag) << "codec:" << codec << " max_width:" << maxWidth << " max_height:" << maxHeight;
    decoder_codec_ = codec;
    decoder_max_width_ = maxWidth;
    decoder_max_height_ = maxHeight;
}

VideoRenderConfig VideoScreenState::renderConfig(int id, bool withDpi) {
    if (quality_ == kFastQuality) {
        quality_ = kCustomQuality;
        custom_bitrate_ = kFastCustomBitrate;
    }
    VideoRenderConfig config;
    config.screenId = id;
    config.frameRate = frame_rate_;
    config.frameRateCount = frame_rate_count_;
    config.quality = quality_;
    config.autoQuality = auto_quality_;
    config.cursorCapture = cursor_capture_;
    config.chromaFormat = true_color_ ? 3 : 1;
    config.hdr = hdr_;
    config.maxCustomBitrate = quality_ == kCustomQuality ? custom_bitrate_ : 0;
    config.resolutionType = 1;
    config.maxScaleWidth = decoder_max_width_;
    config.maxScaleHeight = decoder_max_height_;
    config.codec = decoder_codec_;
    if (id == kSuperScreenConfigId) {
        config.width = -1;
        config.height = -1;
        return config;
    }
    if (const auto* screen = find(id)) {
        config.width = screen->current.width;
        config.height = screen->current.height;
        config.pixelWidth = screen->current.pixelWidth;
        config.pixelHeight = screen->current.pixelHeight;
    }
    if (withDpi) config.dpiScale = screenIdentity(id).currentDpi;
    return config;
}

std::map<int, int> buildTrackScreenMap(bool multiTrack, const std::vector<shared::streaming::ScreenSource>& screens,
                                       int singleScreenId) {
    std::map<int, int> map;
    if (!multiTrack) {
        map[0] = singleScreenId;
        return map;
    }
    for (const auto& screen : screens) {
        if (screen.videoTrackIndex != -1) map[screen.videoTrackIndex] = screen.id;
    }
    return map;
}

}  // namespace client_core::video
