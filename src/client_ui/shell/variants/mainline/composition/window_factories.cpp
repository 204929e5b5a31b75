#include "client_ui/shell/variants/mainline/composition/window_factories.h"

#include "client_core/login/presenter/login_presenter.h"
#include "client_core/model/model_context.h"
#include "client_core/safe_lock/presenter/safe_lock_presenter.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/feedback/feedback_widget.h"
#include "client_ui/shell/features/home/home_page_assembler.h"
#include "client_ui/shell/features/home/home_page_main_window.h"
#include "client_ui/shell/features/login/new_ui/login_top_level_window.h"
#include "client_ui/shell/features/login/new_ui/new_login_main_window.h"
#include "client_ui/shell/features/safe_lock/safe_lock_window.h"
#include "client_ui/shell/features/video_ui/home_notice.h"
#include "client_ui/shell/features/video_ui/home_video_window_manager.h"
#include "client_ui/shell/support/webview/message_box/message_box_center_widget.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/session/session_context.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QUuid>
#include <QVariant>

#include "client_core/homepage/homeframe/presenter/home_frame_presenter.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {
std::unique_ptr<home::HomePageMainWindow> createHomePageMainWindow(client_core::model::ModelContext* context,
                                                                   video_ui::HomeVideoWindowManager* sessions,
                                                                   home::HomeWindowServices services) {
    auto window = std::make_unique<home::HomePageMainWindow>();
    // A session that ends on an error leaves its reason over the home window.
    video_ui::setHomeToastSink([](const QString& text, int kind) {
        if (home::IMainWindowDelegate* home = home::mainWindowDelegate()) home->showToast(text, kind);
    });
    if (!context) return window;
    QPointer<video_ui::HomeVideoWindowManager> manager(sessions);
    QPointer<home::HomePageMainWindow> host(window.get());
    auto launcher = [manager, host](const client_core::homeframe::HomeControlSessionLaunch& launch) {
        if (!manager) return;
        video_ui::HomeControlSessionRequest request;
        request.deviceId = launch.request.deviceId;
        request.source = launch.request.source;
        request.viewMode = launch.request.viewModeEntry;
        request.displayName = launch.deviceName;
        request.remoteVersion = launch.clientVersion;
        request.platform = static_cast<int32_t>(launch.platform);
        request.windowKind = static_cast<int32_t>(launch.windowMode);
        request.force = launch.forceStart;
        const auto& details = launch.request.details;
        const video_ui::SessionLaunchContext source{details[0], details[1], details[2], details[3]};
        QScreen* screen = host && host->screen() ? host->screen() : QGuiApplication::primaryScreen();
        manager->startControlSession(request, source, screen ? qRound(screen->refreshRate()) : 60);
    };
    services.sessionLauncher = std::move(launcher);
    services.sessionWindows = sessions;
    services.guestGuideAllowed = [] {
        MarrowApplication* app = MarrowApplication::instance();
        const SessionContext* session = app != nullptr ? app->sessionContext() : nullptr;
        return session != nullptr && !session->isAutoRun && session->loginIdentity == 0;
    };
    window->assemble(std::make_unique<home::HomePageAssembler>(context, std::move(services)));
    return window;
}

std::unique_ptr<client_ui::login::LoginTopLevelWindow> createLoginWindow(client_core::model::ModelContext* context) {
    auto* content = new client_ui::login::NewLoginMainWindow(
        client_ui::login::kSmsQrLogin, QUuid::createUuid().toString(QUuid::WithoutBraces), QString());
    LoginModel* model = context ? context->loginModel().get() : nullptr;
    content->setPresenter(std::make_unique<LoginPresenter>(content, model));
    return std::make_unique<client_ui::login::LoginTopLevelWindow>(content);
}

std::unique_ptr<client_ui::safe_lock::SafeLockWindow> createSafeLockWindow(
    std::shared_ptr<client_core::safe_lock::SafeLockPresenter> presenter, bool assistanceForm) {
    if (!presenter) presenter = std::make_shared<client_core::safe_lock::SafeLockPresenter>(nullptr);
    return std::make_unique<client_ui::safe_lock::SafeLockWindow>(std::move(presenter), assistanceForm);
}

void showFeedbackWindow(const QString& url, const QString& token, const QString& clientExtraInfo) {
    client_ui::feedback::FeedbackWidget::showInstance(url, token, clientExtraInfo);
}

std::unique_ptr<webview::MessageBoxCenterWidget> createMessageCenterWindow(const QString& url,
                                                                          const QString& trustedHostPattern) {
    return std::make_unique<webview::MessageBoxCenterWidget>(url, trustedHostPattern);
}

}  // namespace client_ui::mainline
