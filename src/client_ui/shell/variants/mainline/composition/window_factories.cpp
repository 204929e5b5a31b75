#include "client_ui/shell/variants/mainline/composition/window_factories.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include "client_ui/shell/variants/mainline/composition/placeholder_window.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {

std::unique_ptr<PlaceholderWindow> createHomePageMainWindow(client_core::model::ModelContext*) {
    return std::make_unique<PlaceholderWindow>(QStringLiteral("HomePageMainWindow"));
}

std::unique_ptr<PlaceholderWindow> createLoginWindow(client_core::model::ModelContext*) {
    return std::make_unique<PlaceholderWindow>(QStringLiteral("LoginWindow"));
}

std::unique_ptr<PlaceholderWindow> createSafeLockWindow(bool assistanceForm) {
    auto window = std::make_unique<PlaceholderWindow>(QStringLiteral("SafeLockWindow"));
    window->setProperty("assistanceForm", assistanceForm);
    return window;
}

void showFeedbackWindow(const QString& url) {
    static QPointer<PlaceholderWindow> window;
    if (!window) {
        window = new PlaceholderWindow(QStringLiteral("FeedbackWidget"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(window, &PlaceholderWindow::sigCloseWindow, window, &QObject::deleteLater);
    }
    window->setProperty("pageUrl", url);
    window->show();
    window->raise();
}

}  // namespace client_ui::mainline
