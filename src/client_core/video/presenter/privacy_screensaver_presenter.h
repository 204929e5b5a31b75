#pragma once

// Drives the privacy screensaver dialog: loads the device's configuration
// (presets, the current choice, the custom picture), keeps the user's choice
// apart from the saved one, saves a choice (then has the session switch the
// privacy screen on), uploads a custom picture and follows its review
// (pending answers are asked again after 1, 2, 4, 8, 16 and 32 s; the
// seventh ends the upload), binds an approved picture and loads the
// pictures for display.
//
// Threading: GUI thread. The model's answers come back there; answers that
// arrive after the presenter is gone, or that belong to an abandoned upload,
// do nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client_core/video/model/submodel/video_privacy_screen_model.h"
#include "client_core/video/presenter/privacy_screensaver_view.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::video {

class VideoModel;

class PrivacyScreensaverPresenter : public utils::thread_runtime::WeakCallbackOwner {
public:
    // Runs a task on the GUI thread after a delay; the default posts through
    // the client core.
    using DelayedPost = std::function<void(std::function<void()>, uint32_t delayMs)>;

    PrivacyScreensaverPresenter(std::weak_ptr<VideoModel> videoModel, std::string deviceId, bool privacyScreenMode,
                                bool privacyScreenOn, bool cloudPc, DelayedPost post = {});
    ~PrivacyScreensaverPresenter();
    PrivacyScreensaverPresenter(const PrivacyScreensaverPresenter&) = delete;
    PrivacyScreensaverPresenter& operator=(const PrivacyScreensaverPresenter&) = delete;

    void setView(IPrivacyScreensaverView* view) { view_ = view; }
    void clearView() { view_ = nullptr; }
    void setUseCache(bool useCache) { use_cache_ = useCache; }

    void loadConfig();
    void onCardClicked(int32_t index);
    void onCustomCardClicked();
    void onSaveRequested();
    void onUploadRequested(const std::string& path);
    void onUseUploadedImage(bool use);
    void startPreview();
    void stopPreview();
    bool canPreview() const;
    std::string previewImagePath() const;
    void loadImages();
    void queryReviewStatus();

    const VideoPrivacyScreensaverSelection& selection() const { return selection_; }
    const VideoPrivacyScreensaverSelection& savedSelection() const { return saved_selection_; }
    const VideoPrivacyScreensaverConfig& config() const { return config_; }
    bool isUploading() const { return uploading_; }
    bool isSaving() const { return saving_; }
    bool selectionChanged() const;

private:
    void render();
    void applyConfig(const VideoPrivacyScreensaverConfig& config);
    void startReview(const std::string& key, const std::string& token);
    void onReviewAnswer(int32_t generation, const VideoPrivacyScreensaverReviewResult& result);
    void bindUploadedImage();
    void failUpload(bool rejected);
    void onPreviewEnded(const int32_t& code);

    IPrivacyScreensaverView* view_ = nullptr;
    std::unique_ptr<VideoPrivacyScreenModel> model_;
    std::weak_ptr<VideoModel> video_model_;
    DelayedPost post_;
    VideoPrivacyScreensaverConfig config_;
    VideoPrivacyScreensaverSelection selection_;
    VideoPrivacyScreensaverSelection saved_selection_;
    std::string pending_uploaded_image_;
    std::string upload_key_;
    std::string upload_token_;
    int32_t review_retries_ = 0;
    int32_t upload_generation_ = 0;
    bool saving_ = false;
    bool uploading_ = false;
    bool preview_active_ = false;
    bool config_loaded_ = false;
    const bool privacy_screen_on_;
    const bool privacy_screen_mode_;
    const bool cloud_pc_;
    bool use_cache_ = false;
};

}  // namespace client_core::video
