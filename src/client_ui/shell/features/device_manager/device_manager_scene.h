#pragma once

// The scrolling content of the side panel: the controlled-session card and
// the signalling notice when they apply, the "My Device" section (one row per
// device and the all-devices entry) and the "Remote Assistance" section with
// its two entries. It reports clicks and double clicks as the panel
// presenter's requests; which row is selected is decided by the presenter.
//
// The scene is the LeafAnimationManager of every row of the panel, the
// settings row below it included: a click slides the selection strip from
// the selected row to the clicked one and only then asks for its page. A
// device list that arrives while the strip slides waits for its end.
//
// Cards and sections slide: a card or notice that comes or goes pushes the
// sections down or pulls them up over 300 ms, and a header click folds or
// opens its section over 30 ms per row (at most 150 ms). Moves run one at a
// time (see content_scene.h); layout and the presenter's expansion data wait
// until the running slide has ended, and a header refuses clicks while its
// own slide runs.
//
// Threading: GUI thread only.

#include <QPointer>
#include <optional>
#include <vector>

#include "client_core/homepage/navigation_panel/presenter/home_navigation_panel_presenter.h"
#include "client_ui/uikit/widgets/animation/animation_leaf_item.h"
#include "client_ui/uikit/widgets/animation/content_scene.h"

namespace client_ui::device_manager {

class DeviceLeafItem;
class DevicesSubView;
class FunctionLeafItem;
class SigtranOfflineCard;
class ControlledMessageCard;

class DeviceManagerScene : public ui_kit::ContentScene, public ui_kit::LeafAnimationManager {
    Q_OBJECT

public:
    static constexpr int kCardSlideMs = 300;
    static constexpr int kRowSlideMs = 30;
    static constexpr int kMaxSlideRows = 5;
    static constexpr int kRelayoutRetryMs = 200;
    // Between a header and its rows and between sections.
    static constexpr int kGap = 4;

    explicit DeviceManagerScene(QWidget* parent = nullptr);
    ~DeviceManagerScene() override;

    void setMyDevices(const std::vector<client_core::navigation_panel::HomeNavigationPanelItem>& items);
    void applySelection(const client_core::navigation_panel::HomeNavigationPanelModel& model);
    // True when a row of the section carries the id (it is then selected).
    bool selectItem(client_core::navigation_panel::HomeNavigationPanelSectionType section, const QString& id);
    // Clicks the section's first row.
    void activateFirstItem(client_core::navigation_panel::HomeNavigationPanelSectionType section);
    void clearSelection();
    // A row outside the scene whose strip the scene's rows share.
    void addLeafItem(const QPointer<ui_kit::AnimationLeafItem>& row);
    // ui_kit::LeafAnimationManager
    QPointer<ui_kit::AnimationLeafItem> selectedLeafItem() override;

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
    // A refreshed device list replaced the rows of a section that had a
    // selected row: the row counts before and after, and whether a row is
    // still selected.
    void refreshSelectionChanged(client_core::navigation_panel::HomeNavigationPanelSectionType section,
                                 int beforeItemCount, int afterItemCount, bool hadSelectedItemBeforeRefresh,
                                 bool hasSelectedItemAfterRefresh);

private:
    // A row of the list, not yet placed in it.
    DeviceLeafItem* createRow(DevicesSubView* list, int kind, const QString& id, const QString& title);
    // A row's strip has arrived: the list that waited is applied, then the
    // selected row of `list` (null for a row outside the scene) asks for
    // its page.
    void onRowAnimationEnd(DevicesSubView* list);
    void mergeMyDevices(const std::vector<client_core::navigation_panel::HomeNavigationPanelItem>& items);
    bool hasSelectedRow(const DevicesSubView* list) const;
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
    QList<QPointer<ui_kit::AnimationLeafItem>> leafItems_;
    bool rowAnimating_ = false;
    std::optional<std::vector<client_core::navigation_panel::HomeNavigationPanelItem>> pendingDevices_;
    bool relayoutScheduled_ = false;
};

}  // namespace client_ui::device_manager
