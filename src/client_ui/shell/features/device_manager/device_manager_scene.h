#pragma once

// The scrolling content of the side panel: the controlled-session card and
// the signalling notice when they apply, the "My Device" section (one row per
// device and the all-devices entry) and the "Remote Assistance" section with
// its two entries. It reports clicks and double clicks as the panel
// presenter's requests; which row is selected is decided by the presenter.
//
// Threading: GUI thread only.

#include <QPointer>
#include <QWidget>
#include <vector>

#include "client_core/homepage/navigation_panel/presenter/home_navigation_panel_presenter.h"

class QLabel;
class QVBoxLayout;

namespace client_ui::device_manager {

class DeviceLeafItem;
class SigtranOfflineCard;
class ControlledMessageCard;

class DeviceManagerScene : public QWidget {
    Q_OBJECT

public:
    explicit DeviceManagerScene(QWidget* parent = nullptr);

    void setMyDevices(const std::vector<client_core::navigation_panel::HomeNavigationPanelItem>& items);
    void applySelection(const client_core::navigation_panel::HomeNavigationPanelModel& model);
    // True when a row of the section carries the id (it is then selected).
    bool selectItem(client_core::navigation_panel::HomeNavigationPanelSectionType section, const QString& id);
    // Clicks the section's first row.
    void activateFirstItem(client_core::navigation_panel::HomeNavigationPanelSectionType section);
    void clearSelection();

    void setSignalServerStatus(bool connected, int code, bool reconnecting);
    void showControlledCard(bool textVisible);
    void hideControlledCard();

    // For tests and the window's probes.
    DeviceLeafItem* deviceRow(const QString& id) const;
    const std::vector<DeviceLeafItem*>& myDeviceRows() const { return myRows_; }
    SigtranOfflineCard* offlineCard() const;
    ControlledMessageCard* controlledCard() const;

Q_SIGNALS:
    void navigationItemActivated(
        const client_core::navigation_panel::HomeNavigationPanelItemActivationRequest& request);
    void deviceDoubleClicked(const client_core::navigation_panel::HomeNavigationPanelDeviceDoubleClickRequest& request);
    void controlledExpandRequested();
    void reconnectSignalServerRequested();
    // A section header was clicked: its rows were folded away or shown.
    void sectionExpandedChanged(client_core::navigation_panel::HomeNavigationPanelSectionType section, bool expanded);

public:
    bool isSectionExpanded(client_core::navigation_panel::HomeNavigationPanelSectionType section) const;
    // Folds or shows a section's rows without reporting it.
    void setSectionExpanded(client_core::navigation_panel::HomeNavigationPanelSectionType section, bool expanded);
    QLabel* sectionHeader(client_core::navigation_panel::HomeNavigationPanelSectionType section) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    DeviceLeafItem* addRow(QVBoxLayout* layout, int index, int kind, const QString& id, const QString& title);
    void relayout();

    QVBoxLayout* layout_ = nullptr;
    QVBoxLayout* myLayout_ = nullptr;
    QLabel* myHeader_ = nullptr;
    QLabel* assistHeader_ = nullptr;
    std::vector<DeviceLeafItem*> myRows_;
    std::vector<DeviceLeafItem*> assistRows_;
    bool myExpanded_ = true;
    bool assistExpanded_ = true;
    QPointer<SigtranOfflineCard> offline_;
    QPointer<ControlledMessageCard> controlled_;
};

}  // namespace client_ui::device_manager
