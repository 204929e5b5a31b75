#pragma once

// Builds the item widget for a description's type word ("radio_button",
// "split", "volume", ...). GUI thread only.

class QString;
class QWidget;

namespace ui_kit {

class NewMenuObject;

// The new widget (a child of `parent` when given), or null with a warning for
// a type word the table does not know (compared exactly, case included).
QWidget* createMenuItemWidget(const QString& type, int width, NewMenuObject* node, QWidget* parent);

}  // namespace ui_kit
