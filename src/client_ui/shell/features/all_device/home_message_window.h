#pragma once

// The pages' boxes as the home window's message window: each box goes in a
// content box with its margin and is shown through the home window, which
// keeps one message window at a time. Without a home window nothing is
// shown and the box is deleted; callers test the returned frame.
//
// Threading: GUI thread only.

class QString;
class QWidget;

namespace ui_kit {
class GlobalMessageFrame;
}  // namespace ui_kit

namespace client_ui::all_device {

// Frame type of the pages' forms, error and command boxes.
constexpr int kMessageTypeForm = 1;

// `box` needs a sigCloseWindow() signal, which closes the frame.
ui_kit::GlobalMessageFrame* showBoxInMessageWindow(QWidget* box, int margin, int type);
void closeMessageWindow();
// The kit's error box with its default texts, or with these (plain text).
ui_kit::GlobalMessageFrame* showErrorBox();
ui_kit::GlobalMessageFrame* showErrorBoxWithText(const QString& title, const QString& content, int type);

}  // namespace client_ui::all_device
