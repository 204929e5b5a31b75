/*
 * Stands in for a real window by writing the calls it gets into public vectors and counters, which
 * a test reads afterwards. The vectors grow in call order and nothing here clears them, so a test
 * that drives several steps sees the entries of the earlier ones too. A few methods answer back:
 * the screen id, the render target, the super screen flag and the count of awaited virtual
 * displays steer which branch the presenter takes, and a test sets them through the constructor or
 * the public fields. Some arguments are dropped, so a missing value in a record does not mean that
 * it was not passed.
 */
#pragma once

// For tests: a session window that shows one screen and records what the
// presenter tells it.

#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client_core/video/presenter/video_window.h"

namespace client_core::video::testing {

class RecordingVideoWindow : public interfaces::IVideoWindow {
public:
    explicit RecordingVideoWindow(int32_t screen) : screen_(screen) {}

    int32_t currentScreenId() const override { return screen_; }
    // The presenter passes over windows that answer 0. A window made for screen 2 is therefore
    // picked for screen 2 and skipped for screen 1.
    interfaces::RenderTarget renderTargetForScreen(int32_t screen) const override {
        return screen == screen_ ? renderTarget() : 0;
    }
    // The object's own address serves as the handle: it is not zero and differs between living
    // windows. Nothing may draw on it.
    interfaces::RenderTarget renderTarget() const override { return reinterpret_cast<interfaces::RenderTarget>(this); }
    void applyScreenSources(const std::vector<shared::streaming::ScreenSource>&,
                            std::vector<shared::streaming::ScreenSource>& remaining) override {
        // Counted before the search, so a call whose list lacks this window's screen still shows
        // up.
        ++screenListsHanded;
        for (auto it = remaining.begin(); it != remaining.end(); ++it) {
            if (it->id == screen_) {
                shownScreens.push_back(*it);
                // Taking the screen out leaves the rest for the next window: with screen 2 here,
                // {1, 2, 3} becomes {1, 3}. The erase invalidates the iterator, so the loop has to
                // end right after it.
                remaining.erase(it);
                return;
            }
        }
    }
    void addScreenTab(const shared::streaming::ScreenSource& source) override { tabs.push_back(source.id); }
    void applySuperScreenSources(bool superScreen,
                                 const std::vector<shared::streaming::ScreenSource>& sources) override {
        // The ids are copied out because the presenter clears its list as soon as this call
        // returns.
        std::vector<int32_t> ids;
        for (const auto& source : sources) ids.push_back(source.id);
        superScreenSources.push_back({superScreen, ids});
    }
    void setSuperScreenFlag(bool superScreen) override { superScreenAsked = superScreen; }
    bool superScreenFlag() const override { return superScreenAsked; }
    void updateStatistics(const ConnectionStatistics& statistics) override { statistics_.push_back(statistics); }
    void applyMouseModeState(const interfaces::MouseModeState* state, int32_t reason,
                             const interfaces::RestorePoint* restore) override {
        // state must not be null. It is copied, so later changes of the presenter's own state do
        // not alter the record. A null restore is stored as a default point and cannot be told
        // from a default point that was really passed.
        mouseModes.push_back({*state, reason, restore ? *restore : interfaces::RestorePoint{}});
    }
    void onSignalServerError(const interfaces::SignalServerErrorInfo& info) override { serverErrors.push_back(info); }
    void onFrameRectChanged(bool changed, int32_t screen, const ConnectionFrameRectWithScreen&) override {
        // The rectangle itself is not kept; a test sees that a screen was reported and whether the
        // report counted as a change.
        frameChanges.emplace_back(changed, screen);
    }
    void onConnectServerError(int32_t, int32_t code) override { connectErrors.push_back(code); }
    void showVideoSessionError(int32_t, int32_t code, const std::string&) override { sessionErrors.push_back(code); }
    void updateControllableState(bool controllable, bool capture, bool operate, bool sound) override {
        // The same value goes into both lists, so entry n of one belongs to entry n of the other.
        controllableStates.push_back(controllable);
        permissionStates.push_back({controllable, capture, operate, sound});
    }

    void showFailureMessage(int32_t screen, const std::wstring& text) override {
        // Shares the list with the variant that has an argument. An empty argument is stored here,
        // so both kinds stay in one order of arrival.
        messages.push_back({screen, text, L""});
    }
    void showFailureMessageWithArgument(int32_t screen, const std::wstring& text,
                                        const std::wstring& argument) override {
        messages.push_back({screen, text, argument});
    }
    void showToastText(int32_t screen, const std::wstring& text) override { toasts.push_back({screen, text, L""}); }
    void offerControlledUpdate(int32_t screen, bool forced, bool checked) override {
        ++updateOffers;
        updateOfferArgs.emplace_back(screen, forced, checked);
    }
    void showVersionOutdatedNotice() override { ++outdatedNotices; }
    void showRelaySwitchState(bool switching, bool switched, bool tooFrequent) override {
        relayStates.push_back({switching, switched, tooFrequent});
    }
    void applyScreenResolution(int32_t screen, int32_t pixelWidth, int32_t pixelHeight, int32_t width,
                               int32_t height) override {
        appliedResolutions.push_back({screen, pixelWidth, pixelHeight, width, height});
    }
    void promptSuperScreen(bool enter, int32_t, const shared::streaming::ScreenSource::Rect& size) override {
        superScreenPrompts.push_back({enter, size.width, size.height});
    }
    void offerControlledUpdateChecked(int32_t screen, bool, bool) override {
        // Unlike the plain offer, this one drops both flags and keeps the screen.
        ++checkedUpdateOffers;
        checkedUpdateScreens.push_back(screen);
    }
    void showCapabilityUnsupported(int32_t code) override { unsupportedCodes.push_back(code); }
    void applyViewingToolbarState(const interfaces::ViewingToolbarState& state) override {
        toolbarStates.push_back(state);
    }
    void applyVideoModeLayout(bool) override { ++layouts; }
    bool offerGlobalMousePosition(int32_t x, int32_t y) override {
        // The position is recorded even when the answer is no, which is what takesOfferedPositions
        // says until a test sets it.
        offeredPositions.emplace_back(x, y);
        return takesOfferedPositions;
    }
    void applyControlledVersion(const std::string& version) override { versions.push_back(version); }
    void onControlledUpgradeResult(const ControlledVersionResult& result) override {
        upgradeResults.push_back(result.version_name);
    }
    void onClientUiReady() override { ++clientUiReady; }
    void showConnectionStep(int32_t screen, int32_t step) override { steps.push_back({screen, step}); }
    void setCustomCursor(const ConnectionCustomCursor& cursor) override { customCursors.push_back(cursor.cursor_type); }
    void setFileDropEnabled(bool enabled) override { fileDrops.push_back(enabled); }
    void onVirtualMouseUpdateResult(int32_t code) override { virtualMouseResults.push_back(code); }
    void applyScreenSource(int32_t screen, int32_t pixelWidth, int32_t pixelHeight, int32_t width,
                           int32_t height) override {
        appliedSources.push_back(screen);
        appliedSizes.push_back({pixelWidth, pixelHeight, width, height});
    }
    void onSecureDesktopState(const ConnectionSecureDesktopState&) override { ++secureDesktopStates; }
    void onReleaseTriggerSent() override { ++releaseTriggers; }
    void onControlledUpdatePackageReady() override { ++updatePackages; }
    void onUpgradeReconnect(int32_t value) override { upgradeReconnects.push_back(value); }
    void becomeBusinessWindow() override { ++businessRoles; }
    void stopAllVideo() override { ++videoStops; }
    // Answers yes without recording, so a caller goes on as if the role had been handed over.
    bool transferBusinessRole() override { return true; }
    void applyDeviceName(const std::wstring& name) override { names.push_back(name); }
    void setCursorType(int32_t type) override { cursorTypes.push_back(type); }
    void onUpdateConnectSeconds(int64_t seconds) override { connectSeconds.push_back(seconds); }
    void onPrivateScreenResponse(int32_t, int32_t code, int32_t currentType, int32_t requestedType,
                                 int64_t requestId) override {
        privacyResponses.push_back({code, currentType, requestedType, requestId});
    }
    void showPrivacyScreenNotSetPrompt() override { ++privacyPrompts; }
    void onEnterSuperScreenResult(int32_t code) override { superScreenEnterResults.push_back(code); }
    int32_t pendingVirtualDisplayCount() const override { return pendingVirtualDisplays; }
    // The presenter gives this window an unclaimed screen while the count is above 0 and calls
    // this once for each. Starting from 2, two screens are taken and the next one goes elsewhere.
    // There is no floor here: a call at 0 gives -1.
    void consumePendingVirtualDisplay() override { --pendingVirtualDisplays; }
    struct PrivacyResponse {
        int32_t code;
        int32_t currentType;
        int32_t requestedType;
        int64_t requestId;
        // Lets a test compare a whole recorded answer, or the vector of them, in one step.
        bool operator==(const PrivacyResponse&) const = default;
    };
    std::vector<PrivacyResponse> privacyResponses;
    int privacyPrompts = 0;
    std::vector<int32_t> superScreenEnterResults;
    int32_t pendingVirtualDisplays = 0;
    std::vector<int32_t> cursorTypes;
    std::vector<int64_t> connectSeconds;
    std::vector<std::string> versions;
    std::vector<std::string> upgradeResults;
    int clientUiReady = 0;
    std::vector<std::pair<int32_t, int32_t>> steps;
    std::vector<int64_t> customCursors;
    std::vector<bool> fileDrops;
    std::vector<int32_t> virtualMouseResults;
    std::vector<int32_t> appliedSources;
    std::vector<std::array<int32_t, 4>> appliedSizes;  // pixel width and height, then device width and height
    int secureDesktopStates = 0;
    int releaseTriggers = 0;
    int updatePackages = 0;
    std::vector<int32_t> upgradeReconnects;
    int businessRoles = 0;
    int videoStops = 0;
    std::vector<std::wstring> names;
    std::vector<interfaces::ViewingToolbarState> toolbarStates;
    int layouts = 0;
    std::vector<std::pair<int32_t, int32_t>> offeredPositions;
    bool takesOfferedPositions = false;
    std::vector<std::array<bool, 3>> relayStates;
    std::vector<std::tuple<bool, int32_t, int32_t>> superScreenPrompts;
    std::vector<std::array<int32_t, 5>> appliedResolutions;  // screen, pixel width and height, width, height
    int checkedUpdateOffers = 0;
    std::vector<int32_t> checkedUpdateScreens;
    std::vector<int32_t> unsupportedCodes;
    struct Message {
        int32_t screen;
        std::wstring text;
        std::wstring argument;
    };
    std::vector<Message> messages;
    std::vector<Message> toasts;
    int updateOffers = 0;
    std::vector<std::tuple<int32_t, bool, bool>> updateOfferArgs;
    int outdatedNotices = 0;
    struct MouseMode {
        interfaces::MouseModeState state;
        int32_t reason;
        interfaces::RestorePoint restore;
    };
    // Grows by one with each report that holds this window's screen, so the last entry is the
    // newest. A report without the screen adds nothing here but still raises screenListsHanded.
    std::vector<shared::streaming::ScreenSource> shownScreens;
    int screenListsHanded = 0;  // applyScreenSources calls
    std::vector<int32_t> tabs;
    // Whether the report was of a super screen, and the ids it held.
    std::vector<std::pair<bool, std::vector<int32_t>>> superScreenSources;
    // A test sets this to play a window that waits for the super screen to change. The presenter
    // puts it back to false once it has handed that window the list.
    bool superScreenAsked = false;
    std::vector<ConnectionStatistics> statistics_;
    std::vector<MouseMode> mouseModes;
    std::vector<interfaces::SignalServerErrorInfo> serverErrors;
    std::vector<std::pair<bool, int32_t>> frameChanges;
    std::vector<int32_t> connectErrors;
    std::vector<int32_t> sessionErrors;
    std::vector<bool> controllableStates;
    std::vector<std::array<bool, 4>> permissionStates;  // control, capture, operate, sound

private:
    int32_t screen_;
};

}  // namespace client_core::video::testing
