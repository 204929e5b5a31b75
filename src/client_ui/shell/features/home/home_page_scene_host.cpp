#include "client_ui/shell/features/home/home_page_scene_host.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>

#include "client_ui/shell/features/all_device/content_base_view.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/home/home_page_pages.h"
#include "client_ui/shell/features/remote_assist/remote_assist_page.h"
#include "client_ui/shell/features/settings/settings_page.h"
#include "utils/log/log_line.h"

namespace client_ui::home {
namespace {

using client_core::navigation::HomeNavigationKind;

constexpr const char* kDeviceIdProperty = "contentDeviceId";

}  // namespace

bool HomePageSceneHost::showRoute(const client_core::navigation::HomeNavigationRequest& request) {
    QWidget* view = content_ ? content_->pageView() : nullptr;
    if (!view) {
        ORVO_LOG_WARN("") << "home_route result=skipped reason=content_unavailable";
        return false;
    }
    switch (request.kind) {
        case HomeNavigationKind::DeviceDetail:
            if (!showDevicePage(QString::fromStdString(request.deviceId))) return false;
            break;
        case HomeNavigationKind::AllDevice:
            content_->setCurrentContentPage(createPage(PageKind::AllDevices, view));
            break;
        case HomeNavigationKind::FavoriteDevice:
            ORVO_LOG_INFO("") << "kFavoriteDevice";
            content_->setCurrentContentPage(createPage(PageKind::FavoriteDevices, view));
            break;
        case HomeNavigationKind::RemoteAssist:
            showRemoteAssistPage(request);
            break;
        case HomeNavigationKind::Settings: {
            ContentBaseView* page = createPage(PageKind::Settings, view);
            // The keep-awake setting takes effect at once, not at the next
            // periodic refresh.
            if (auto* settings = qobject_cast<settings::SettingsPage*>(page)) {
                QObject::connect(settings, &settings::SettingsPage::preventSleep, content_,
                                 &HomePageContent::preventSleep);
            }
            content_->setCurrentContentPage(page);
            break;
        }
        default:
            return false;
    }
    content_->setCurrentPageRoute(request);
    return true;
}

void HomePageSceneHost::showRemoteAssistPage(const client_core::navigation::HomeNavigationRequest& request) {
    ORVO_LOG_INFO("") << "Start Remote Assistant";
    auto* page = qobject_cast<remote_assist::RemoteAssistPage*>(content_->currentContentPage());
    if (page) {
        ORVO_LOG_INFO("") << "Reuse current Remote Assistant page";
    } else {
        page = static_cast<remote_assist::RemoteAssistPage*>(
            createPage(PageKind::RemoteAssist, content_->pageView(), content_));
        content_->setCurrentContentPage(page);
    }
    if (const auto& args = request.remoteAssistArgs) {
        page->applyStartRequest(QString::fromStdString(args->deviceCode),
                                QString::fromStdString(args->verificationCode), args->flag);
    }
}

bool HomePageSceneHost::showDevicePage(const QString& deviceId) {
    if (auto* page = qobject_cast<ContentBaseView*>(content_->currentContentPage())) {
        const bool devicePage = page->contentType() == kDeviceContent || page->contentType() == 5;
        if (devicePage && page->property(kDeviceIdProperty).toString() == deviceId) return true;
    }
    ContentBaseView* page = createDevicePage(deviceId, content_->pageView());
    if (!page) {
        ORVO_LOG_WARN("") << "device_detail_route result=failed reason=snapshot_unavailable";
        return false;
    }
    page->setProperty(kDeviceIdProperty, deviceId);
    content_->setCurrentContentPage(page);
    return true;
}

}  // namespace client_ui::home
