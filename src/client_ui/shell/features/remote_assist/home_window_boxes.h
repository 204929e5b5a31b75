#pragma once

// Shows the page's prompts and error boxes over the home window. Without a
// home window nothing is shown: the box is deleted, the refusal logged and
// null returned, so callers test the frame before they touch it.
// GUI thread only.

class QString;
class QWidget;

namespace ui_kit {
class ErrorMessageBox;
class GlobalMessageFrame;
}

namespace client_ui::remote_assist {

// Wraps `box` into a content box with the given footer height and shows it
// as a modal message over the home window. The frame takes the box.
ui_kit::GlobalMessageFrame* showInHomeWindow(QWidget* box, int footerHeight);

// The home window's error box with a title and a plain-text content.
ui_kit::GlobalMessageFrame* showErrorInHomeWindow(const QString& title, const QString& content);

// The home window's error box with its own texts ("the operation failed,
// check the network and try again").
ui_kit::GlobalMessageFrame* showDefaultErrorInHomeWindow();

// Shows `box` as the home window's error box; its button closes it.
ui_kit::GlobalMessageFrame* showErrorBoxInHomeWindow(ui_kit::ErrorMessageBox* box);

}  // namespace client_ui::remote_assist
