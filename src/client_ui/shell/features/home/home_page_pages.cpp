#include "client_ui/shell/features/home/home_page_pages.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWindow>

#include "client_ui/shell/features/all_device/all_device_view.h"
#include "client_ui/shell/features/all_device/content_base_view.h"
#include "client_ui/shell/features/device_data/ui/device_desktop_view.h"
#include "client_ui/shell/features/favorite_device/favorite_device_view.h"
#include "client_ui/shell/features/remote_assist/remote_assist_page.h"
#include "client_ui/shell/features/settings/settings_page.h"

namespace client_ui::home {

ContentBaseView* createPage(PageKind kind, QWidget* parent,
                            client_core::remote_assist::IRemoteAssistWindowHost* windowHost) {
    switch (kind) {
        case PageKind::AllDevices:
            return new all_device::AllDeviceView(parent);
        case PageKind::FavoriteDevices:
            return new favorite_device::FavoriteDeviceView(parent, windowHost);
        case PageKind::RemoteAssist:
            return new client_ui::remote_assist::RemoteAssistPage(parent, windowHost);
        case PageKind::Settings:
            return new client_ui::settings::SettingsPage(parent);
    }
    return nullptr;
}

ContentBaseView* createDevicePage(const QString& deviceId, QWidget* parent) {
    QScreen* screen = parent && parent->window()->windowHandle() ? parent->window()->windowHandle()->screen()
                                                                  : QGuiApplication::primaryScreen();
    const int refreshRate = screen ? qRound(screen->refreshRate()) : 60;
    return device_data::createDeviceDesktopPage(deviceId, refreshRate, parent);
}

}  // namespace client_ui::home
