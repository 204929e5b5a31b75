#pragma once

// The UI texts the shell itself shows, read from the client's text table.
//
// Threading: GUI thread, or any thread once the language step has run.

#include <QString>

namespace client_ui::mainline::ui_text {

QString productName();
QString trayShowMainWindow();
QString traySecurityLock();
QString trayHelpFeedback();
QString trayQuit();

}  // namespace client_ui::mainline::ui_text

namespace client_ui::mainline::ui_text {
// The rows the client core asks for by number (0 to 24); empty otherwise.
QString coreText(int kind);
}  // namespace client_ui::mainline::ui_text
