#pragma once

// The parts the settings tabs build their cards from: a 600-wide white card
// with a border and its icon at (16, 20), a title at x 60, a grey info line,
// and the on/off label with its switch at the right end of a 72-high row.
//
// Threading: GUI thread only.

#include <QString>
#include <utility>

class QWidget;
class QFrame;

namespace ui_kit {
class ThemedLabel;
class ToggleSwitch;
}  // namespace ui_kit

namespace client_ui::settings {

inline constexpr int kSettingsCardWidth = 600;
// How far a state label reaches left of its 18-pixel slot, for the longer
// English "Off".
inline constexpr int kStateExtraWidth = 12;
// From the title's x to just before the state label of a row's switch.
inline constexpr int kCardInfoWidth = 440;

// A card named `name`; no icon for an empty `icon`.
QWidget* settingsCard(QWidget* parent, const char* name, int height, const QString& icon);
ui_kit::ThemedLabel* cardTitle(QWidget* parent, const char* name, const QString& text, int x, int y);
// The grey description under `title` in a 72-high row, `width` wide. A
// description wraps, it is never cut: when it takes two lines, title and
// description move up together so that they stay centred in the row.
ui_kit::ThemedLabel* cardInfo(QWidget* parent, const char* name, const QString& text, ui_kit::ThemedLabel* title,
                              int width = kCardInfoWidth);
void setCardInfoText(ui_kit::ThemedLabel* info, ui_kit::ThemedLabel* title, const QString& text);
// The state label ending at (x + 18, y + 24) and the switch 26 px right of x.
std::pair<ui_kit::ToggleSwitch*, ui_kit::ThemedLabel*> cardSwitch(QWidget* parent, const char* switchName,
                                                                  const char* stateName, int y, int x = 518);
QFrame* cardLine(QWidget* parent, const char* name, int y);

}  // namespace client_ui::settings
