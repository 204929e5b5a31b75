#include "client_ui/shell/features/all_device/all_device_list.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStaticText>
#include <QToolTip>
#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/home/utils/home_utils.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::all_device {
namespace {

using client::theme::ThemeColorToken;
using client_core::all_device::AllDeviceListItem;

QFont pixelFont(const QFont& base, int pixels, bool bold) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A group header is a button of this height: its arrow, then its title.
constexpr int kHeaderHeight = 32;
constexpr int kHeaderTextLeft = 32;

}  // namespace

std::vector<AllDeviceListItem> sortedDevices(std::vector<AllDeviceListItem> records) {
    std::stable_sort(records.begin(), records.end(), [](const AllDeviceListItem& a, const AllDeviceListItem& b) {
        if (a.isCurrentDevice != b.isCurrentDevice) return a.isCurrentDevice;
        return home::naturalLessThan(QString::fromStdWString(a.deviceName), QString::fromStdWString(b.deviceName));
    });
    return records;
}

// ---- AllDeviceListModel

AllDeviceListModel::AllDeviceListModel(QObject* parent) : QAbstractListModel(parent) {}

void AllDeviceListModel::setPage(const client_core::all_device::AllDeviceListPage& page,
                                 const std::function<QString(client_core::all_device::AllDeviceGroup)>& groupTitle) {
    beginResetModel();
    rows_.clear();
    deviceCount_ = 0;
    for (const auto& section : page.sections) {
        if (section.items.empty()) continue;
        Row header;
        header.header = true;
        header.text = QStringLiteral("%1 (%2)").arg(groupTitle(section.group)).arg(section.items.size());
        header.group = static_cast<int>(section.group);
        rows_.push_back(std::move(header));
        for (const AllDeviceListItem& record : sortedDevices(section.items)) {
            Row row;
            row.group = static_cast<int>(section.group);
            row.text = QString::fromStdWString(record.deviceName);
            row.deviceId = QString::fromStdString(record.deviceId);
            row.local = record.isCurrentDevice;
            row.clickable = !record.isCurrentDevice && record.connectable;
            rows_.push_back(std::move(row));
            ++deviceCount_;
        }
    }
    endResetModel();
}

void AllDeviceListModel::clear() {
    beginResetModel();
    rows_.clear();
    collapsed_.clear();
    deviceCount_ = 0;
    endResetModel();
}

void AllDeviceListModel::setCollapsed(int group, bool collapsed) {
    if (collapsed == isCollapsed(group)) return;
    if (collapsed) {
        collapsed_.insert(group);
    } else {
        collapsed_.erase(group);
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].header && rows_[i].group == group) {
            const QModelIndex at = index(static_cast<int>(i));
            Q_EMIT dataChanged(at, at, {kCollapsedRole});
        }
    }
}

int AllDeviceListModel::rowOf(const QString& deviceId) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!rows_[i].header && rows_[i].deviceId == deviceId) return static_cast<int>(i);
    }
    return -1;
}

int AllDeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AllDeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return row.text;
        case kIsHeaderRole:
            return row.header;
        case kDeviceIdRole:
            return row.deviceId;
        case kLocalRole:
            return row.local;
        case kClickableRole:
            return row.clickable;
        case kCollapsedRole:
            return row.header && isCollapsed(row.group);
        case kGroupRole:
            return row.group;
        default:
            return {};
    }
}

// ---- AllDeviceRowDelegate

namespace {

constexpr QRect kNameRect(60, 12, 402, 32);
constexpr int kTagTop = 20;
constexpr int kTagHeight = 16;

QStaticText plainStaticText(const QString& text) {
    QStaticText staticText(text);
    staticText.setTextFormat(Qt::PlainText);
    staticText.setPerformanceHint(QStaticText::AggressiveCaching);
    return staticText;
}

}  // namespace

// What every row shares: fonts, the "Local" tag and the row frames by look
// (hovered, info button hovered, clickable), drawn at one pixel ratio.
struct AllDeviceRowDelegate::Looks {
    QFont headerFont;
    QFont nameFont;
    QFont tagFont;
    QFont infoFont;
    int nameLineHeight = 0;
    int tagWidth = 0;
    qreal ratio = 0;
    QPixmap frames[24];  // 8 looks for each of the three groups' glyphs
};

// One model row as painted: its text laid out, and for a device row the
// elided name's width.
struct AllDeviceRowDelegate::Layout {
    bool ready = false;
    QString shown;
    QStaticText text;
    int width = 0;
};

AllDeviceRowDelegate::AllDeviceRowDelegate(const QFont& font, QObject* parent)
    : QStyledItemDelegate(parent), headerHeight_(kHeaderHeight), looks_(std::make_unique<Looks>()) {
    looks_->headerFont = pixelFont(font, 14, true);
    looks_->nameFont = pixelFont(font, 14, false);
    looks_->tagFont = pixelFont(font, 11, false);
    looks_->infoFont = pixelFont(font, 16, false);
    looks_->nameLineHeight = QFontMetrics(looks_->nameFont).height();
    looks_->tagWidth = QFontMetrics(looks_->tagFont).horizontalAdvance(ui_text::kLocal) + 8;
}

AllDeviceRowDelegate::~AllDeviceRowDelegate() = default;

QSize AllDeviceRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const bool header = index.data(AllDeviceListModel::kIsHeaderRole).toBool();
    return {kRowWidth, (header ? headerHeight_ : kRowHeight) + kSpacing};
}

void AllDeviceRowDelegate::setHover(int row, bool onInfo) {
    hoverRow_ = row;
    hoverInfo_ = onInfo;
}

void AllDeviceRowDelegate::forgetLayouts() { layouts_.clear(); }

const AllDeviceRowDelegate::Layout& AllDeviceRowDelegate::layoutOf(const QModelIndex& index) const {
    const auto row = static_cast<size_t>(index.row());
    if (layouts_.size() <= row) layouts_.resize(static_cast<size_t>(index.model()->rowCount()) + 1);
    Layout& layout = layouts_[row];
    if (layout.ready) return layout;
    const QString text = index.data(Qt::DisplayRole).toString();
    if (index.data(AllDeviceListModel::kIsHeaderRole).toBool()) {
        layout.shown = text;
        layout.width = QFontMetrics(looks_->headerFont).horizontalAdvance(text);
    } else {
        const QFontMetrics metrics(looks_->nameFont);
        layout.shown = metrics.elidedText(text, Qt::ElideRight, kNameRect.width());
        layout.width = metrics.horizontalAdvance(layout.shown);
    }
    layout.text = plainStaticText(layout.shown);
    layout.ready = true;
    return layout;
}

QString AllDeviceRowDelegate::shownName(const QModelIndex& index) const {
    return index.isValid() ? layoutOf(index).shown : QString();
}

QRect AllDeviceRowDelegate::localTagRect(const QModelIndex& index) const {
    if (!index.isValid() || !index.data(AllDeviceListModel::kLocalRole).toBool()) return {};
    return {kNameRect.left() + layoutOf(index).width + 8, kTagTop, looks_->tagWidth, kTagHeight};
}

QRect AllDeviceRowDelegate::headerButtonRect(const QModelIndex& index) const {
    if (!index.isValid() || !index.data(AllDeviceListModel::kIsHeaderRole).toBool()) return {};
    return {0, 0, kHeaderTextLeft + layoutOf(index).width + 12, headerHeight_};
}

const QPixmap& AllDeviceRowDelegate::chrome(int group, bool hovered, bool onInfo, bool clickable, qreal ratio) const {
    if (looks_->ratio != ratio) {
        for (QPixmap& frame : looks_->frames) frame = QPixmap();
        looks_->ratio = ratio;
    }
    const int glyph = std::clamp(group, 0, 2);
    QPixmap& frame = looks_->frames[glyph * 8 + ((hovered ? 1 : 0) | (onInfo ? 2 : 0) | (clickable ? 4 : 0))];
    if (!frame.isNull()) return frame;
    frame = QPixmap(QSize(kRowWidth, kRowHeight) * ratio);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, kRowWidth, kRowHeight).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, ui_kit::themeColor(hovered && clickable ? ThemeColorToken::kFillBrandLight
                                                                   : ThemeColorToken::kFillSolidWhite));
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kBorderBlackAlpha15));
    painter.drawPath(path);
    // The group's glyph: a monitor, a phone or a television.
    painter.setPen(QPen(ui_kit::themeColor(ThemeColorToken::kTextPrimary), 1.5));
    if (glyph == 1) {
        painter.drawRoundedRect(QRectF(25, 14, 14, 24), 3, 3);
        painter.drawLine(QPointF(30, 34), QPointF(34, 34));
    } else if (glyph == 2) {
        painter.drawRoundedRect(QRectF(18, 17, 28, 17), 2, 2);
        painter.drawLine(QPointF(26, 39), QPointF(38, 39));
        painter.drawLine(QPointF(32, 34), QPointF(32, 39));
    } else {
        painter.drawRoundedRect(QRectF(20, 18, 24, 16), 2, 2);
        painter.drawLine(QPointF(27, 39), QPointF(37, 39));
    }
    // Info button.
    const QRect info = infoButtonRect();
    if (onInfo) {
        QPainterPath infoPath;
        infoPath.addRoundedRect(QRectF(info), 6, 6);
        painter.fillPath(infoPath, ui_kit::themeColor(ThemeColorToken::kFillBlackAlpha8));
    }
    painter.setFont(looks_->infoFont);
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha153));
    painter.drawText(info, Qt::AlignCenter, QStringLiteral("\u22ef"));
    if (clickable) {
        painter.setPen(QPen(ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha115), 1.5));
        painter.drawLine(QPointF(571, 23), QPointF(576, 28));
        painter.drawLine(QPointF(576, 28), QPointF(571, 33));
    }
    return frame;
}

void AllDeviceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const QRect cell = option.rect;
    const Layout& layout = layoutOf(index);
    painter->save();
    if (index.data(AllDeviceListModel::kIsHeaderRole).toBool()) {
        painter->translate(cell.topLeft());
        if (index.row() == hoverRow_) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(ui_kit::themeColor(ThemeColorToken::kFillBlackAlpha13));
            painter->drawRoundedRect(QRectF(headerButtonRect(index)), 4, 4);
        }
        // The arrow points down while the group is open, right while closed.
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha153), 1.5));
        if (index.data(AllDeviceListModel::kCollapsedRole).toBool()) {
            painter->drawPolyline(QPolygonF({QPointF(11, 11), QPointF(16, 16), QPointF(11, 21)}));
        } else {
            painter->drawPolyline(QPolygonF({QPointF(9, 13), QPointF(14, 18), QPointF(19, 13)}));
        }
        painter->setFont(looks_->headerFont);
        painter->drawStaticText(kHeaderTextLeft, (headerHeight_ - QFontMetrics(looks_->headerFont).height()) / 2,
                                layout.text);
        painter->restore();
        return;
    }
    const bool clickable = index.data(AllDeviceListModel::kClickableRole).toBool();
    const bool hovered = index.row() == hoverRow_;
    painter->translate(cell.topLeft());
    painter->drawPixmap(0, 0,
                        chrome(index.data(AllDeviceListModel::kGroupRole).toInt(), hovered, hovered && hoverInfo_,
                               clickable, painter->device()->devicePixelRatioF()));
    painter->setFont(looks_->nameFont);
    painter->setPen(ui_kit::themeColor(ThemeColorToken::kTextPrimary));
    painter->drawStaticText(kNameRect.left(), kNameRect.top() + (kNameRect.height() - looks_->nameLineHeight) / 2,
                            layout.text);
    if (const QRect tag = localTagRect(index); !tag.isNull()) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath tagPath;
        tagPath.addRoundedRect(QRectF(tag), 4, 4);
        painter->fillPath(tagPath, ui_kit::themeColor(ThemeColorToken::kFillPaleBlueAlpha128));
        painter->setFont(looks_->tagFont);
        painter->setPen(ui_kit::themeColor(ThemeColorToken::kTextBrand));
        painter->drawText(tag, Qt::AlignCenter, ui_text::kLocal);
    }
    painter->restore();
}

// ---- AllDeviceListView

AllDeviceListView::AllDeviceListView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("AllDeviceList"));
    model_ = new AllDeviceListModel(this);
    delegate_ = new AllDeviceRowDelegate(font(), this);
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView{background:transparent;border:none;}"));
    setFixedWidth(AllDeviceRowDelegate::kRowWidth);
    connect(model_, &QAbstractItemModel::modelReset, this, &AllDeviceListView::fitToRows);
}

void AllDeviceListView::fitToRows() {
    delegate_->setHover(-1, false);
    delegate_->forgetLayouts();
    applyCollapsedGroups();
}

void AllDeviceListView::applyCollapsedGroups() {
    int height = 0;
    QStyleOptionViewItem option;
    option.initFrom(this);
    for (int row = 0; row < model_->rowCount(); ++row) {
        const AllDeviceListModel::Row& record = model_->rowAt(row);
        const bool hidden = !record.header && model_->isCollapsed(record.group);
        if (isRowHidden(row) != hidden) setRowHidden(row, hidden);
        if (!hidden) height += delegate_->sizeHint(option, model_->index(row)).height();
    }
    setFixedHeight(height);
}

void AllDeviceListView::toggleGroup(int group) {
    model_->setCollapsed(group, !model_->isCollapsed(group));
    applyCollapsedGroups();
}

QRect AllDeviceListView::groupButtonRect(int group) const {
    for (int row = 0; row < model_->rowCount(); ++row) {
        const AllDeviceListModel::Row& record = model_->rowAt(row);
        if (!record.header || record.group != group) continue;
        const QModelIndex index = model_->index(row);
        return delegate_->headerButtonRect(index).translated(visualRect(index).topLeft());
    }
    return {};
}

QRect AllDeviceListView::deviceRowRect(const QString& deviceId) const {
    const int row = model_->rowOf(deviceId);
    if (row < 0) return {};
    const QRect cell = visualRect(model_->index(row));
    return {cell.topLeft(), QSize(AllDeviceRowDelegate::kRowWidth, AllDeviceRowDelegate::kRowHeight)};
}

QRect AllDeviceListView::infoButtonRect(const QString& deviceId) const {
    const QRect row = deviceRowRect(deviceId);
    return row.isNull() ? QRect() : AllDeviceRowDelegate::infoButtonRect().translated(row.topLeft());
}

QString AllDeviceListView::shownName(const QString& deviceId) const {
    const int row = model_->rowOf(deviceId);
    return row < 0 ? QString() : delegate_->shownName(model_->index(row));
}

QRect AllDeviceListView::localTagRect(const QString& deviceId) const {
    const int row = model_->rowOf(deviceId);
    if (row < 0) return {};
    const QRect tag = delegate_->localTagRect(model_->index(row));
    return tag.isNull() ? tag : tag.translated(visualRect(model_->index(row)).topLeft());
}

int AllDeviceListView::hitTest(const QPoint& pos, QModelIndex* index) const {
    const QModelIndex at = indexAt(pos);
    if (!at.isValid()) return 0;
    const QPoint local = pos - visualRect(at).topLeft();
    if (at.data(AllDeviceListModel::kIsHeaderRole).toBool()) {
        if (!delegate_->headerButtonRect(at).contains(local)) return 0;
        if (index) *index = at;
        return 3;
    }
    if (!QRect(0, 0, AllDeviceRowDelegate::kRowWidth, AllDeviceRowDelegate::kRowHeight).contains(local)) return 0;
    if (index) *index = at;
    return AllDeviceRowDelegate::infoButtonRect().contains(local) ? 2 : 1;
}

void AllDeviceListView::updateHover(const QPoint& pos) {
    QModelIndex index;
    const int part = hitTest(pos, &index);
    const int row = part ? index.row() : -1;
    const bool pointing =
        part == 2 || part == 3 || (part == 1 && index.data(AllDeviceListModel::kClickableRole).toBool());
    viewport()->setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setHoverRow(row, part == 2);
}

void AllDeviceListView::setHoverRow(int row, bool onInfo) {
    const int before = delegate_->hoverRow();
    if (before == row && delegate_->hoverInfo() == onInfo) return;
    delegate_->setHover(row, onInfo);
    // Only the rows whose look changed are painted again.
    if (before >= 0) viewport()->update(visualRect(model_->index(before)));
    if (row >= 0 && row != before) viewport()->update(visualRect(model_->index(row)));
}

void AllDeviceListView::mouseMoveEvent(QMouseEvent* event) { updateHover(event->pos()); }

void AllDeviceListView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void AllDeviceListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    QModelIndex index;
    const int part = hitTest(event->pos(), &index);
    const QString id = index.data(AllDeviceListModel::kDeviceIdRole).toString();
    if (part == 3) {
        toggleGroup(model_->rowAt(index.row()).group);
    } else if (part == 2) {
        Q_EMIT infoClicked(id);
    } else if (part == 1 && index.data(AllDeviceListModel::kClickableRole).toBool()) {
        Q_EMIT clicked(id);
    }
}

void AllDeviceListView::leaveEvent(QEvent* event) {
    setHoverRow(-1, false);
    QListView::leaveEvent(event);
}

bool AllDeviceListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (hitTest(help->pos(), nullptr) == 2) {
            QToolTip::showText(help->globalPos(), ui_text::kComputerDetails, viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

}  // namespace client_ui::all_device
