#include "client_ui/shell/variants/mainline/ui_text_rows.h"

#include "client_ui/application/ui_text/ui_text.h"

namespace client_ui::mainline::ui_text {

QString productName() { return ::ui_text::kKerrowin; }
QString trayShowMainWindow() { return ::ui_text::kShowMainInterface; }
QString traySecurityLock() { return ::ui_text::kSecurityLock; }
QString trayHelpFeedback() { return ::ui_text::kHelpFeedback; }
QString trayQuit() { return ::ui_text::kQuit; }

QString coreText(int kind) {
    const QString* row = ::ui_text::coreTextRow(kind);
    return row ? *row : QString();
}

}  // namespace client_ui::mainline::ui_text
