/*
 * Turns what a session window knows about itself into the values its title bar shows, then hands
 * those values to the title widget. A caller fills the record from the window context, changes
 * further fields as it needs, and applies the record in one call that runs the widget's setters
 * one after another. Two records compare through a tuple of references to their fields, so a
 * caller can tell whether anything changed. A record applied to a null title does nothing.
 */
#include "client_ui/shell/features/video_ui/title_bar_state.h"

#include <QString>
#include <tuple>

#include "client_ui/shell/features/video_ui/title_bar/video_content_title.h"

namespace client_ui::video_ui {
namespace {

// The tuple holds references into the record, so it must not outlive it. A field added to the
// struct has to be added here too, or operator== misses a change in it.
auto fields(const TitleBarState& s) {
    return std::tie(s.isChild, s.deviceTitle, s.screenTitle, s.screenTitleKind, s.titleLayout, s.tabsVisible,
                    s.addTabVisible, s.tabsEnabled, s.menuEntryVisible, s.toolsEnabled, s.closeButtonMode, s.maximized,
                    s.addTabBusy, s.networkIconVisible, s.privacyIconVisible, s.privacyAttention, s.toolFlag,
                    s.viewingFlag, s.toolValue, s.toolIndex);
}

}  // namespace

bool TitleBarState::operator==(const TitleBarState& other) const { return fields(*this) == fields(other); }

void fillTitleBarState(TitleBarState& state, const TitleBarContext& context) {
    state.isChild = context.child;
    state.deviceTitle = context.deviceName;
    state.screenTitle = context.screenName;
    // The super screen wins when both flags are set: superScreen and virtualScreen together give
    // 3, not 2.
    state.screenTitleKind = context.superScreen ? 3 : (context.virtualScreen ? 2 : 1);
    state.titleLayout = context.child ? 2 : 1;
    state.tabsVisible = !context.child && context.tabsInitialised;
    state.closeButtonMode = context.child ? 1 : 0;
    // This can only turn the button off. With the flag already false, lifting the block leaves it
    // false until other code sets it.
    if (state.addTabVisible) state.addTabVisible = !context.virtualDisplayAddBlocked;
}

const char* closeButtonIcon(uint32_t closeButtonMode) {
    return closeButtonMode == 1 ? "window/return_main_window" : "multi_screen/close";
}

void applyTitleBarState(const TitleBarState& state, VideoContentTitle* title) {
    if (!title) return;
    const QString device = QString::fromStdString(state.deviceTitle);
    switch (state.titleLayout) {
        case 0:
            title->setNormalTitleVisible(false);
            break;
        case 1:
            title->showNormalTitle(device);
            title->setSectionVisible(true);
            break;
        case 2:
            // The kind becomes two flags: 2 gives true and false, 3 gives false and true, and 1
            // gives false for both.
            title->showChildTitle(device, QString::fromStdString(state.screenTitle), state.screenTitleKind == 2,
                                  state.screenTitleKind == 3);
            title->setSectionVisible(true);
            break;
        // An unknown layout leaves the title text as the last call set it; the setters below still
        // run.
        default:
            break;
    }
    title->setTabsVisible(state.tabsVisible);
    if (TabWidget* tabs = title->tabWidget()) tabs->setAddTabVisible(state.addTabVisible);
    title->setTabsEnabled(state.tabsEnabled);
    title->setMenuButtonVisible(state.menuEntryVisible);
    // The session menu's button is the tool area's control the session
    // turns off; the window buttons always work.
    title->setMenuButtonEnabled(state.toolsEnabled);
    title->setCloseIcon(QString::fromLatin1(closeButtonIcon(state.closeButtonMode)));
    title->setMaxState(state.maximized);
    if (TabWidget* tabs = title->tabWidget()) tabs->setAddTabBusy(state.addTabBusy);
    title->setShowConnectionStatus(state.networkIconVisible);
    title->setShowPrivacyStatus(state.privacyIconVisible);
    title->setPrivacyState(state.privacyAttention == 1);
    title->setMicrophoneSupported(state.toolFlag);
    // Whatever the value, this step leaves the microphone hidden: it is
    // not offered in a session window.
    title->applyMicrophoneState(static_cast<int>(state.toolValue));
    title->setMicrophoneCurrentIndex(state.toolIndex);
    title->updateTitleLayout();
}

}  // namespace client_ui::video_ui
