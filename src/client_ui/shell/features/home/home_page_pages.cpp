#include "client_ui/shell/features/home/home_page_pages.h"

#include <QString>

#include "client_ui/shell/features/all_device/all_device_view.h"
#include "client_ui/shell/features/all_device/content_base_view.h"

namespace client_ui::home {
namespace {

ContentBaseView* namedPage(int type, const char* className, QWidget* parent) {
    auto* page = new ContentBaseView(type, parent);
    page->setObjectName(QString::fromLatin1(className));
    return page;
}

}  // namespace

ContentBaseView* createPage(PageKind kind, QWidget* parent) {
    switch (kind) {
        case PageKind::AllDevices:
            return new all_device::AllDeviceView(parent);
        case PageKind::FavoriteDevices:
            return namedPage(kFavoriteDeviceContent, "FavoriteDeviceView", parent);
        case PageKind::RemoteAssist:
            return namedPage(kRemoteAssistContent, "RemoteAssistPage", parent);
        case PageKind::Settings:
            return namedPage(kSettingsContent, "SettingsPage", parent);
    }
    return nullptr;
}

ContentBaseView* createDevicePage(const QString& deviceId, QWidget* parent) {
    if (deviceId.isEmpty()) return nullptr;
    return namedPage(kDeviceContent, "DeviceDesktopView", parent);
}

}  // namespace client_ui::home
