#include "client_ui/shell/features/home/home_page_pages.h"

#include <QString>

#include "client_ui/shell/features/all_device/all_device_view.h"
#include "client_ui/shell/features/all_device/content_base_view.h"
#include "client_ui/shell/features/device_data/ui/device_desktop_view.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/shell/features/remote_assist/remote_assist_page.h"
#include "client_ui/shell/features/settings/settings_page.h"

namespace client_ui::home {
namespace {

ContentBaseView* namedPage(int type, const char* className, QWidget* parent) {
    auto* page = new ContentBaseView(type, parent);
    page->setObjectName(QString::fromLatin1(className));
    return page;
}

}  // namespace

ContentBaseView* createPage(PageKind kind, QWidget* parent,
                            client_core::remote_assist::IRemoteAssistWindowHost* windowHost) {
    switch (kind) {
        case PageKind::AllDevices:
            return new all_device::AllDeviceView(parent);
        case PageKind::FavoriteDevices:
            return namedPage(kFavoriteDeviceContent, "FavoriteDeviceView", parent);
        case PageKind::RemoteAssist:
            return new client_ui::remote_assist::RemoteAssistPage(parent, windowHost);
        case PageKind::Settings:
            return new client_ui::settings::SettingsPage(parent);
    }
    return nullptr;
}

ContentBaseView* createDevicePage(const QString& deviceId, QWidget* parent) {
    auto* core = client_core::ClientCore::instance();
    auto* context = core ? core->modelContext() : nullptr;
    auto devices = context ? context->myDeviceModel() : nullptr;
    const auto snapshot = devices ? devices->deviceSnapshot(deviceId.toStdString()) : std::nullopt;
    if (!snapshot) return nullptr;
    auto* page = new device_data::DeviceDesktopView(parent);
    if (page->loadDevice(*snapshot)) return page;
    delete page;
    return nullptr;
}

}  // namespace client_ui::home
