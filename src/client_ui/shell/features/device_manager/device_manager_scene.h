#pragma once

// The scrolling content of the side panel: the controlled-session card and
// the signalling notice when they apply, the "My Device" section (one row per
// device and the all-devices entry) and the "Remote Assistance" section with
// its two entries. It reports clicks and double clicks as the panel
// presenter's requests; which row is selected is decided by the presenter.
//
// Cards and sections slide: a card or notice that comes or goes pushes the
// sections down or pulls them up over 300 ms, and a header click folds or
// opens its section over 30 ms per row (at most 150 ms). Moves run one at a
// time (see content_scene.h); layout and the presenter's expansion data wait
// until the running slide has ended, and a header refuses clicks while its
// own slide runs.
//
// Threading: GUI thread only.

#include <QDeadlineTimer>
#include <QPointer>
#include <vector>

#include "client_core/homepage/navigation_panel/presenter/home_navigation_panel_presenter.h"
#include "client_ui/uikit/widgets/animation/content_scene.h"

namespace client_ui::device_manager {

class DeviceLeafItem;
class DevicesSubView;
class FunctionLeafItem;
class SigtranOfflineCard;
class ControlledMessageCard;

class DeviceManagerScene : public ui_kit::ContentScene {
    Q_OBJECT

public:
    static constexpr int kCardSlideMs = 300;
    static constexpr int kRowSlideMs = 30;
    static constexpr int kMaxSlideRows = 5;
    static constexpr int kRelayoutRetryMs = 200;

    explicit DeviceManagerScene(QWidget* parent = nullptr);
    ~DeviceManagerScene() override;

    void setMyDevices(const std::vector<client_core::navigation_panel::HomeNavigationPanelItem>& items);
    void applySelection(const client_core::navigation_panel::HomeNavigationPanelModel& model);
    // True when a row of the section carries the id (it is then selected).
    bool selectItem(client_core::navigation_panel::HomeNavigationPanelSectionType section, const QString& id);
    // Clicks the section's first row.
    void activateFirstItem(client_core::navigation_panel::HomeNavigationPanelSectionType section);
    void clearSelection();

    void setSignalServerStatus(bool connected, int code);
    // A new card slides in (animated) or appears; an existing one only
    // shows or hides its text.
    void showControlledCard(bool animated, bool textVisible);
    void hideControlledCard(bool animated);
    // Makes the card's text visible, fading it in when animated.
    void updateControlledCard(bool animated);

    // For tests and the window's probes.
    DeviceLeafItem* deviceRow(const QString& id) const;
    const std::vector<DeviceLeafItem*>& myDeviceRows() const;
    SigtranOfflineCard* offlineCard() const;
    ControlledMessageCard* controlledCard() const;
    FunctionLeafItem* sectionHeader(client_core::navigation_panel::HomeNavigationPanelSectionType section) const;
    DevicesSubView* sectionList(client_core::navigation_panel::HomeNavigationPanelSectionType section) const;

    bool isSectionExpanded(client_core::navigation_panel::HomeNavigationPanelSectionType section) const;
    // The presenter's expansion: folds or shows a section's rows at once,
    // without reporting it; ignored while a slide runs.
    void setSectionExpanded(client_core::navigation_panel::HomeNavigationPanelSectionType section, bool expanded);

Q_SIGNALS:
    void navigationItemActivated(
        const client_core::navigation_panel::HomeNavigationPanelItemActivationRequest& request);
    void deviceDoubleClicked(const client_core::navigation_panel::HomeNavigationPanelDeviceDoubleClickRequest& request);
    void controlledExpandRequested();
    void reconnectSignalServerRequested();
    // A section header was clicked: its rows fold away or come back.
    void sectionExpandedChanged(client_core::navigation_panel::HomeNavigationPanelSectionType section, bool expanded);

private:
    // A row of the list, not yet placed in it.
    DeviceLeafItem* createRow(DevicesSubView* list, int kind, const QString& id, const QString& title);
    void onHeaderClicked(client_core::navigation_panel::HomeNavigationPanelSectionType section);
    // Slides (durationMs > 0) or moves a section's rows in or out.
    void moveSection(DevicesSubView* list, bool expanded, int durationMs);
    // Places every block from the recorded state; waits for a running slide.
    void relayout();

    FunctionLeafItem* myHeader_ = nullptr;
    DevicesSubView* myList_ = nullptr;
    FunctionLeafItem* assistHeader_ = nullptr;
    DevicesSubView* assistList_ = nullptr;
    QPointer<SigtranOfflineCard> offline_;
    QPointer<ControlledMessageCard> controlled_;
    QDeadlineTimer headerLock_;
    bool relayoutScheduled_ = false;
};

}  // namespace client_ui::device_manager
