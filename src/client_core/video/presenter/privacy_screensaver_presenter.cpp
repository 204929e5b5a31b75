/*
 * Runs the screensaver dialog as a small state machine over one model and one view. Two selections
 * are kept: the user's current one and the last saved one; their difference decides whether a save
 * is needed and whether a freshly fetched configuration may replace what is shown. State changes
 * go into members first, then render copies them into a view state. Model calls answer later
 * through weak callbacks, which are dropped once invalidated. An upload moves through upload,
 * review and bind, and a generation number ties each late answer or delayed query to the upload
 * that asked for it.
 */
#include "client_core/video/presenter/privacy_screensaver_presenter.h"

#include <algorithm>

#include "client_core/main/client_core.h"
#include "client_core/video/model/signal_binding.h"
#include "client_core/video/model/video_model.h"
#include "utils/log/log_line.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "";
constexpr const char* kPreset = "preset";
constexpr const char* kCustom = "custom";
// Compared after the counter is raised, so six pending answers are waited on and the seventh fails
// the upload.
constexpr int32_t kMaxReviewRetries = 7;
// Shifted left by the raised counter, so the shortest wait is 500 << 1 = 1000 ms and the base
// itself is never used as a delay.
constexpr uint32_t kReviewBaseDelayMs = 500;
constexpr int32_t kPrivacyScreenType = 2;
// The chooser shows a card and loads a picture for each preset: a reply
// is bounded by its bytes only, so the list is held to the first ones.
constexpr size_t kMaxPresets = 100;

// Drops the task when there is no client core instance; a review waiting on it is then not asked
// again.
void postThroughClientCore(std::function<void()> task, uint32_t delayMs) {
    if (ClientCore* core = ClientCore::instance()) core->postMainThreadTask(std::move(task), delayMs);
}

}  // namespace

PrivacyScreensaverPresenter::PrivacyScreensaverPresenter(std::weak_ptr<VideoModel> videoModel, std::string deviceId,
                                                         bool privacyScreenMode, bool privacyScreenOn, bool cloudPc,
                                                         DelayedPost post)
    : model_(std::make_unique<VideoPrivacyScreenModel>(std::move(deviceId))),
      video_model_(std::move(videoModel)),
      post_(post ? std::move(post) : DelayedPost(postThroughClientCore)),
      privacy_screen_on_(privacyScreenOn),
      privacy_screen_mode_(privacyScreenMode),
      cloud_pc_(cloudPc) {
    bindSlot(model_->previewStopped, memberSlot(this, &PrivacyScreensaverPresenter::onPreviewEnded), true);
}

// A view that is still set must be alive here, because ending an active preview renders once more.
// The callbacks are invalidated before the model goes, so no late answer reaches a half-destroyed
// presenter.
PrivacyScreensaverPresenter::~PrivacyScreensaverPresenter() {
    stopPreview();
    invalidateWeakCallbacks();
    bindSlot(model_->previewStopped, memberSlot(this, &PrivacyScreensaverPresenter::onPreviewEnded), false);
    model_.reset();
}

// Compares the type first, then only the field that names a choice of that type. The index is left
// out: it is a position in the list, not the identity of the choice.
bool PrivacyScreensaverPresenter::selectionChanged() const {
    if (selection_.type != saved_selection_.type) return true;
    if (selection_.type == kPreset) return selection_.presetId != saved_selection_.presetId;
    // The URL matters because a newly bound picture replaces the old one under the same type;
    // without it, swapping custom pictures while the privacy screen is on would count as unchanged
    // and not be saved.
    return selection_.imageUrl != saved_selection_.imageUrl;
}

void PrivacyScreensaverPresenter::render() {
    // Until a configuration was applied nothing is drawn, so an upload started earlier reports
    // only through its failure or prompt calls.
    if (!view_ || !config_loaded_) return;
    PrivacyScreensaverViewState state;
    state.selectedType = selection_.type;
    state.selectedPresetId = selection_.presetId;
    state.configImageUrl = config_.selectedImageUrl;
    state.savedType = saved_selection_.type;
    state.savedPresetId = saved_selection_.presetId;
    state.savedImageUrl = saved_selection_.imageUrl;
    state.customImage = config_.customImage;
    if (config_.presetIds.size() != config_.presetImages.size()) {
        ORVO_LOG_WARN(kTag) << "privacy_screensaver_render result=degraded reason=preset_data_mismatch preset_id_count="
                            << config_.presetIds.size() << " preset_image_count=" << config_.presetImages.size();
    }
    // The pictures set the number of cards, not the ids. With two ids and one picture a single
    // card is shown; with one id and two pictures the second card has an empty id.
    for (size_t i = 0; i < config_.presetImages.size(); ++i) {
        const std::string id = i < config_.presetIds.size() ? config_.presetIds[i] : std::string();
        state.presets.push_back({id, config_.presetImages[i], 0});
    }
    state.selectedIndex = selection_.index;
    state.savedIndex = saved_selection_.index;
    state.saving = saving_;
    state.uploading = uploading_;
    state.previewActive = preview_active_;
    state.selectionChanged = selectionChanged();
    state.privacyScreenOn = privacy_screen_on_;
    view_->render(state);
}

void PrivacyScreensaverPresenter::loadConfig() {
    if (!model_) {
        if (view_) view_->showLoadFailed();
        return;
    }
    VideoPrivacyScreensaverConfig cached;
    // A cached configuration is shown at once, inside this call, and the fetch below still runs to
    // refresh it.
    if (use_cache_ && model_->loadCachedConfig(&cached)) {
        applyConfig(cached);
    } else if (view_) {
        view_->showLoading();
    }
    model_->fetchConfig(weakCallback([this](const VideoPrivacyScreensaverConfigResult& result) {
        if (result.code != 0) {
            // A failed fetch is shown only when nothing is on display; a cached configuration
            // stays up without an error.
            if (!config_loaded_ && view_) view_->showLoadFailed();
            return;
        }
        // Applying a configuration resets both selections, so the answer is discarded once the
        // user has picked something else or a save or upload is running.
        if (selectionChanged() || saving_ || uploading_) return;
        applyConfig(result.config);
    }));
}

void PrivacyScreensaverPresenter::applyConfig(const VideoPrivacyScreensaverConfig& config) {
    config_ = config;
    if (config_.presetIds.size() > kMaxPresets || config_.presetImages.size() > kMaxPresets) {
        ORVO_LOG_WARN(kTag) << "privacy_screensaver_config result=truncated preset_count="
                            << config_.presetIds.size() << " kept=" << kMaxPresets;
        // Each list is cut on its own, since either one may be the longer; 101 ids with 100
        // pictures become 100 and 100.
        config_.presetIds.resize(std::min(config_.presetIds.size(), kMaxPresets));
        config_.presetImages.resize(std::min(config_.presetImages.size(), kMaxPresets));
    }
    VideoPrivacyScreensaverSelection choice;
    // Custom holds only with a picture to show; an empty picture or an unknown type becomes a
    // preset.
    choice.type = config_.selectedType == kCustom && !config_.customImage.empty() ? kCustom : kPreset;
    choice.presetId = choice.type == kPreset ? config_.selectedPresetId : std::string();
    choice.imageUrl = choice.type == kCustom ? config_.customImage : std::string();
    // The id wins over the stored index: for ids p1 and p2, a stored p2 with index 0 gives index
    // 1. The stored index is used only when the id is not in the list.
    const auto found = std::find(config_.presetIds.begin(), config_.presetIds.end(), choice.presetId);
    choice.index = found != config_.presetIds.end() ? static_cast<int32_t>(found - config_.presetIds.begin())
                                                    : config_.selectedIndex;
    // Falls back to the first preset when the index is outside the list. With two presets, an
    // unknown id and index 2 give index 0 and the first id; with no presets the id is empty and
    // the index 0.
    if (choice.type == kPreset &&
        (choice.index < 0 || choice.index >= static_cast<int32_t>(config_.presetIds.size()))) {
        choice.index = 0;
        choice.presetId = config_.presetIds.empty() ? std::string() : config_.presetIds.front();
    }
    // Both are set together, so a newly applied configuration starts out as unchanged.
    saved_selection_ = selection_ = choice;
    config_loaded_ = true;
    render();
    loadImages();
}

void PrivacyScreensaverPresenter::loadImages() {
    if (!model_ || !view_) return;
    std::vector<std::string> urls{config_.customImage};
    urls.insert(urls.end(), config_.presetImages.begin(), config_.presetImages.end());
    for (const std::string& url : urls) {
        if (url.empty()) continue;
        // The URL is captured by value so that each answer names its own picture, whatever order
        // the answers come in. The view is checked again because it may have been cleared
        // meanwhile.
        model_->loadImageBytes(url, weakCallback([this, url](bool ok, const std::vector<uint8_t>& bytes) {
                                   if (!view_) return;
                                   if (ok) {
                                       view_->onImageLoaded(url, bytes);
                                   } else {
                                       view_->onImageLoadFailed(url);
                                   }
                               }));
    }
}

// Bounded by the ids, not the pictures, so a preset without a picture can still be chosen;
// canPreview then refuses it.
void PrivacyScreensaverPresenter::onCardClicked(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(config_.presetIds.size())) return;
    selection_ = {kPreset, config_.presetIds[static_cast<size_t>(index)], {}, index};
    render();
}

void PrivacyScreensaverPresenter::onCustomCardClicked() {
    if (config_.customImage.empty()) return;
    selection_ = {kCustom, {}, config_.customImage, 0};
    render();
}

void PrivacyScreensaverPresenter::onSaveRequested() {
    // The selection type is empty until a configuration is applied or an uploaded picture
    // accepted, so there is nothing to save before that.
    if (!model_ || saving_ || uploading_ || selection_.type.empty()) return;
    // With the privacy screen off an unchanged choice is still sent, because a successful save is
    // also what asks the session to switch the screen on.
    if (privacy_screen_on_ && !selectionChanged()) return;
    saving_ = true;
    render();
    const std::string presetId = selection_.type == kPreset ? selection_.presetId : std::string();
    model_->saveSelection(selection_.type, presetId, weakCallback([this](const VideoPrivacyScreensaverResult& result) {
                              saving_ = false;
                              if (result.code != 0) {
                                  render();
                                  if (view_) view_->showSaveFailed(result.code);
                                  return;
                              }
                              // Only a successful answer moves the saved choice and the cache;
                              // after a failure the user's choice still differs and can be saved
                              // again.
                              saved_selection_ = selection_;
                              config_.selectedType = selection_.type;
                              config_.selectedPresetId = selection_.presetId;
                              config_.selectedIndex = selection_.index;
                              model_->saveCachedConfig(config_);
                              // The session may have ended while the save was on its way; the
                              // choice is then stored and the dialog closed without asking for the
                              // privacy screen.
                              if (auto video = video_model_.lock()) {
                                  video->updateScreensaver();
                                  video->requestPrivateScreen(privacy_screen_mode_, kPrivacyScreenType,
                                                              "privacy_screensaver_dialog");
                              }
                              if (view_) view_->closeDialog();
                          }));
}

void PrivacyScreensaverPresenter::onUploadRequested(const std::string& path) {
    if (!model_ || uploading_ || path.empty()) return;
    // Stays set through upload, review and bind, and blocks a second upload and any save until one
    // of them ends it.
    uploading_ = true;
    render();
    model_->uploadFile(path, weakCallback([this](const VideoPrivacyScreensaverUploadResult& result) {
                           // Success without a URL counts as a failure, since the review query
                           // needs that URL as its key.
                           if (result.code == 0 && !result.url.empty()) {
                               startReview(result.url, result.reqUrl);
                           } else {
                               failUpload(false);
                           }
                       }));
}

void PrivacyScreensaverPresenter::startReview(const std::string& key, const std::string& token) {
    upload_key_ = key;
    upload_token_ = token;
    review_retries_ = 0;
    // A new generation makes answers and delayed queries of an earlier upload miss their check and
    // do nothing.
    ++upload_generation_;
    queryReviewStatus();
}

void PrivacyScreensaverPresenter::queryReviewStatus() {
    if (!model_ || !uploading_) return;
    const int32_t generation = upload_generation_;
    model_->queryReviewStatus(upload_key_, upload_token_,
                              weakCallback([this, generation](const VideoPrivacyScreensaverReviewResult& result) {
                                  onReviewAnswer(generation, result);
                              }));
}

void PrivacyScreensaverPresenter::onReviewAnswer(int32_t generation, const VideoPrivacyScreensaverReviewResult& r) {
    // Both checks are needed: the generation drops answers of another upload, the flag those that
    // come after this one has ended.
    if (generation != upload_generation_ || !uploading_) return;
    if (r.code != 0) return failUpload(false);
    // 0 goes on to the bind, 3 is reported as rejected and -1 as failed; every other status counts
    // as pending and is asked again.
    switch (r.reviewStatus) {
        case 0:
            return bindUploadedImage();
        case 3:
            return failUpload(true);
        case -1:
            return failUpload(false);
        default:
            break;
    }
    if (++review_retries_ >= kMaxReviewRetries) return failUpload(false);
    const uint32_t delayMs = kReviewBaseDelayMs << review_retries_;
    post_(weakCallback([this, generation] {
              // Checked when the delay ends, as the upload may have ended or been replaced during
              // the wait.
              if (generation == upload_generation_) queryReviewStatus();
          }),
          delayMs);
}

void PrivacyScreensaverPresenter::bindUploadedImage() {
    const int32_t generation = upload_generation_;
    model_->bindCustomImage(upload_key_, upload_token_,
                            weakCallback([this, generation](const VideoPrivacyScreensaverUploadResult& result) {
                                if (generation != upload_generation_) return;
                                uploading_ = false;
                                if (result.code != 0) {
                                    ++upload_generation_;
                                    render();
                                    if (view_) view_->showUploadFailed(false);
                                    return;
                                }
                                // The picture is bound from here on, whether or not the user goes
                                // on to use it, so it enters the configuration and the cache
                                // before the prompt. The selection is not touched yet.
                                config_.customImage = config_.selectedImageUrl = pending_uploaded_image_ = result.url;
                                model_->saveCachedConfig(config_);
                                render();
                                loadImages();
                                if (view_) view_->promptUseUploadedImage(result.url);
                            }));
}

void PrivacyScreensaverPresenter::failUpload(bool rejected) {
    uploading_ = false;
    // Raised on failure so that a query still waiting on its delay finds another generation and
    // stops.
    ++upload_generation_;
    render();
    if (view_) view_->showUploadFailed(rejected);
}

void PrivacyScreensaverPresenter::onUseUploadedImage(bool use) {
    if (use && !pending_uploaded_image_.empty()) {
        config_.customImage = pending_uploaded_image_;
        selection_ = {kCustom, {}, pending_uploaded_image_, 0};
        // Cleared so that one prompt can be accepted only once; the selection already holds its
        // own copy of the URL.
        pending_uploaded_image_.clear();
        onSaveRequested();
        return;
    }
    pending_uploaded_image_.clear();
    render();
}

bool PrivacyScreensaverPresenter::canPreview() const {
    if (selection_.type == kPreset) {
        // Tested against the pictures, since a preset may have an id but no picture.
        return selection_.index >= 0 && selection_.index < static_cast<int32_t>(config_.presetImages.size());
    }
    return selection_.type == kCustom && !config_.customImage.empty();
}

std::string PrivacyScreensaverPresenter::previewImagePath() const {
    if (!model_) return {};
    if (selection_.type == kCustom) return model_->cachedImagePath(config_.customImage);
    if (selection_.index >= 0 && selection_.index < static_cast<int32_t>(config_.presetImages.size())) {
        return model_->cachedImagePath(config_.presetImages[static_cast<size_t>(selection_.index)]);
    }
    return {};
}

void PrivacyScreensaverPresenter::startPreview() {
    if (!model_ || preview_active_ || !canPreview()) return;
    // The flag takes the model's answer, so a preview that could not start is not shown as active.
    preview_active_ = model_->startPreview(previewImagePath());
    render();
}

void PrivacyScreensaverPresenter::stopPreview() {
    if (!preview_active_) return;
    // Cleared before the model is told to stop, so that a stop signal raised inside that call
    // finds no active preview and does not render a second time.
    preview_active_ = false;
    if (model_) model_->stopPreview();
    render();
}

// Reached when the model reports the end of a preview; the flag still being set means that
// stopPreview did not cause it.
void PrivacyScreensaverPresenter::onPreviewEnded(const int32_t&) {
    if (!preview_active_) return;
    preview_active_ = false;
    render();
}

}  // namespace client_core::video
