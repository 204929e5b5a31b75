#pragma once

// The home window's side panel: the scene with the user's devices and the
// remote-assistance entries in a scroll area, and the settings row below a
// separator. It is the view of the side-panel presenter, which it owns: it
// turns row clicks into presenter calls and re-emits the presenter's
// decisions as Qt signals the home content acts on.
//
// Panel data that arrives while a click's strip slides (or a header's
// section slides) is held back and the latest of it applied once the panel
// is idle again, polled every 50 ms: setting the rows' selection under a
// running strip would leave the wrong row selected when the strip lands.
//
// Threading: GUI thread only. Presenter calls into the view and back may
// nest; the deferred hand-back of a selected route runs one event-loop turn
// later, and the held-back data 50 ms later, with the view as context.

#include <QWidget>
#include <memory>

#include "client_core/homepage/navigation_panel/presenter/home_navigation_panel_presenter.h"

Q_DECLARE_METATYPE(client_core::navigation::HomeNavigationRequest)

namespace ui_kit {
class VerticalScrollArea;
}

namespace client_ui::device_manager {

class DeviceLeafItem;
class DeviceManagerScene;

class DeviceManagerView : public QWidget, public client_core::navigation_panel::IHomeNavigationPanelView {
    Q_OBJECT

public:
    explicit DeviceManagerView(QWidget* parent = nullptr);
    ~DeviceManagerView() override;

    // Takes the first presenter only; a later one is destroyed.
    void setPresenter(std::unique_ptr<client_core::navigation_panel::HomeNavigationPanelPresenter> presenter);
    client_core::navigation_panel::HomeNavigationPanelPresenter* presenter() const { return presenter_.get(); }
    // Asks the presenter to refresh its state (an empty id: no preference).
    void selectNavigationItem(const std::string& itemId);
    // The page the home content now shows.
    void setCurrentRoute(const client_core::navigation::HomeNavigationRequest& route);
    // The controlled-session card: wanted (its text hidden or shown), its
    // text to fade in, no longer wanted. Each takes effect through the
    // presenter's next status; `animated` slides the card or fades its text.
    void requestControlledCard(bool animated, bool textVisible);
    void showControlledCardText(bool animated);
    void releaseControlledCard(bool animated);
    // The controlled-session card stands in for the collapsed panel.
    bool controlledCardRequested() const { return cardRequested_; }

    DeviceManagerScene* scene() const { return scene_; }
    DeviceLeafItem* settingsItem() const { return settings_; }

    // IHomeNavigationPanelView
    void applySignalingStatus(const client_core::navigation_panel::HomeNavigationPanelStatus& status) override;
    void setDeviceItems(const std::vector<client_core::navigation_panel::HomeNavigationPanelItem>& myDeviceItems,
                        const std::vector<client_core::navigation_panel::HomeNavigationPanelItem>& cloudItems) override;
    void setPanelModel(const client_core::navigation_panel::HomeNavigationPanelModel& model) override;
    void selectRoute(const client_core::navigation::HomeNavigationRequest& request) override;
    void activateFirstSectionItem(client_core::navigation_panel::HomeNavigationPanelSectionType section,
                                  int mode) override;
    void submitNavigationRequest(const client_core::navigation::HomeNavigationRequest& request) override;

Q_SIGNALS:
    void deviceControlRequested(const QString& deviceId);
    void navigationRequested(const client_core::navigation::HomeNavigationRequest& request);
    void controlledExpandRequested();
    void reconnectSignalServerRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kPanelDataRetryMs = 50;

    void preparePresenter();
    // Holds the panel data back until the panel's click has ended.
    void holdPanelData();
    void applyPanelData();
    bool selectRouteItem(const client_core::navigation::HomeNavigationRequest& request);
    void syncControlledCard(bool allowed);

    ui_kit::VerticalScrollArea* scrollArea_ = nullptr;
    DeviceManagerScene* scene_ = nullptr;
    DeviceLeafItem* settings_ = nullptr;
    std::unique_ptr<client_core::navigation_panel::HomeNavigationPanelPresenter> presenter_;
    client_core::navigation_panel::HomeNavigationPanelStatusKind lastState_ =
        client_core::navigation_panel::HomeNavigationPanelStatusKind::Normal;
    bool cardRequested_ = false;
    bool cardTextVisible_ = false;
    bool cardShowAnimated_ = false;
    bool cardTextAnimated_ = false;
    bool cardHideAnimated_ = false;
    bool cardShown_ = false;
    bool shownTextVisible_ = false;
    bool offlineShown_ = false;
    int lastOfflineCode_ = 0;
    client_core::navigation_panel::HomeNavigationPanelModel panelData_;
    bool dataPending_ = false;
    bool retryScheduled_ = false;
};

}  // namespace client_ui::device_manager
