#include "client_ui/shell/features/device_manager/device_manager_scene.h"

#include <QTimer>
#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_manager/device_leaf_item.h"
#include "client_ui/shell/features/device_manager/devices_sub_view.h"
#include "client_ui/shell/features/device_manager/function_leaf_item.h"
#include "client_ui/shell/features/device_manager/status_cards.h"
#include "utils/log/log_line.h"

namespace client_ui::device_manager {
namespace {

using client_core::navigation_panel::HomeNavigationPanelDeviceDoubleClickRequest;
using client_core::navigation_panel::HomeNavigationPanelItem;
using client_core::navigation_panel::HomeNavigationPanelItemActivationRequest;
using client_core::navigation_panel::HomeNavigationPanelItemKind;
using client_core::navigation_panel::HomeNavigationPanelModel;
using client_core::navigation_panel::HomeNavigationPanelSectionType;
using Kind = DeviceLeafItem::Kind;

constexpr const char* kTag = "Client.DevMgr";
constexpr int kTop = 2;
// The step of a section's slide: one row.
const int kSlideRowHeight = ui_kit::leafItemHeight();
// Device states past the known ones count as offline.
constexpr int kLastKnownStatus = 6;

bool isShown(const QWidget* block) { return ui_kit::AnimationAnchorWidget::isAnchorVisible(block); }

}  // namespace

DeviceManagerScene::DeviceManagerScene(QWidget* parent) : ui_kit::ContentScene(parent) {
    setObjectName(QStringLiteral("DeviceManagerScene"));
    setFixedWidth(240);
    myHeader_ = new FunctionLeafItem(this);
    myHeader_->setObjectName(QStringLiteral("myDeviceHeader"));
    myHeader_->setContent(ui_text::kMyDevice2, QStringLiteral("my_device"), true);
    myList_ = new DevicesSubView(QStringLiteral("myDeviceList"), this);
    assistHeader_ = new FunctionLeafItem(this);
    assistHeader_->setObjectName(QStringLiteral("remoteAssistHeader"));
    assistHeader_->setContent(ui_text::kRemoteAssistance, QStringLiteral("remote_assist"), true);
    assistList_ = new DevicesSubView(QStringLiteral("remoteAssistList"), this);
    for (QWidget* block : std::initializer_list<QWidget*>{myHeader_, myList_, assistHeader_, assistList_}) {
        block->setVisible(true);
    }
    myHeader_->setAnimationManager(this);
    assistHeader_->setAnimationManager(this);
    connect(myHeader_, &ui_kit::AnimationLeafItem::sigAnimationEnd, this,
            [this] { onHeaderClicked(HomeNavigationPanelSectionType::MyDevices); });
    connect(assistHeader_, &ui_kit::AnimationLeafItem::sigAnimationEnd, this,
            [this] { onHeaderClicked(HomeNavigationPanelSectionType::RemoteAssistance); });

    const client_core::navigation::HomeNavigationItemIds ids;
    assistList_->appendRow(createRow(assistList_, static_cast<int>(Kind::RemoteAssistStart),
                                     QString::fromStdString(ids.remoteAssistStartId), ui_text::kStartAssistance));
    assistList_->appendRow(createRow(assistList_, static_cast<int>(Kind::RemoteAssistFavorite),
                                     QString::fromStdString(ids.remoteAssistFavoriteId), ui_text::kFavoriteDevice));
    relayout();
}

DeviceManagerScene::~DeviceManagerScene() {
    // A slide still running must not outlive the blocks it moves.
    clearAnimations();
}

DeviceLeafItem* DeviceManagerScene::createRow(DevicesSubView* list, int kind, const QString& id, const QString& title) {
    auto* row = new DeviceLeafItem(static_cast<Kind>(kind), id, list);
    row->setTitle(title);
    row->setAnimationManager(this);
    connect(row, &ui_kit::AnimationLeafItem::sigAnimationStart, this, [this] { rowAnimating_ = true; });
    connect(row, &ui_kit::AnimationLeafItem::sigAnimationEnd, this, [this, list] { onRowAnimationEnd(list); });
    if (row->kind() == Kind::Device) {
        connect(row, &ui_kit::AnimationLeafItem::sigDbClicked, this, [this, id] {
            Q_EMIT deviceDoubleClicked(HomeNavigationPanelDeviceDoubleClickRequest{
                HomeNavigationPanelSectionType::MyDevices, id.toStdString()});
        });
    }
    return row;
}

void DeviceManagerScene::onRowAnimationEnd(DevicesSubView* list) {
    rowAnimating_ = false;
    // The row the strip landed on is taken before the list that waited is
    // applied: when that list drops it, its page is not asked for (the
    // refresh has sent the panel to its default item), and a row the
    // refresh selected meanwhile was not clicked.
    DeviceLeafItem* landed = nullptr;
    if (list) {
        const auto& rows = list->rows();
        const auto selected =
            std::find_if(rows.begin(), rows.end(), [](DeviceLeafItem* row) { return row->isSelected(); });
        if (selected != rows.end()) landed = *selected;
    }
    if (pendingDevices_) {
        const auto items = std::move(*pendingDevices_);
        pendingDevices_.reset();
        setMyDevices(items);
    }
    if (!landed) return;
    const auto& rows = list->rows();
    if (std::find(rows.begin(), rows.end(), landed) == rows.end()) return;
    const auto section = list == assistList_ ? HomeNavigationPanelSectionType::RemoteAssistance
                                             : HomeNavigationPanelSectionType::MyDevices;
    Q_EMIT navigationItemActivated(HomeNavigationPanelItemActivationRequest{section, landed->itemId().toStdString()});
}

void DeviceManagerScene::addLeafItem(const QPointer<ui_kit::AnimationLeafItem>& row) {
    leafItems_.append(row);
    // Its strip starts or ends on one of the scene's rows.
    connect(row, &ui_kit::AnimationLeafItem::sigAnimationStart, this, [this] { rowAnimating_ = true; });
    connect(row, &ui_kit::AnimationLeafItem::sigAnimationEnd, this, [this] { onRowAnimationEnd(nullptr); });
}

QPointer<ui_kit::AnimationLeafItem> DeviceManagerScene::selectedLeafItem() {
    for (const auto& row : leafItems_) {
        if (row && row->isSelected()) return row;
    }
    for (DevicesSubView* list : {myList_, assistList_}) {
        for (DeviceLeafItem* row : list->rows()) {
            if (row->isSelected()) return row;
        }
    }
    return nullptr;
}

void DeviceManagerScene::setMyDevices(const std::vector<HomeNavigationPanelItem>& items) {
    if (rowAnimating_) {
        // Moving or deleting rows under a sliding strip would leave it
        // half-drawn: the latest list waits for the strip's end.
        pendingDevices_ = items;
        return;
    }
    const int before = static_cast<int>(myList_->rows().size());
    const bool hadSelected = hasSelectedRow(myList_);
    mergeMyDevices(items);
    relayout();
    if (!hadSelected) return;
    Q_EMIT refreshSelectionChanged(HomeNavigationPanelSectionType::MyDevices, before,
                                   static_cast<int>(myList_->rows().size()), true, hasSelectedRow(myList_));
}

bool DeviceManagerScene::hasSelectedRow(const DevicesSubView* list) const {
    const auto& rows = list->rows();
    return std::any_of(rows.begin(), rows.end(), [](DeviceLeafItem* row) { return row->isSelected(); });
}

void DeviceManagerScene::mergeMyDevices(const std::vector<HomeNavigationPanelItem>& items) {
    // Rows are kept by id and kind, so a refreshed list does not rebuild
    // the row under the pointer, and a row keeps its selection.
    std::vector<DeviceLeafItem*> previous = myList_->rows();
    std::vector<DeviceLeafItem*> rows;
    for (const auto& item : items) {
        if (item.kind != HomeNavigationPanelItemKind::MyDevice &&
            item.kind != HomeNavigationPanelItemKind::AllDevices) {
            continue;
        }
        const bool device = item.kind == HomeNavigationPanelItemKind::MyDevice;
        const Kind kind = device ? Kind::Device : Kind::AllDevices;
        const QString id = QString::fromStdString(item.id);
        const QString title = device ? QString::fromStdString(item.title) : ui_text::kAllDevices;
        const auto kept = std::find_if(previous.begin(), previous.end(), [&](DeviceLeafItem* row) {
            return row && row->kind() == kind && row->itemId() == id;
        });
        DeviceLeafItem* row = nullptr;
        if (kept != previous.end()) {
            row = *kept;
            *kept = nullptr;  // one row per entry, also for a repeated id
            row->setTitle(title);
        } else {
            row = createRow(myList_, static_cast<int>(kind), id, title);
        }
        if (device) {
            const int status =
                item.connectionState > kLastKnownStatus ? DeviceLeafItem::kStatusOffline : item.connectionState;
            row->setDevice(status, item.secondScreen, item.platform);
        }
        rows.push_back(row);
    }
    myList_->setRows(std::move(rows));
}

void DeviceManagerScene::applySelection(const HomeNavigationPanelModel& model) {
    for (const auto& section : model.sections) {
        if (section.type == HomeNavigationPanelSectionType::MyDevices) {
            for (DeviceLeafItem* row : myList_->rows()) {
                bool selected = false;
                for (const auto& item : section.items)
                    selected = selected || (item.selected && row->itemId() == QString::fromStdString(item.id));
                row->setSelectedLook(selected);
            }
            if (myHeader_->isHidden() == section.visible) {
                myHeader_->setVisible(section.visible);
                relayout();
            }
            if (section.expandable) setSectionExpanded(section.type, section.expanded);
        } else if (section.type == HomeNavigationPanelSectionType::RemoteAssistance) {
            if (section.expandable) setSectionExpanded(section.type, section.expanded);
            for (DeviceLeafItem* row : assistList_->rows()) {
                bool selected = false;
                for (const auto& entry : section.entries)
                    selected = selected || (entry.selected && row->itemId() == QString::fromStdString(entry.itemId));
                row->setSelectedLook(selected);
            }
        }
    }
}

bool DeviceManagerScene::selectItem(HomeNavigationPanelSectionType section, const QString& id) {
    DevicesSubView* list = sectionList(section);
    if (!list || id.isEmpty()) return false;
    const auto& rows = list->rows();
    if (std::none_of(rows.begin(), rows.end(), [&id](DeviceLeafItem* row) { return row->itemId() == id; })) {
        return false;
    }
    clearSelection();
    for (DeviceLeafItem* row : rows) row->setSelectedLook(row->itemId() == id);
    return true;
}

void DeviceManagerScene::activateFirstItem(HomeNavigationPanelSectionType section) {
    DevicesSubView* list = sectionList(section);
    if (!list || list->rows().empty()) return;
    list->rows().front()->triggerClick();
}

void DeviceManagerScene::clearSelection() {
    for (DeviceLeafItem* row : myList_->rows()) row->setSelectedLook(false);
    for (DeviceLeafItem* row : assistList_->rows()) row->setSelectedLook(false);
}

DeviceLeafItem* DeviceManagerScene::deviceRow(const QString& id) const {
    for (DeviceLeafItem* row : myList_->rows()) {
        if (row->itemId() == id) return row;
    }
    return nullptr;
}

const std::vector<DeviceLeafItem*>& DeviceManagerScene::myDeviceRows() const { return myList_->rows(); }
SigtranOfflineCard* DeviceManagerScene::offlineCard() const { return offline_; }
ControlledMessageCard* DeviceManagerScene::controlledCard() const { return controlled_; }

FunctionLeafItem* DeviceManagerScene::sectionHeader(HomeNavigationPanelSectionType section) const {
    if (section == HomeNavigationPanelSectionType::MyDevices) return myHeader_;
    if (section == HomeNavigationPanelSectionType::RemoteAssistance) return assistHeader_;
    return nullptr;
}

DevicesSubView* DeviceManagerScene::sectionList(HomeNavigationPanelSectionType section) const {
    if (section == HomeNavigationPanelSectionType::MyDevices) return myList_;
    if (section == HomeNavigationPanelSectionType::RemoteAssistance) return assistList_;
    return nullptr;
}

void DeviceManagerScene::setSignalServerStatus(bool connected, int code) {
    if (connected) {
        if (!offline_) return;
        ORVO_LOG_INFO(kTag) << "signal_server_status result=reconnected";
        offline_->setStatus(true, 0);
        SigtranOfflineCard* leaving = offline_;
        offline_.clear();
        moveWidgetToAnchor(leaving, true, -leaving->height(), kCardSlideMs, true, nullptr);
        return;
    }
    ORVO_LOG_WARN(kTag) << "signal_server_status result=disconnected code=" << code << " action=show_notice";
    if (offline_) {
        offline_->setStatus(false, code);
        return;
    }
    offline_ = new SigtranOfflineCard(this);
    connect(offline_, &SigtranOfflineCard::reconnectSignalServerRequested, this,
            &DeviceManagerScene::reconnectSignalServerRequested);
    offline_->move(0, kTop);
    offline_->setStatus(false, code);
    moveWidgetToAnchor(offline_, false, offline_->height(), kCardSlideMs, true, nullptr);
}

void DeviceManagerScene::showControlledCard(bool animated, bool textVisible) {
    if (controlled_) {
        controlled_->setTextShown(animated, textVisible);
        return;
    }
    controlled_ = new ControlledMessageCard(this);
    connect(controlled_, &ControlledMessageCard::controlledExpandRequested, this,
            &DeviceManagerScene::controlledExpandRequested);
    controlled_->setTextShown(false, textVisible);
    controlled_->move(0, kTop);
    moveWidgetToAnchor(controlled_, false, controlled_->height(), animated ? kCardSlideMs : 0, true, nullptr);
}

void DeviceManagerScene::hideControlledCard(bool animated) {
    if (!controlled_) return;
    ControlledMessageCard* leaving = controlled_;
    controlled_.clear();
    moveWidgetToAnchor(leaving, true, -leaving->height(), animated ? kCardSlideMs : 0, true, nullptr);
}

void DeviceManagerScene::updateControlledCard(bool animated) {
    if (controlled_) controlled_->setTextShown(animated, true);
}

bool DeviceManagerScene::isSectionExpanded(HomeNavigationPanelSectionType section) const {
    const DevicesSubView* list = sectionList(section);
    return list && list->isExpanded();
}

void DeviceManagerScene::setSectionExpanded(HomeNavigationPanelSectionType section, bool expanded) {
    DevicesSubView* list = sectionList(section);
    if (!list || isMoving() || list->isExpanded() == expanded) return;
    list->setExpanded(expanded);
    sectionHeader(section)->setArrowState(expanded ? 1 : 0);
    moveSection(list, expanded, 0);
}

void DeviceManagerScene::onHeaderClicked(HomeNavigationPanelSectionType section) {
    // The header took the click only with the panel's click lock free (see
    // AnimationLeafItem::onItemClicked); the lock now lasts for the slide
    // plus a little, so a click during it does not queue the way back.
    DevicesSubView* list = sectionList(section);
    const bool expanded = !list->isExpanded();
    list->setExpanded(expanded);
    sectionHeader(section)->setArrowState(expanded ? 1 : 0);
    Q_EMIT sectionExpandedChanged(section, expanded);
    const int rows = std::min(list->height() / kSlideRowHeight, kMaxSlideRows);
    const int durationMs = std::max(rows, 1) * kRowSlideMs;
    lockFor(durationMs + 20);
    moveSection(list, expanded, durationMs);
}

void DeviceManagerScene::moveSection(DevicesSubView* list, bool expanded, int durationMs) {
    // The rows and the gap above them come and go together.
    const int offset = list->height() == 0 ? 0 : (expanded ? 1 : -1) * (list->height() + kGap);
    if (offset == 0) {
        // Nothing to slide: an empty section only changes its recorded state.
        list->setVisible(expanded);
        return;
    }
    moveWidgetToAnchor(list, false, offset, durationMs, true, nullptr);
}

void DeviceManagerScene::relayout() {
    if (isMoving()) {
        // The running slide is never disturbed: try again once it has ended.
        if (relayoutScheduled_) return;
        relayoutScheduled_ = true;
        QTimer::singleShot(kRelayoutRetryMs, this, [this] {
            relayoutScheduled_ = false;
            relayout();
        });
        return;
    }
    int y = kTop;
    for (QWidget* card : std::initializer_list<QWidget*>{controlled_, offline_}) {
        if (!card) continue;
        card->move(0, y);
        if (isShown(card)) y += card->height();
    }
    if (!myHeader_->isHidden()) {
        myHeader_->move(0, y);
        y += myHeader_->height();
    }
    for (DevicesSubView* list : {myList_, assistList_}) {
        if (list == assistList_) {
            y += kGap;
            assistHeader_->move(0, y);
            y += assistHeader_->height();
        }
        if (isShown(list) != list->isExpanded()) list->setVisible(list->isExpanded());
        list->move(0, y + kGap);
        if (list->isExpanded() && list->height() > 0) y += kGap + list->height();
    }
    setFixedSize(240, y);
}

}  // namespace client_ui::device_manager
