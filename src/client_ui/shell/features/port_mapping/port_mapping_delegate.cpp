#include "client_ui/shell/features/port_mapping/port_mapping_rule_model.h"

#include "client_ui/shell/features/port_mapping/port_mapping_delegate.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::port_mapping {
namespace {

using namespace client::theme;

QFont listFont() {
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(14);
    return font;
}

void renderSvg(QPainter* painter, const QString& path, const QRectF& rect) {
    QSvgRenderer renderer(path);
    if (renderer.isValid()) renderer.render(painter, rect);
}

// Between a text cell's edges and its text.
constexpr int kTextPadding = 8;

int switchTop(const QRect& cell) { return cell.y() + (cell.height() - 20) / 2; }

// The failed status reads "Failed  Retry (i)": the word, the link and the
// icon each as wide as the design gives them (29, 28 and 20 pixels, which
// hold the Chinese words), or as a longer word needs.
int failedTextWidth() {
    return std::max(29, QFontMetrics(listFont()).horizontalAdvance(ui_text::kFailed));
}
int retryTextWidth() { return std::max(28, QFontMetrics(listFont()).horizontalAdvance(ui_text::kRetry2)); }

}  // namespace

PortMappingDelegate::PortMappingDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    spinTimer_.setInterval(16);
    connect(&spinTimer_, &QTimer::timeout, this, [this] {
        spinAngle_ = (spinAngle_ + 8) % 360;
        if (auto* view = qobject_cast<QAbstractItemView*>(this->parent())) view->viewport()->update();
    });
}

int PortMappingDelegate::textCellWidth(const QString& text) {
    // Whole pixels past the text's fractional advance, which eliding measures.
    return static_cast<int>(std::ceil(QFontMetricsF(listFont()).horizontalAdvance(text))) + 2 * kTextPadding;
}

QRect PortMappingDelegate::switchRect(const QRect& cell) { return {cell.x() + 8, switchTop(cell), 40, 20}; }
QRect PortMappingDelegate::menuRect(const QRect& cell) {
    return {cell.x() + 60, cell.y() + (cell.height() - 32) / 2, 32, 32};
}
QRect PortMappingDelegate::retryRect(const QRect& cell) {
    return {cell.x() + 22 + failedTextWidth() + 3, cell.y() + (cell.height() - 20) / 2, retryTextWidth(), 20};
}
QRect PortMappingDelegate::infoRect(const QRect& cell) {
    return {retryRect(cell).right() + 1 + 4, cell.y() + (cell.height() - 20) / 2 + 1, 20, 20};
}

QSize PortMappingDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {0, 44}; }

void PortMappingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    const QRect cell = option.rect;
    painter->fillRect(cell, ui_kit::themeColor(index.row() % 2 == 0 ? kFillGray241Alt : kFillGray249Blue));
    if (index.column() == 5) {
        paintActions(painter, cell, index.row(), index.data(PortMappingRuleModel::kActiveRole).toBool());
    } else if (index.column() == 4) {
        const QVariant status = index.data(Qt::DisplayRole);
        paintStatus(painter, cell, index.row(), status.isValid(), status.toInt());
    } else {
        painter->setPen(ui_kit::themeColor(index.column() == 0 ? kBorderBlackAlpha230 : kTextBlackAlpha155));
        painter->setFont(listFont());
        const QString text = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                               cell.width() - 2 * kTextPadding);
        painter->drawText(cell.adjusted(kTextPadding, 0, -kTextPadding, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter->restore();
}

void PortMappingDelegate::paintStatus(QPainter* painter, const QRect& cell, int row, bool present, int status) const {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(listFont());
    const int x = cell.x(), y = cell.y(), h = cell.height();
    if (!present) {
        renderSvg(painter, QStringLiteral(":/port_mapping/mapping_default.svg"), QRectF(x + 8, y + (h - 16) / 2, 16, 16));
        return;
    }
    switch (status) {
        case 0:
            renderSvg(painter, QStringLiteral(":/port_mapping/mapping_success.svg"),
                      QRectF(x + 8, y + (h - 12) / 2 + 1, 12, 12));
            painter->setPen(ui_kit::themeColor(kTextBlackAlpha155));
            painter->drawText(QRect(x + 22, y, cell.right() - (x + 22), h), Qt::AlignLeft | Qt::AlignVCenter,
                              ui_text::kActive);
            break;
        case 1: {
            renderSvg(painter, QStringLiteral(":/port_mapping/mapping_failed.svg"),
                      QRectF(x + 8, y + (h - 12) / 2 + 1, 12, 12));
            painter->setPen(ui_kit::themeColor(kTextBlackAlpha155));
            painter->drawText(QRect(x + 22, y, failedTextWidth(), h), Qt::AlignLeft | Qt::AlignVCenter,
                              ui_text::kFailed);
            const bool mine = retry_.row == row;
            painter->setPen(ui_kit::themeColor(mine && retry_.state == 2   ? kFillBrandHover
                                               : mine && retry_.state == 1 ? kBorderBrandAlpha204
                                                                           : kBorderBrand));
            painter->drawText(retryRect(cell), Qt::AlignCenter, ui_text::kRetry2);
            const bool hovered = info_.row == row && info_.state == 1;
            renderSvg(painter, hovered ? QStringLiteral(":/port_mapping/info_hover.svg")
                                       : QStringLiteral(":/port_mapping/info_normal.svg"),
                      infoRect(cell));
            break;
        }
        case 2: {
            painter->translate(x + 15.5, y + (h - 16) / 2 + 7.5);
            painter->rotate(spinAngle_);
            renderSvg(painter, QStringLiteral(":/port_mapping/mapping_loading.svg"), QRectF(-8, -8, 16, 16));
            break;
        }
        default:
            break;
    }
}

void PortMappingDelegate::paintActions(QPainter* painter, const QRect& cell, int row, bool active) const {
    painter->setRenderHint(QPainter::Antialiasing);
    const int x = cell.x(), t = switchTop(cell);
    const bool mine = switch_.row == row;
    const bool hovered = mine && switch_.state == 1;
    const bool pressed = mine && switch_.state == 2;
    QPainterPath track;
    track.addRoundedRect(QRectF(x + 9, t + 1, 38, 18), 9, 9);
    if (active) {
        painter->fillPath(track, ui_kit::themeColor(kBorderBrand));
    } else {
        painter->fillPath(track, ui_kit::themeColor(hovered ? kFillBlackAlpha15 : kFillBlackAlpha8));
        painter->setPen(QPen(ui_kit::themeColor(kBorderBlackAlpha114), 1));
        painter->drawPath(track);
    }
    const int width = pressed ? 17 : hovered ? 14 : 12;
    const int height = hovered || pressed ? 14 : 12;
    const int m = (20 - height) / 2;
    const int left = active ? x + 48 - width - m : x + 8 + m;
    painter->setPen(Qt::NoPen);
    painter->setBrush(ui_kit::themeColor(active ? kBorderWhite : kFillBlackAlpha153));
    painter->drawRoundedRect(QRectF(left, t + m, width, height), height / 2.0, height / 2.0);
    const bool menuMine = menu_.row == row;
    const QString menu = menuMine && menu_.state == 2   ? QStringLiteral(":/port_mapping/menu_clicked.svg")
                         : menuMine && menu_.state == 1 ? QStringLiteral(":/port_mapping/menu_hover.svg")
                                                        : QStringLiteral(":/port_mapping/menu_normal.svg");
    renderSvg(painter, menu, menuRect(cell));
}

bool PortMappingDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    if (type == QEvent::MouseMove) leaveOtherCells(index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint position = mouse->localPos().toPoint();
    const int row = index.row();
    const quint64 ruleId = index.data(PortMappingRuleModel::kRuleIdRole).toULongLong();
    const bool left = mouse->button() == Qt::LeftButton;
    if (index.column() == 5) {
        if (switchRect(option.rect).contains(position)) {
            if (type == QEvent::MouseButtonPress && left) {
                switch_ = {2, row};
            } else if (type == QEvent::MouseButtonRelease && left) {
                switch_ = {};
                Q_EMIT toggleClicked(ruleId, !index.data(PortMappingRuleModel::kActiveRole).toBool());
            } else if (type == QEvent::MouseMove) {
                switch_ = {1, row};
            }
            return true;
        }
        if (switch_.row == row) switch_ = {};
        if (menuRect(option.rect).contains(position)) {
            if (type == QEvent::MouseButtonPress) {
                menu_ = {2, row};
            } else if (type == QEvent::MouseButtonRelease) {
                menu_ = {};
                Q_EMIT actionsClicked(ruleId, mouse->globalPos());
            } else {
                menu_ = {1, row};
            }
            return true;
        }
        if (menu_.row == row) menu_ = {};
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const QVariant status = index.data(Qt::DisplayRole);
    if (index.column() == 4 && status.isValid() && status.toInt() == 1) {
        // Off the info icon before anything else: Retry beside it takes the
        // event, and a failure without a tip has nothing else to clear it.
        const bool onInfo = infoRect(option.rect).contains(position);
        if (!onInfo && info_ == HoverState{1, row}) {
            info_ = {};
            Q_EMIT infoIconHovered(ruleId, false);
        }
        if (retryRect(option.rect).contains(position)) {
            if (type == QEvent::MouseMove) {
                retry_ = {1, row};
            } else if (type == QEvent::MouseButtonPress) {
                retry_ = {2, row};
            } else {
                retry_ = {};
                Q_EMIT retryClicked(ruleId);
            }
            return true;
        }
        if (retry_.row == row) retry_ = {};
        if (onInfo) {
            if (!(info_ == HoverState{1, row})) {
                info_ = {1, row};
                Q_EMIT infoIconHovered(ruleId, true);
            }
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void PortMappingDelegate::leaveOtherCells(const QModelIndex& index) {
    const int row = index.row();
    const bool statusCell = index.column() == 4;
    const bool actionCell = index.column() == 5;
    bool changed = false;
    const auto leave = [&changed](HoverState& hover, bool stillInItsCell) {
        if (hover == HoverState{} || stillInItsCell) return;
        hover = {};
        changed = true;
    };
    leave(retry_, statusCell && retry_.row == row);
    leave(switch_, actionCell && switch_.row == row);
    leave(menu_, actionCell && menu_.row == row);
    if (info_.state == 1 && !(statusCell && info_.row == row)) {
        const QModelIndex hovered = index.model()->index(info_.row, 0);
        info_ = {};
        changed = true;
        Q_EMIT infoIconHovered(hovered.data(PortMappingRuleModel::kRuleIdRole).toULongLong(), false);
    }
    if (!changed) return;
    if (auto* view = qobject_cast<QAbstractItemView*>(parent())) view->viewport()->update();
}

void PortMappingDelegate::resetHoverStates() {
    if (retry_ == HoverState{} && switch_ == HoverState{} && menu_ == HoverState{}) return;
    retry_ = switch_ = menu_ = {};
    if (auto* view = qobject_cast<QAbstractItemView*>(parent())) view->viewport()->update();
}

void PortMappingDelegate::resetInfoState() {
    if (info_ == HoverState{}) return;
    info_ = {};
    if (auto* view = qobject_cast<QAbstractItemView*>(parent())) view->viewport()->update();
}

void PortMappingDelegate::updateSpinTimer() {
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    auto* model = view ? qobject_cast<PortMappingRuleModel*>(view->model()) : nullptr;
    bool activating = false;
    for (int row = 0; model && row < model->rowCount() && !activating; ++row) {
        const QVariant status = model->data(model->index(row, 4), Qt::DisplayRole);
        activating = status.isValid() && status.toInt() == 2;
    }
    if (activating && !spinTimer_.isActive()) spinTimer_.start();
    if (!activating && spinTimer_.isActive()) spinTimer_.stop();
}

}  // namespace client_ui::port_mapping
