#include "client_ui/shell/variants/mainline/composition/window_factories.h"

// The kit's window headers spell their slot sections with Qt's keywords,
// which this library turns off for the client core's headers.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include "client_ui/shell/features/home/home_page_assembler.h"
#include "client_ui/shell/features/home/home_page_main_window.h"
#undef slots
#undef signals

#include <QPointer>
#include <QString>
#include <QVariant>
#include <map>
#include <string>

#include "client_core/homepage/homeframe/presenter/home_frame_presenter.h"
#include "client_ui/shell/variants/mainline/composition/placeholder_window.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {

std::unique_ptr<home::HomePageMainWindow> createHomePageMainWindow(client_core::model::ModelContext* context) {
    auto window = std::make_unique<home::HomePageMainWindow>();
    if (context) window->assemble(std::make_unique<home::HomePageAssembler>(context, &openDeviceSessionWindow));
    return window;
}

void openDeviceSessionWindow(const client_core::homeframe::HomeControlSessionLaunch& launch) {
    // One session window per device until the session window family's own
    // manager takes over: the window is reused and raised.
    static std::map<std::string, QPointer<PlaceholderWindow>> windows;
    QPointer<PlaceholderWindow>& window = windows[launch.request.deviceId];
    if (!window) {
        window = new PlaceholderWindow(QStringLiteral("VideoMainWindow"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setProperty("deviceId", QString::fromStdString(launch.request.deviceId));
        window->setWindowTitle(QString::fromStdWString(launch.deviceName));
        window->resize(800, 500);
        ORVO_LOG_INFO("Client.Home") << "session_window_open result=created device_id=" << launch.request.deviceId;
    } else {
        ORVO_LOG_INFO("Client.Home") << "session_window_open result=reused device_id=" << launch.request.deviceId;
    }
    window->show();
    window->raise();
    window->activateWindow();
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
