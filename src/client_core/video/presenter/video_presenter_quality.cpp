// The presenter's quality, true colour, HDR and frame-rate changes.

#include <algorithm>
#include <functional>
#include <limits>

#include "client_core/config/user_device_preference_store.h"
#include "client_core/main/client_core.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_report_adapter.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"
#include "utils/string/string_utils.h"
#include "utils/string/version.h"

namespace {

constexpr const char* kTag = "Client.Video";
constexpr int32_t kChroma420 = 1;
constexpr int32_t kChroma444 = 3;
constexpr int32_t kAutoLevel = 4;
constexpr int32_t kCustomLevel = 5;
constexpr int32_t kCaptureTrueColor = 3;
constexpr int32_t kCaptureCustomBitrate = 4;
constexpr int32_t kCaptureHdr = 6;

// UI texts of the client's text table.
enum TextKind : int32_t {
    kLowCost = 7,
    kClear = 8,
    kHighDefinition = 9,
    kOriginal = 10,
    kAuto = 11,
    kHostNoHdr = 12,
    kHostNoTrueColor = 13,
    kClientNoHdr = 14,
    kClientNoTrueColor = 15,
    kHdrDisabled = 16,
    kHdrEnabled = 17,
    kLimitedTrueColorQuality = 18,
    kLimitedHdr = 19,
    kLimitedHdrTrueColor = 20,
    kLimitedMaxQuality = 21,
    kLimitedTrueColor = 22,
    kLimitedHdrQuality = 23,
    kLimitedQuality = 24,
};

std::wstring uiText(int32_t kind) {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core ? utils::string::utf8ToWide(core->uiText(kind)) : std::wstring();
}

std::wstring displayName(int32_t streamQuality, const std::function<std::wstring(int32_t)>& text) {
    switch (streamQuality) {
        case 1:
            return text(kLowCost);
        case 2:
            return text(kClear);
        case 3:
            return text(kHighDefinition);
        case 4:
            return text(kOriginal);
        default: {
            std::wstring name = text(kAuto);
            const size_t at = name.find(L"%1");
            if (at != std::wstring::npos) name.replace(at, 2, text(kLowCost));
            return name;
        }
    }
}

bool found(const shared::streaming::StreamCandidate& c) { return c.result == 0; }

bool reaches(const shared::streaming::StreamCandidate& c, int32_t streamQuality) {
    return found(c) && (c.quality >= streamQuality || streamQuality == 0 || streamQuality == kCustomLevel);
}

}  // namespace

int32_t VideoPresenter::toStreamQuality(int32_t level) {
    static constexpr int32_t kStream[] = {2, 1, 3, 4, 0, 5};
    ORVO_LOG_INFO(kTag) << "quality:" << level;
    return level >= 0 && level <= 5 ? kStream[level] : 0;
}

int32_t VideoPresenter::toQualityLevel(int32_t streamQuality) {
    static constexpr int32_t kLevel[] = {4, 1, 0, 2, 3, 5};
    return streamQuality >= 0 && streamQuality <= 5 ? kLevel[streamQuality] : 4;
}

std::wstring VideoPresenter::qualityDisplayName(int32_t streamQuality) {
    if (!client_core::ClientCore::instance()) return {};
    return displayName(streamQuality, uiText);
}

std::wstring VideoPresenter::text(int32_t kind) const { return ui_text_ ? ui_text_(kind) : uiText(kind); }

void VideoPresenter::showFailure(int32_t textKind) {
    const std::wstring message = text(textKind);
    for (auto* window : windows_) {
        if (window) window->showFailureMessage(-1, message);
    }
}

void VideoPresenter::showFailureWithQuality(int32_t textKind, int32_t streamQuality) {
    const std::wstring message = text(textKind);
    const std::wstring quality = displayName(streamQuality, [this](int32_t kind) { return text(kind); });
    for (auto* window : windows_) {
        if (window) window->showFailureMessageWithArgument(-1, message, quality);
    }
}

int32_t VideoPresenter::customBitrateBps(int32_t mbps) {
    // The stored value is whatever the settings file holds: one far below
    // zero must not wrap into a huge positive bitrate.
    const int64_t bps = static_cast<int64_t>(client_core::config::snapCustomBitrate(mbps)) * 1000000;
    return static_cast<int32_t>(
        std::clamp<int64_t>(bps, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void VideoPresenter::sendScreenRenderConfig(int32_t screen) {
    if (!model_ || !screen_) return;
    int64_t requestId = 0;
    model_->updateVideoRenderConfig(screen, screen_->renderConfig(screen, true), requestId);
}

void VideoPresenter::applyNegotiationData() {
    if (!model_ || !screen_) return;
    const bool has = model_->hasStreamCapability();
    ORVO_LOG_INFO(kTag) << "get_negotiation_data:" << has;
    if (!has) return;
    const client_core::config::DeviceVideoSettings stored = model_->videoPreferences();
    int32_t level = stored.quality;
    int32_t mbps = stored.customBitrateMbps;
    if (client_core::config::migrateQualityLevel(level, mbps)) {
        model_->saveQualityPreference(level);
        model_->saveCustomBitratePreference(mbps);
    }
    const int32_t bitrate = customBitrateBps(mbps);
    bool trueColor = stored.trueColor;
    if (device_id_.empty()) {
        trueColor = false;
    } else if (model_->isRemoteAssist() ||
               utils::string::versionLessOrEqual(model_->controlledVersion(), "2.4.0.2759", true)) {
        trueColor = false;
        model_->saveTrueColorPreference(false);
    }
    const bool hdr = stored.hdr;
    const int32_t wanted = toStreamQuality(level);
    ORVO_LOG_INFO(kTag) << " quality:" << level << " customBitrate:" << bitrate << " true_color:" << trueColor
                        << " hdr:" << hdr;
    const auto c = model_->negotiateColorCapability(trueColor ? kChroma444 : kChroma420, hdr, wanted);
    ORVO_LOG_INFO(kTag) << "result:" << c.result << " chroma_sampling:" << c.chroma << " hdr_codec:" << c.high_bit_depth
                        << " quality:" << c.quality << " codec:" << c.codec;
    const int32_t applied = wanted == 0 || wanted == kCustomLevel ? wanted : std::min(wanted, c.quality);
    screen_->setCurrentVideoQualityBitrate(toQualityLevel(applied), bitrate);
    screen_->setTrueColor(c.chroma == kChroma444);
    screen_->setHdr(c.high_bit_depth);
    screen_->setDecodeLimits(c.codec, c.max_width, c.max_height);
    if (applied < wanted && applied != 0) model_->saveQualityPreference(toQualityLevel(applied));
    if (hdr && !c.high_bit_depth) model_->saveHdrPreference(false);
    if (trueColor && c.chroma != kChroma444) model_->saveTrueColorPreference(false);
}

bool VideoPresenter::checkQualityCapability(int32_t screen, int32_t level,
                                            shared::streaming::StreamCandidate& capability, bool& limitsChange) {
    limitsChange = false;
    if (level == kCustomLevel) {
        if (model_ && model_->isCaptureSettingSupported(kCaptureCustomBitrate)) return true;
        for (auto* window : windows_) {
            if (window) window->offerControlledUpdate(screen, false, false);
        }
        return false;
    }
    if (!model_ || !screen_) return false;
    const bool trueColor = screen_->trueColorEnabled();
    const bool hdr = screen_->hdrEnabled();
    const int32_t wanted = toStreamQuality(level);
    ORVO_LOG_INFO(kTag) << "current_true_color:" << trueColor << " current_hdr:" << hdr << " current_quality:" << wanted
                        << " target_quality:" << wanted;
    if (!hdr && !trueColor && !model_->hasStreamCapability()) {
        ORVO_LOG_INFO(kTag) << "vec_capability_ is empty";
        return true;
    }
    const auto highest = model_->queryStreamCapability(kChroma420, false, wanted);
    ORVO_LOG_INFO(kTag) << "hightest_result:" << highest.result << " frame_quality:" << highest.quality;
    if (highest.quality < wanted) {
        showFailureWithQuality(kLimitedMaxQuality, highest.quality);
        return false;
    }
    const auto current = model_->queryStreamCapability(trueColor ? kChroma444 : kChroma420, hdr, wanted);
    ORVO_LOG_INFO(kTag) << "result:" << current.result << " frame_quality:" << current.quality;
    if (found(current) && current.quality >= wanted) {
        capability = current;
        limitsChange = true;
        return true;
    }
    if (trueColor) {
        const auto without = model_->queryStreamCapability(kChroma420, hdr, wanted);
        if (found(without) && without.quality >= wanted) {
            showFailure(kLimitedTrueColor);
            return false;
        }
    }
    if (hdr) {
        const auto withoutHdr = model_->queryStreamCapability(trueColor ? kChroma444 : kChroma420, false, wanted);
        if (found(withoutHdr) && withoutHdr.quality >= wanted) {
            showFailure(kLimitedHdr);
        } else if (trueColor) {
            showFailure(kLimitedHdrTrueColor);
        }
        return false;
    }
    ORVO_LOG_ERROR(kTag) << "change quality failed";
    return false;
}

bool VideoPresenter::changeVideoQuality(int32_t screen, int32_t level, int32_t bitrate) {
    if (!screen_) return false;
    shared::streaming::StreamCandidate capability = shared::streaming::notFoundCandidate();
    bool limitsChange = false;
    const bool ok = checkQualityCapability(screen, level, capability, limitsChange);
    ORVO_LOG_INFO(kTag) << "is_ok:" << ok << " change_nego_param:" << limitsChange;
    if (!ok) return false;
    if (level == kAutoLevel && model_ && model_->isConnectionModelAvailable()) {
        int32_t autoQuality = 0;
        const int32_t current = screen_->currentVideoQuality(&autoQuality);
        if (current == 0 || current == 2 || current == 3) {
            ORVO_LOG_INFO(kTag) << "follow original";
            autoQuality = current;
        }
        ORVO_LOG_INFO(kTag) << "original quality:" << current << " auto_quality:" << autoQuality;
        screen_->setCurrentVideoQuality(kAutoLevel, autoQuality);
    }
    if (limitsChange) screen_->setDecodeLimits(capability.codec, capability.max_width, capability.max_height);
    screen_->setCurrentVideoQualityBitrate(level, bitrate);
    sendScreenRenderConfig(screen);
    ORVO_LOG_INFO(kTag) << "video_quality_update result=applied quality=" << level << " bitrate=" << bitrate;
    return true;
}

void VideoPresenter::setTrueColor(int32_t screen, bool enable) {
    ORVO_LOG_INFO(kTag) << "true_color_update requested enable=" << enable;
    if (!model_ || !model_->isConnectionModelAvailable() || !screen_) {
        ORVO_LOG_ERROR(kTag) << "session or screen is empty";
        return;
    }
    if (!model_->isCaptureSettingSupported(kCaptureTrueColor)) {
        for (auto* window : windows_) {
            if (window) window->showVersionOutdatedNotice();
        }
        return;
    }
    shared::reporting::reportFields("click_chroma_sampling",
                                    shared::reporting::ReportFields{}.add("type_bool", enable));
    const bool hdr = screen_->hdrEnabled();
    const int32_t quality = toStreamQuality(screen_->currentVideoQuality(nullptr));
    ORVO_LOG_INFO(kTag) << "current_quality:" << quality << ", current hdr stat: " << hdr;
    if (!enable) {
        model_->saveTrueColorPreference(false);
        const auto c = model_->negotiateColorCapability(kChroma420, hdr, quality);
        ORVO_LOG_INFO(kTag) << "result:" << c.result;
        if (found(c)) screen_->setDecodeLimits(c.codec, c.max_width, c.max_height);
        screen_->setTrueColor(false);
        sendScreenRenderConfig(screen);
        return;
    }
    if (!model_->hasStreamCapability()) {
        screen_->setTrueColor(true);
        sendScreenRenderConfig(screen);
        return;
    }
    shared::streaming::StreamCandidate capability = shared::streaming::notFoundCandidate();
    const bool supported = checkTrueColorCapability(hdr, quality, capability);
    ORVO_LOG_INFO(kTag) << "support:" << supported;
    if (!supported) return;
    model_->saveTrueColorPreference(true);
    screen_->setTrueColor(true);
    screen_->setDecodeLimits(capability.codec, capability.max_width, capability.max_height);
    sendScreenRenderConfig(screen);
    ORVO_LOG_INFO(kTag) << "true_color_update result=applied enable=1";
}

bool VideoPresenter::acceptCandidate(const shared::streaming::StreamCandidate& candidate, int32_t quality,
                                     shared::streaming::StreamCandidate& capability) {
    if (reaches(candidate, quality)) {
        capability = candidate;
        return true;
    }
    showFailureWithQuality(kLimitedQuality, candidate.quality);
    return false;
}

bool VideoPresenter::checkTrueColorCapability(bool hdr, int32_t quality,
                                              shared::streaming::StreamCandidate& capability) {
    ORVO_LOG_INFO(kTag) << " hdr:" << hdr << " quality:" << quality;
    const auto first = model_->queryStreamCapability(kChroma444, hdr, quality);
    ORVO_LOG_INFO(kTag) << "result:" << first.result << " frame_quality:" << first.quality;
    if (found(first)) return acceptCandidate(first, quality, capability);
    if (hdr) {
        const auto withoutHdr = model_->queryStreamCapability(kChroma444, false, quality);
        if (found(withoutHdr)) {
            if (withoutHdr.quality < quality) {
                showFailureWithQuality(kLimitedHdrQuality, withoutHdr.quality);
            } else {
                showFailure(kLimitedHdr);
            }
        }
        return false;
    }
    showFailure(first.result == -1 ? kClientNoTrueColor : kHostNoTrueColor);
    return false;
}

void VideoPresenter::setHdr(int32_t screen, bool enable) {
    ORVO_LOG_INFO(kTag) << "hdr_update requested enable=" << enable;
    if (!model_ || !model_->isConnectionModelAvailable() || !screen_) {
        ORVO_LOG_ERROR(kTag) << "session or screen is empty";
        return;
    }
    if (!model_->isCaptureSettingSupported(kCaptureHdr)) {
        for (auto* window : windows_) {
            if (window) window->offerControlledUpdate(screen, false, false);
        }
        return;
    }
    const bool trueColor = screen_->trueColorEnabled();
    const int32_t quality = toStreamQuality(screen_->currentVideoQuality(nullptr));
    ORVO_LOG_INFO(kTag) << "current_quality:" << quality
                        << ", current true_color state:" << (trueColor ? "true" : "false");
    const int32_t chroma = trueColor ? kChroma444 : kChroma420;
    const auto toast = [this, screen](int32_t kind) {
        const std::wstring message = text(kind);
        for (auto* window : windows_) {
            if (window) window->showToastText(screen, message);
        }
    };
    const auto failure = [this, screen](int32_t kind) {
        const std::wstring message = text(kind);
        for (auto* window : windows_) {
            if (window) window->showFailureMessage(screen, message);
        }
    };
    if (!enable) {
        model_->saveHdrPreference(false);
        const auto c = model_->negotiateColorCapability(chroma, false, quality);
        ORVO_LOG_INFO(kTag) << "result:" << c.result;
        if (found(c)) screen_->setDecodeLimits(c.codec, c.max_width, c.max_height);
        screen_->setHdr(false);
        sendScreenRenderConfig(screen);
        toast(kHdrDisabled);
        reportHdrMenuClick(false, 99);
        return;
    }
    if (!model_->hasStreamCapability()) {
        ORVO_LOG_ERROR(kTag) << "HDR capability is empty, cannot open HDR";
        return;
    }
    const auto [clientSide, hostSide] = model_->hdrCapabilitySides();
    if (!clientSide) {
        failure(kClientNoHdr);
        reportHdrMenuClick(true, 0);
        return;
    }
    if (!hostSide) {
        failure(kHostNoHdr);
        reportHdrMenuClick(true, 2);
        return;
    }
    shared::streaming::StreamCandidate capability = shared::streaming::notFoundCandidate();
    const bool supported = checkHdrCapability(chroma, quality, capability);
    ORVO_LOG_INFO(kTag) << "support:" << supported;
    if (!supported) return;
    model_->saveHdrPreference(true);
    screen_->setHdr(true);
    screen_->setDecodeLimits(capability.codec, capability.max_width, capability.max_height);
    sendScreenRenderConfig(screen);
    ORVO_LOG_INFO(kTag) << "hdr_update result=applied enable=1";
    toast(kHdrEnabled);
    reportHdrMenuClick(true, 1);
}

bool VideoPresenter::checkHdrCapability(int32_t chroma, int32_t quality,
                                        shared::streaming::StreamCandidate& capability) {
    ORVO_LOG_INFO(kTag) << " chroma_sampling:" << chroma << " quality:" << quality;
    const auto first = model_->queryStreamCapability(chroma, true, quality);
    ORVO_LOG_INFO(kTag) << "result:" << first.result << " frame_quality:" << first.quality;
    if (found(first)) return acceptCandidate(first, quality, capability);
    int32_t last = first.result;
    if (chroma == kChroma444) {
        const auto without = model_->queryStreamCapability(kChroma420, true, quality);
        if (found(without)) {
            if (without.quality < quality) {
                showFailureWithQuality(kLimitedTrueColorQuality, without.quality);
            } else {
                showFailure(kLimitedTrueColor);
            }
            return false;
        }
        last = without.result;
    }
    showFailure(last == -1 ? kClientNoHdr : kHostNoHdr);
    return false;
}

void VideoPresenter::reportHdrMenuClick(bool requested, int32_t state) {
    client_core::video::VideoReportAdapter::createReporter()(
        {1, "click_video_menu_hdr", {{"state_num", state}, {"type_bool", requested}}, false});
    ORVO_LOG_INFO(kTag) << "click_video_menu_hdr, result:" << state << ", open:" << requested;
}

bool VideoPresenter::updateFrameRate(int32_t screen, int32_t fps, int32_t fpsCount) {
    if (model_) model_->saveFrameRatePreference(fps);
    setFrameRateState(fps, fpsCount);
    sendScreenRenderConfig(screen);
    ORVO_LOG_INFO(kTag) << "frame_rate_update result=applied fps=" << fps << " fps_count=" << fpsCount;
    return true;
}

void VideoPresenter::setFrameRateState(int32_t fps, int32_t fpsCount) {
    if (!screen_) return;
    screen_->setFrameRate(fps);
    screen_->setFrameRateCount(fpsCount);
}
