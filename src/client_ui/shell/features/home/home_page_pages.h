#pragma once

// The pages the scene host shows. Pages of window families that are not in
// this tree yet are shown as an empty page named after their class, so the
// side panel and the navigation work the same way for every route.
//
// Threading: GUI thread only.

class QString;
class QWidget;

namespace client_core::remote_assist {
class IRemoteAssistWindowHost;
}

namespace client_ui::home {

class ContentBaseView;

enum class PageKind { AllDevices, FavoriteDevices, RemoteAssist, Settings };

// `windowHost` brings open remote-assistance session windows forward for
// the pages that start them.
ContentBaseView* createPage(PageKind kind, QWidget* parent,
                            client_core::remote_assist::IRemoteAssistWindowHost* windowHost = nullptr);
// Null when the device cannot be loaded.
ContentBaseView* createDevicePage(const QString& deviceId, QWidget* parent);

}  // namespace client_ui::home
