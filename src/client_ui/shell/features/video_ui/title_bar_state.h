#pragma once

// Everything a session window's title bar shows, kept as one record and
// applied whole: every change sets its field and re-applies the record, so
// the bar never shows a mix of old and new switches.
//
// fillTitleBarState derives the window-context fields; applyTitleBarState
// hands the whole record to the title bar in a fixed order. GUI thread
// only.

#include <cstdint>
#include <string>

namespace client_ui::video_ui {

class VideoContentTitle;

struct TitleBarState {
    bool isChild = false;     // kept; not applied
    std::string deviceTitle;  // UTF-8
    std::string screenTitle;  // UTF-8, the child window's second text
    // 1 an ordinary screen, 2 a virtual screen, 3 the super screen.
    uint32_t screenTitleKind = 0;
    // 0 hides the title area, 1 the device title, 2 the child-window title.
    uint32_t titleLayout = 0;
    bool tabsVisible = false;
    bool addTabVisible = true;
    bool tabsEnabled = true;
    bool menuEntryVisible = false;
    bool toolsEnabled = true;
    // 0 the close icon, 1 the "back to the main window" icon.
    uint32_t closeButtonMode = 0;
    bool maximized = false;
    bool addTabBusy = false;
    bool networkIconVisible = true;
    bool privacyIconVisible = true;
    uint32_t privacyAttention = 0;
    bool toolFlag = true;
    bool viewingFlag = true;  // kept; not applied
    uint32_t toolValue = 0;
    // The microphone button's page: 0 muted, 1 live, 2 disabled.
    uint8_t toolIndex = 0;

    bool operator==(const TitleBarState& other) const;
};

// What the window knows that decides the title area.
struct TitleBarContext {
    bool child = false;
    std::string deviceName;  // UTF-8
    std::string screenName;  // UTF-8, the shown screen's name
    bool virtualScreen = false;
    bool superScreen = false;
    int tabCount = 0;
    bool pinnedOnTop = false;
    bool tabsInitialised = false;
    bool virtualDisplayAddBlocked = true;
};

// Sets the fields the window context decides; the others keep their values
// (an add button hidden stays hidden).
void fillTitleBarState(TitleBarState& state, const TitleBarContext& context);

// Applies the whole record to `title` (nothing without one).
void applyTitleBarState(const TitleBarState& state, VideoContentTitle* title);

// The close button's icon for a close-button mode.
const char* closeButtonIcon(uint32_t closeButtonMode);

}  // namespace client_ui::video_ui
