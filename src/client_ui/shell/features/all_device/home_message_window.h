#pragma once

// The home window's message window: the one box (form, confirmation, error,
// panel) the pages show over the home window at a time. Showing one closes
// the one before. Without a home window nothing is shown: the content is
// deleted, the refusal logged and null returned, so callers test the frame.
//
// Threading: GUI thread only.

class QString;
class QWidget;

namespace ui_kit {
class CommandMessageBox;
class GlobalMessageFrame;
class InputMessageBox;
}  // namespace ui_kit

namespace client_ui::home {

// Message types of the frames ("FrameName"): forms, error and command boxes.
constexpr int kMessageTypeForm = 1;

// Wraps nothing: `content` is shown as it is (a CommonContentBox, say).
ui_kit::GlobalMessageFrame* showMessageWindow(QWidget* content, int type);
void closeMessageWindow();
// The frame shown now, or null.
ui_kit::GlobalMessageFrame* currentMessageWindow();

// The box in a content box of its size with `margin` round it; the box's
// sigCloseWindow closes the frame.
ui_kit::GlobalMessageFrame* showCommandMessageBox(ui_kit::CommandMessageBox* box, int margin, int type);
ui_kit::GlobalMessageFrame* showInputMessageBox(ui_kit::InputMessageBox* box, int margin, int type);
// Any box widget with a sigCloseWindow() signal.
ui_kit::GlobalMessageFrame* showBoxWidget(QWidget* box, int margin, int type);
// The kit's error box with its default texts, or with these (plain text).
ui_kit::GlobalMessageFrame* showErrorMessageBox();
ui_kit::GlobalMessageFrame* showErrorMessageBoxWithText(const QString& title, const QString& content, int type);

}  // namespace client_ui::home
