#include "client_ui/shell/variants/mainline/ui_text_rows.h"

namespace client_ui::mainline::ui_text {

QString productName() { return QStringLiteral("Kerrowin"); }
QString trayShowMainWindow() { return QStringLiteral("Show main interface"); }
QString traySecurityLock() { return QStringLiteral("Security Lock"); }
QString trayHelpFeedback() { return QStringLiteral("Help & Feedback"); }
QString trayQuit() { return QStringLiteral("Quit"); }

}  // namespace client_ui::mainline::ui_text

namespace client_ui::mainline::ui_text {

QString coreText(int kind) {
    static const char* const kTexts[] = {
        "Copying",
        "to",
        "(Cloud Device)",
        "Universal Screen",
        "Virtual screen",
        "Monitor",
        "Monitor %d (%ls)",
        "Low-cost Mode",
        "Clear",
        "High Definition",
        "Original Image",
        "Auto (%1)",
        "The host device does not support HDR.",
        "The host device does not support True Color.",
        "The client device does not support HDR.",
        "The client device does not support True Color.",
        "HDR disabled.",
        "HDR enabled.",
        "Device performance limited. You can try turning off True Color and reducing the image quality to %1 and "
        "try again.",
        "Device performance limited. Try disabling HDR and try again.",
        "Device performance limited. Try disabling HDR and True Color and try again.",
        "Device performance limited. The maximum supported image quality is %1.",
        "Device performance limited. Please try turning off True Color and try again.",
        "Device performance limited. You can try disabling HDR and reducing the image quality to %1 and try again.",
        "Device performance limited. Please lower the image quality to %1 and try again.",
    };
    if (kind < 0 || kind >= static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0]))) return {};
    return QString::fromUtf8(kTexts[kind]);
}

}  // namespace client_ui::mainline::ui_text
