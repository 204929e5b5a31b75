#pragma once

// The change list that adapts the compiled-in session menu ("new_menu.xml")
// and screen-tab menu ("screen_menu.xml") to one session: each builder reads
// the session's state and appends MenuItemSpec entries in the order the menu
// applies them. Flag attributes take 0 (unchanged), 1 (false) or 2 (true).
//
// Pure functions of the state; GUI thread only because the UI texts are
// read from the process-wide text table.

#include "client_ui/shell/features/video_ui/menus/session_menu_state.h"
#include "client_ui/uikit/menu/new_menu_object.h"

namespace client_ui::video_ui {

using MenuChangeList = QVector<MenuItemSpec>;

// The radio group every resolution, scale and screen entry belongs to.
inline constexpr char kResolutionGroup[] = "013A1EE4-EBB3-4604-BEB1-E3619B5036BE";

void appendItemUpdate(const QString& name, const QVariantMap& attributes, MenuChangeList& list);
void setItemVisible(const QString& name, bool visible, MenuChangeList& list);

// Display section: `sessionMenu` puts the entries under "display",
// otherwise under the screen-tab menu's "root". Nothing without a presenter.
void initResolutionItems(const SessionMenuState& state, bool sessionMenu, MenuChangeList& list);
void initScaleAndScreenItems(const SessionMenuState& state, bool sessionMenu, MenuChangeList& list);

// The text of a mode entry: "W × H", with " (HiDPI)" for a mode of at
// least twice the pixels.
QString resolutionItemText(const DisplayMode& mode);
// The size a mode stands for on this peer: the pixel size for a Linux peer
// when it is known, else the mode's size.
DisplayMode shownSize(const DisplayMode& mode, int platform);

// Everything outside the display section.
void initVolumeItems(const SessionMenuState& state, MenuChangeList& list);
void initMiniWindowOpacityItem(const SessionMenuState& state, MenuChangeList& list);
void initFileTransferItem(const SessionMenuState& state, MenuChangeList& list);
void initFullScreenItems(const SessionMenuState& state, MenuChangeList& list);
void initQualityItems(const SessionMenuState& state, MenuChangeList& list);
void initWindowModeItems(const SessionMenuState& state, MenuChangeList& list);
void initSafetyItems(const SessionMenuState& state, int menuKind, MenuChangeList& list);
void initControlledSoundItems(const SessionMenuState& state, MenuChangeList& list);
void initPeripheralItems(const SessionMenuState& state, MenuChangeList& list);
void initMouseModeItems(const SessionMenuState& state, MenuChangeList& list);
void initToolItems(const SessionMenuState& state, MenuChangeList& list);
void initShortcutTexts(const SessionMenuState& state, MenuChangeList& list);

// The whole list of the session menu, in the order the menu applies it.
MenuChangeList buildSessionMenuChanges(const SessionMenuState& state);
// The whole list of the screen-tab menu.
MenuChangeList buildScreenMenuChanges(const SessionMenuState& state);

}  // namespace client_ui::video_ui
