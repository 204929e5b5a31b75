/*
 * Splits what the dialog shows into one full snapshot and a set of events. render receives the
 * whole state at once, with the current and the saved selection side by side, so a view need not
 * add up changes. Failures, prompts and image bytes arrive through calls of their own.
 */
#pragma once

// What the privacy screensaver dialog shows and is asked to do; the dialog
// implements IPrivacyScreensaverView for its presenter.

#include <cstdint>
#include <string>
#include <vector>

namespace client_core::video {

struct VideoPrivacyScreensaverSelection {
    std::string type;  // "preset" or "custom"
    std::string presetId;
    std::string imageUrl;
    int32_t index = 0;

    // Every field takes part, index too: the same preset id at index 0 and at index 1 compares
    // unequal.
    bool operator==(const VideoPrivacyScreensaverSelection&) const = default;
};

struct PrivacyScreensaverPresetEntry {
    std::string id;
    std::string imageUrl;
    int32_t status = 0;
};

struct PrivacyScreensaverViewState {
    std::string selectedType;
    std::string selectedPresetId;
    std::string configImageUrl;
    std::string savedType;
    std::string savedPresetId;
    std::string savedImageUrl;
    std::string customImage;
    std::vector<PrivacyScreensaverPresetEntry> presets;
    int32_t selectedIndex = 0;
    int32_t savedIndex = 0;
    bool saving = false;
    bool uploading = false;
    bool previewActive = false;
    bool selectionChanged = false;
    bool privacyScreenOn = false;
};

class IPrivacyScreensaverView {
public:
    virtual ~IPrivacyScreensaverView() = default;
    virtual void showLoading() = 0;
    virtual void render(const PrivacyScreensaverViewState& state) = 0;
    virtual void showLoadFailed() = 0;
    // The url comes with the bytes, so that an answer can be matched to its image when several
    // loads overlap.
    virtual void onImageLoaded(const std::string& url, const std::vector<uint8_t>& bytes) = 0;
    virtual void onImageLoadFailed(const std::string& url) = 0;
    virtual void showUploadFailed(bool rejectedByReview) = 0;
    virtual void showSaveFailed(int32_t code) = 0;
    virtual void promptUseUploadedImage(const std::string& url) = 0;
    virtual void closeDialog() = 0;
};

}  // namespace client_core::video
