#include "client_ui/shell/features/device_manager/device_manager_scene.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_manager/device_leaf_item.h"
#include "client_ui/shell/features/device_manager/status_cards.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::device_manager {
namespace {

using client::theme::ThemeColorToken;
using client_core::navigation_panel::HomeNavigationPanelDeviceDoubleClickRequest;
using client_core::navigation_panel::HomeNavigationPanelItem;
using client_core::navigation_panel::HomeNavigationPanelItemActivationRequest;
using client_core::navigation_panel::HomeNavigationPanelItemKind;
using client_core::navigation_panel::HomeNavigationPanelModel;
using client_core::navigation_panel::HomeNavigationPanelSectionType;
using Kind = DeviceLeafItem::Kind;

constexpr int kInUseByOthers = 2;
constexpr int kConnectedHere = 0;

QLabel* makeSectionHeader(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setCursor(Qt::PointingHandCursor);
    label->setTextFormat(Qt::PlainText);
    label->setFixedHeight(32);
    label->setContentsMargins(20, 0, 0, 0);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha115));
    label->setPalette(palette);
    return label;
}

QString stateText(const HomeNavigationPanelItem& item) {
    if (item.offline) return ui_text::kOffline;
    if (item.connectionState == kConnectedHere) return ui_text::kConnected;
    if (item.connectionState == kInUseByOthers) return ui_text::kUnderRemoteAccess;
    return ui_text::kOnline;
}

}  // namespace

DeviceManagerScene::DeviceManagerScene(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DeviceManagerScene"));
    setFixedWidth(240);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    myHeader_ = makeSectionHeader(this, ui_text::kMyDevice2);
    myHeader_->installEventFilter(this);
    layout_->addWidget(myHeader_);
    myLayout_ = new QVBoxLayout;
    myLayout_->setSpacing(0);
    layout_->addLayout(myLayout_);
    assistHeader_ = makeSectionHeader(this, ui_text::kRemoteAssistance);
    assistHeader_->installEventFilter(this);
    layout_->addSpacing(8);
    layout_->addWidget(assistHeader_);
    const client_core::navigation::HomeNavigationItemIds ids;
    auto* start = addRow(layout_, -1, static_cast<int>(Kind::RemoteAssistStart),
                         QString::fromStdString(ids.remoteAssistStartId), ui_text::kStartAssistance);
    auto* favourite = addRow(layout_, -1, static_cast<int>(Kind::RemoteAssistFavorite),
                             QString::fromStdString(ids.remoteAssistFavoriteId), ui_text::kFavoriteDevice);
    assistRows_ = {start, favourite};
    layout_->addStretch(1);
}

DeviceLeafItem* DeviceManagerScene::addRow(QVBoxLayout* layout, int index, int kind, const QString& id,
                                           const QString& title) {
    auto* row = new DeviceLeafItem(static_cast<Kind>(kind), id, this);
    row->setTitle(title);
    layout->insertWidget(index, row);
    const auto section = (row->kind() == Kind::RemoteAssistStart || row->kind() == Kind::RemoteAssistFavorite)
                             ? HomeNavigationPanelSectionType::RemoteAssistance
                             : HomeNavigationPanelSectionType::MyDevices;
    connect(row, &DeviceLeafItem::clicked, this, [this, section, id] {
        Q_EMIT navigationItemActivated(HomeNavigationPanelItemActivationRequest{section, id.toStdString()});
    });
    if (row->kind() == Kind::Device) {
        connect(row, &DeviceLeafItem::doubleClicked, this, [this, id] {
            Q_EMIT deviceDoubleClicked(HomeNavigationPanelDeviceDoubleClickRequest{
                HomeNavigationPanelSectionType::MyDevices, id.toStdString()});
        });
    }
    return row;
}

void DeviceManagerScene::setMyDevices(const std::vector<HomeNavigationPanelItem>& items) {
    for (DeviceLeafItem* row : myRows_) delete row;
    myRows_.clear();
    for (const auto& item : items) {
        if (item.kind != HomeNavigationPanelItemKind::MyDevice &&
            item.kind != HomeNavigationPanelItemKind::AllDevices) {
            continue;
        }
        const bool device = item.kind == HomeNavigationPanelItemKind::MyDevice;
        const QString title = device ? QString::fromStdString(item.title) : ui_text::kAllDevices;
        DeviceLeafItem* row = addRow(myLayout_, -1, static_cast<int>(device ? Kind::Device : Kind::AllDevices),
                                     QString::fromStdString(item.id), title);
        if (device) {
            row->setStateText(stateText(item));
            row->setOnline(!item.offline);
        }
        row->setSelected(item.selected);
        row->setHidden(!myExpanded_);
        myRows_.push_back(row);
    }
    relayout();
}

void DeviceManagerScene::applySelection(const HomeNavigationPanelModel& model) {
    for (const auto& section : model.sections) {
        if (section.type == HomeNavigationPanelSectionType::MyDevices) {
            for (DeviceLeafItem* row : myRows_) {
                bool selected = false;
                for (const auto& item : section.items)
                    selected = selected || (item.selected && row->itemId() == QString::fromStdString(item.id));
                row->setSelected(selected);
            }
            myHeader_->setVisible(section.visible);
            if (section.expandable) setSectionExpanded(section.type, section.expanded);
        } else if (section.type == HomeNavigationPanelSectionType::RemoteAssistance) {
            if (section.expandable) setSectionExpanded(section.type, section.expanded);
            for (DeviceLeafItem* row : assistRows_) {
                bool selected = false;
                for (const auto& entry : section.entries)
                    selected = selected || (entry.selected && row->itemId() == QString::fromStdString(entry.itemId));
                row->setSelected(selected);
            }
        }
    }
}

bool DeviceManagerScene::selectItem(HomeNavigationPanelSectionType section, const QString& id) {
    const auto& rows = section == HomeNavigationPanelSectionType::MyDevices ? myRows_ : assistRows_;
    if (section == HomeNavigationPanelSectionType::CloudDevices || id.isEmpty()) return false;
    bool found = false;
    for (DeviceLeafItem* row : rows) found = found || row->itemId() == id;
    if (!found) return false;
    clearSelection();
    for (DeviceLeafItem* row : rows) row->setSelected(row->itemId() == id);
    return true;
}

void DeviceManagerScene::activateFirstItem(HomeNavigationPanelSectionType section) {
    const auto& rows = section == HomeNavigationPanelSectionType::MyDevices ? myRows_ : assistRows_;
    if (section == HomeNavigationPanelSectionType::CloudDevices || rows.empty()) return;
    Q_EMIT rows.front()->clicked();
}

void DeviceManagerScene::clearSelection() {
    for (DeviceLeafItem* row : myRows_) row->setSelected(false);
    for (DeviceLeafItem* row : assistRows_) row->setSelected(false);
}

DeviceLeafItem* DeviceManagerScene::deviceRow(const QString& id) const {
    for (DeviceLeafItem* row : myRows_) {
        if (row->itemId() == id) return row;
    }
    return nullptr;
}

SigtranOfflineCard* DeviceManagerScene::offlineCard() const { return offline_; }
ControlledMessageCard* DeviceManagerScene::controlledCard() const { return controlled_; }

void DeviceManagerScene::setSignalServerStatus(bool connected, int code, bool) {
    if (connected) {
        if (offline_) {
            offline_->setStatus(true, 0);
            delete offline_;
        }
        relayout();
        return;
    }
    if (!offline_) {
        offline_ = new SigtranOfflineCard(this);
        connect(offline_, &SigtranOfflineCard::reconnectSignalServerRequested, this,
                &DeviceManagerScene::reconnectSignalServerRequested);
        layout_->insertWidget(controlled_ ? 1 : 0, offline_);
    }
    offline_->setStatus(false, code);
    relayout();
}

void DeviceManagerScene::showControlledCard(bool textVisible) {
    if (!controlled_) {
        controlled_ = new ControlledMessageCard(this);
        connect(controlled_, &ControlledMessageCard::controlledExpandRequested, this,
                &DeviceManagerScene::controlledExpandRequested);
        layout_->insertWidget(0, controlled_);
    }
    controlled_->setTextShown(false, textVisible);
    relayout();
}

void DeviceManagerScene::hideControlledCard() {
    delete controlled_;
    relayout();
}

bool DeviceManagerScene::isSectionExpanded(HomeNavigationPanelSectionType section) const {
    return section == HomeNavigationPanelSectionType::MyDevices ? myExpanded_ : assistExpanded_;
}

QLabel* DeviceManagerScene::sectionHeader(HomeNavigationPanelSectionType section) const {
    return section == HomeNavigationPanelSectionType::MyDevices ? myHeader_ : assistHeader_;
}

void DeviceManagerScene::setSectionExpanded(HomeNavigationPanelSectionType section, bool expanded) {
    if (section == HomeNavigationPanelSectionType::CloudDevices || isSectionExpanded(section) == expanded) return;
    const bool mine = section == HomeNavigationPanelSectionType::MyDevices;
    (mine ? myExpanded_ : assistExpanded_) = expanded;
    for (DeviceLeafItem* row : mine ? myRows_ : assistRows_) row->setHidden(!expanded);
    relayout();
    update();
}

bool DeviceManagerScene::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == myHeader_ || watched == assistHeader_) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const auto section = watched == myHeader_ ? HomeNavigationPanelSectionType::MyDevices
                                                  : HomeNavigationPanelSectionType::RemoteAssistance;
        const bool expanded = !isSectionExpanded(section);
        setSectionExpanded(section, expanded);
        Q_EMIT sectionExpandedChanged(section, expanded);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DeviceManagerScene::paintEvent(QPaintEvent*) {
    // Each header's arrow at its right end: down while open, right while folded.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha115), 1.5));
    for (QLabel* header : {myHeader_, assistHeader_}) {
        if (header->isHidden()) continue;
        const QPointF centre(width() - 24, header->geometry().center().y() + 0.5);
        const bool open = isSectionExpanded(header == myHeader_ ? HomeNavigationPanelSectionType::MyDevices
                                                                : HomeNavigationPanelSectionType::RemoteAssistance);
        if (open) {
            painter.drawPolyline(
                QPolygonF({centre + QPointF(-4, -2), centre + QPointF(0, 2), centre + QPointF(4, -2)}));
        } else {
            painter.drawPolyline(
                QPolygonF({centre + QPointF(-2, -4), centre + QPointF(2, 0), centre + QPointF(-2, 4)}));
        }
    }
}

void DeviceManagerScene::relayout() {
    // Every row and card has a fixed height: the scene is as tall as the
    // sum, so the scroll area scrolls instead of squeezing rows.
    myLayout_->invalidate();
    layout_->invalidate();
    int height = 0;
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden() || child->testAttribute(Qt::WA_WState_ExplicitShowHide) == false) {
            height += child->minimumHeight();
        }
    }
    height += 8;  // the gap above the remote-assistance section
    setFixedHeight(qMax(height, 1));
}

}  // namespace client_ui::device_manager
