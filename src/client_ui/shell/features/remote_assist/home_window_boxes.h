#pragma once

// Shows the page's prompts and error boxes over the home window. Without a
// home window nothing is shown: the box is deleted, the refusal logged and
// null returned, so callers test the frame before they touch it.
// GUI thread only.

class QString;
class QWidget;

namespace ui_kit {
class GlobalMessageFrame;
}

namespace client_ui::remote_assist {

// Wraps `box` into a content box with the given footer height and shows it
// as a modal message over the home window. The frame takes the box.
ui_kit::GlobalMessageFrame* showInHomeWindow(QWidget* box, int footerHeight);

// The home window's error box with a title and a plain-text content.
ui_kit::GlobalMessageFrame* showErrorInHomeWindow(const QString& title, const QString& content);

}  // namespace client_ui::remote_assist
