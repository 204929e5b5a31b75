#include "client_ui/shell/features/more_tools/more_tools_list.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSvgWidget>
#include <set>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/resource_registration.h"
#include "utils/log/log_line.h"

UI_KIT_DECLARE_RESOURCES(more_tools);

namespace client_ui::more_tools {
namespace {

namespace dd = client_core::device_detail;
using client::theme::ThemeColorToken;

constexpr const char* kTag = "Client.Device";
const char* const kAnimationName = "rowPositionAnimation";

struct RowLook {
    const char* row;
    const char* icon;
    const char* arrow;
    const char* image;
};

const RowLook kLooks[] = {
    {"viewModeRow", "viewModeIcon", "viewModeArrow", "device/devicelist/view_mode_normal"},
    {"fileTransferRow", "fileTransferIcon", "fileTransferArrow", "more_tools/file_transfer"},
    {"portMappingRow", "portMappingIcon", "portMappingArrow", "more_tools/port_mapping"},
    {"terminalRow", "terminalIcon", "terminalArrow", "more_tools/terminal"},
    {"remotePowerOnRow", "remotePowerOnIcon", "remotePowerOnArrow", "more_tools/remote_power_on"},
    {"restartRow", "restartIcon", "restartArrow", "more_tools/restart"},
    {"powerOffRow", "powerOffIcon", "powerOffArrow", "more_tools/power_off"},
};

QString rowText(dd::DeviceDetailToolType type) {
    switch (type) {
        case dd::DeviceDetailToolType::ViewMode: return ui_text::kViewMode;
        case dd::DeviceDetailToolType::FileTransfer: return ui_text::kFileTransfer;
        case dd::DeviceDetailToolType::PortMapping: return ui_text::kPortForwarding;
        case dd::DeviceDetailToolType::Terminal: return ui_text::kTerminal;
        case dd::DeviceDetailToolType::WakeOnLan: return ui_text::kWakeOnLAN;
        case dd::DeviceDetailToolType::Reboot: return ui_text::kRestart;
        case dd::DeviceDetailToolType::Shutdown: return ui_text::kShutDown;
    }
    return {};
}

void nameGlyph(ui_kit::SvgLabel* label, const QString& name) {
    if (auto* glyph = label->findChild<QSvgWidget*>()) glyph->setObjectName(name);
}

}  // namespace

MoreToolsList::ToolRow::ToolRow(dd::DeviceDetailToolItem item, QWidget* parent)
    : QPushButton(parent), type(item.type), toolEnabled(item.enabled), onHome(item.onHome) {
    UI_KIT_REGISTER_RESOURCES(more_tools);
    const RowLook& look = kLooks[static_cast<int>(item.type)];
    const QString rowName = QLatin1String(look.row);
    setObjectName(rowName);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(448, 56);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(12);
    handle_ = new ui_kit::SvgLabel(this);
    handle_->setObjectName(rowName + QStringLiteral("DragHandle"));
    handle_->setFixedSize(32, 32);
    handle_->setSvg(QStringLiteral("more_tools/tools_drag_icon"));
    nameGlyph(handle_, rowName + QStringLiteral("DragHandleGlyph"));
    iconBox_ = new QWidget(this);
    iconBox_->setObjectName(QLatin1String(look.icon) + QStringLiteral("Container"));
    iconBox_->setFixedSize(32, 32);
    auto* iconLayout = new QHBoxLayout(iconBox_);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new ui_kit::SvgLabel(iconBox_);
    icon->setObjectName(QLatin1String(look.icon));
    icon->setFixedSize(32, 32);
    icon->setSvg(QLatin1String(look.image));
    nameGlyph(icon, QLatin1String(look.icon) + QStringLiteral("Glyph"));
    iconLayout->addWidget(icon);
    auto* holder = new QWidget(this);
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(4);
    label_ = new ui_kit::SingleLineOpticallyAlignedLabel(holder);
    label_->setObjectName(rowName + QStringLiteral("Label"));
    label_->setText(rowText(item.type));
    ui_kit::applyLabelTextStyle(label_, client::theme::kTextBlackAlpha230, 14, 400);
    label_->setFixedHeight(20);
    holderLayout->addWidget(label_);
    arrow_ = new ui_kit::SvgLabel(this);
    arrow_->setObjectName(QLatin1String(look.arrow));
    arrow_->setFixedSize(20, 20);
    arrow_->setSvg(QStringLiteral("uikit/svg_label/icon20/right_arrow"));
    nameGlyph(arrow_, QLatin1String(look.arrow) + QStringLiteral("Glyph"));
    layout->addWidget(handle_);
    layout->addWidget(iconBox_);
    layout->addWidget(holder);
    layout->addStretch();
    layout->addWidget(arrow_);
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyStyle();
}

void MoreToolsList::ToolRow::applyStyle() {
    const bool live = toolEnabled && !shifted;
    ThemeColorToken background, border, hover, pressed;
    if (live && onHome) {
        background = client::theme::kFillGray240;
        border = client::theme::kBorderBlueGray216;
        hover = client::theme::kFillBlueGray234;
        pressed = client::theme::kFillBlueGray228;
    } else if (live) {
        background = client::theme::kFillSolidWhite;
        border = client::theme::kBorderBlueGray216;
        hover = client::theme::kFillBlueGray248;
        pressed = client::theme::kFillBlueGray242;
    } else if (onHome) {
        background = hover = pressed = client::theme::kFillBlueGray249;
        border = client::theme::kBorderBlueGray239;
    } else {
        background = hover = pressed = client::theme::kFillGray252;
        border = client::theme::kBorderGray242;
    }
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid %2; border-radius: 4px; "
                                 "padding: 0; }QPushButton:hover { background-color: %3; }QPushButton:pressed { "
                                 "background-color: %4; }")
                      .arg(ui_kit::themeColorCss(background), ui_kit::themeColorCss(border),
                           ui_kit::themeColorCss(hover), ui_kit::themeColorCss(pressed)));
}

void MoreToolsList::ToolRow::setDimmed(bool on) {
    dimmed = on;
    label_->setEnabled(!on);
    for (QWidget* part : {iconBox_, static_cast<QWidget*>(arrow_)}) {
        if (on) {
            auto* effect = new QGraphicsOpacityEffect(part);
            effect->setOpacity(0.35);
            part->setGraphicsEffect(effect);
        } else {
            part->setGraphicsEffect(nullptr);
        }
    }
}

void MoreToolsList::ToolRow::setHandleVisible(bool visible) { handle_->setVisible(visible); }

MoreToolsList::MoreToolsList(QWidget* parent) : QWidget(parent) {
    UI_KIT_REGISTER_RESOURCES(more_tools);
    setObjectName(QStringLiteral("contentWidget"));
    setFixedHeight(448);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#contentWidget { background-color: %1; }")
                      .arg(ui_kit::themeColorCss(client::theme::kFillSolidWhite)));
}

MoreToolsList::~MoreToolsList() { delete preview_; }

QRect MoreToolsList::slotRect(int index) { return QRect(24, 16 + 60 * index, 448, 56); }

bool MoreToolsList::setTools(const std::vector<dd::DeviceDetailToolItem>& items) {
    std::set<int> seen;
    for (const auto& item : items) {
        const int type = static_cast<int>(item.type);
        if (type < 0 || type > 6 || !seen.insert(type).second) return false;
    }
    if (sortMode_) return refreshToolsInPlace(items);
    baseOrder_.clear();
    pressedRow_ = nullptr;
    qDeleteAll(rows_);
    rows_.clear();
    homeCount_ = static_cast<int>(std::count_if(items.begin(), items.end(), [](const auto& i) { return i.onHome; }));
    for (const auto& item : items) {
        auto* row = new ToolRow(item, this);
        row->setEnabled(item.enabled);
        row->setHandleVisible(false);
        row->setDimmed(!item.enabled);
        row->installEventFilter(this);
        connect(row, &QPushButton::clicked, this, [this, type = item.type] { Q_EMIT toolActivated(type); });
        rows_.append(row);
        row->show();
    }
    layoutRows(false);
    Q_EMIT orderChanged(false);
    return true;
}

bool MoreToolsList::refreshToolsInPlace(const std::vector<dd::DeviceDetailToolItem>& items) {
    if (items.size() != static_cast<size_t>(rows_.size())) return false;
    for (ToolRow* row : rows_) {
        if (std::none_of(items.begin(), items.end(), [row](const auto& i) { return i.type == row->type; })) return false;
    }
    for (ToolRow* row : rows_) {
        const auto it = std::find_if(items.begin(), items.end(), [row](const auto& i) { return i.type == row->type; });
        row->toolEnabled = it->enabled;
        row->setHandleVisible(true);
        row->setEnabled(true);
        row->shifted = dragging_ && row != draggedRow_;
        row->applyStyle();
        row->setFixedSize(row->shifted ? QSize(426, 53) : QSize(448, 56));
        row->setDimmed(row->shifted || !row->toolEnabled);
    }
    return true;
}

void MoreToolsList::enterSortMode() {
    if (sortMode_) return;
    baseOrder_ = rows_;
    sortMode_ = true;
    for (ToolRow* row : rows_) {
        row->setHandleVisible(true);
        row->setEnabled(true);
        row->setDimmed(!row->toolEnabled);
    }
    Q_EMIT orderChanged(false);
}

void MoreToolsList::exitSortMode(bool keepOrder) {
    if (!sortMode_) return;
    if (dragging_) finishDrag();
    if (!keepOrder) {
        rows_ = baseOrder_;
        updateHomeFlags();
        layoutRows(false);
    }
    sortMode_ = false;
    pressedRow_ = nullptr;
    baseOrder_.clear();
    for (ToolRow* row : rows_) {
        row->setHandleVisible(false);
        row->setEnabled(row->toolEnabled);
        row->setDimmed(!row->toolEnabled);
    }
    Q_EMIT orderChanged(false);
}

dd::DeviceDetailToolOrder MoreToolsList::currentOrder() const {
    dd::DeviceDetailToolOrder order;
    for (const ToolRow* row : rows_) order.push_back(row->type);
    return order;
}

bool MoreToolsList::isOrderChanged() const { return rows_ != baseOrder_; }

MoreToolsList::ToolRow* MoreToolsList::rowOf(QObject* object) const {
    for (ToolRow* row : rows_) {
        if (row == object) return row;
    }
    return nullptr;
}

bool MoreToolsList::eventFilter(QObject* watched, QEvent* event) {
    ToolRow* row = (isEnabled() && sortMode_) ? rowOf(watched) : nullptr;
    if (!row) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {  // the second press of a double click
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return QWidget::eventFilter(watched, event);
            pressedRow_ = row;
            pressGlobalPos_ = mouse->globalPos();
            pressOffset_ = mouse->pos();
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (dragging_) finishDrag();
            pressedRow_ = nullptr;
            return true;
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (row != pressedRow_ || !(mouse->buttons() & Qt::LeftButton)) return QWidget::eventFilter(watched, event);
            if (!dragging_ && (mouse->globalPos() - pressGlobalPos_).manhattanLength() > QApplication::startDragDistance()) {
                startDrag(row, mouse->globalPos(), pressOffset_);
            }
            if (dragging_) updateDrag(mouse->globalPos());
            return true;
        }
        default:
            return QWidget::eventFilter(watched, event);
    }
}

void MoreToolsList::mouseMoveEvent(QMouseEvent* event) {
    if (isEnabled() && dragging_) {
        updateDrag(event->globalPos());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void MoreToolsList::mouseReleaseEvent(QMouseEvent* event) {
    if (isEnabled() && dragging_ && event->button() == Qt::LeftButton) {
        finishDrag();
        pressedRow_ = nullptr;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void MoreToolsList::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        if (dragging_) finishDrag();
        pressedRow_ = nullptr;
    }
}

void MoreToolsList::startDrag(ToolRow* row, const QPoint& globalPos, const QPoint& pressOffset) {
    if (!isEnabled()) {
        ORVO_LOG_WARN(kTag) << "more_tools_sort_drag result=rejected reason=list_disabled";
        return;
    }
    if (dragging_) {
        ORVO_LOG_WARN(kTag) << "more_tools_sort_drag result=rejected reason=already_dragging";
        return;
    }
    if (!row) {
        ORVO_LOG_WARN(kTag) << "more_tools_sort_drag result=rejected reason=missing_row";
        return;
    }
    preview_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    preview_->setObjectName(QStringLiteral("dragPreview"));
    preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    preview_->setAttribute(Qt::WA_TranslucentBackground);
    const QPixmap grab = row->grab();
    QPixmap rounded(grab.size());
    rounded.setDevicePixelRatio(grab.devicePixelRatio());
    rounded.fill(Qt::transparent);
    {
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), grab.size() / grab.devicePixelRatio()), 4, 4);
        painter.setClipPath(clip);
        painter.drawPixmap(0, 0, grab);
    }
    preview_->setPixmap(rounded);
    preview_->setFixedSize(row->size());
    preview_->setWindowOpacity(0.92);
    draggedRow_ = row;
    dragging_ = true;
    pressOffset_ = pressOffset;
    ORVO_LOG_INFO(kTag) << "more_tools_sort_drag result=started tool=" << static_cast<int>(row->type)
                        << " source_index=" << rows_.indexOf(row);
    grabMouse();
    row->hide();
    for (ToolRow* other : rows_) {
        if (other == row) continue;
        other->shifted = true;
        other->applyStyle();
        other->setFixedSize(426, 53);
        other->setDimmed(true);
    }
    layoutRows(false);
    updateDrag(globalPos);
    preview_->show();
}

void MoreToolsList::updateDrag(const QPoint& globalPos) {
    if (!dragging_ || !draggedRow_ || !preview_) return;
    preview_->move(globalPos - pressOffset_);
    const QPoint local = mapFromGlobal(globalPos);
    int target = -1;
    for (int i = 0; i < rows_.size(); ++i) {
        const QRect slot = slotRect(i);
        // Edges included: QRect::contains would leave out the right and bottom edge's outer pixel.
        if (local.x() >= slot.left() && local.x() <= slot.left() + slot.width() && local.y() >= slot.top() &&
            local.y() <= slot.top() + slot.height()) {
            target = i;
            break;
        }
    }
    if (target < 0) return;
    const int from = rows_.indexOf(draggedRow_);
    if (target == from) return;
    rows_.move(from, target);
    updateHomeFlags();
    layoutRows(true);
    Q_EMIT orderChanged(isOrderChanged());
}

void MoreToolsList::finishDrag() {
    if (!dragging_) return;
    const int index = rows_.indexOf(draggedRow_);
    const bool changed = isOrderChanged();
    releaseMouse();
    delete preview_;
    preview_ = nullptr;
    for (ToolRow* row : rows_) {
        row->shifted = false;
        row->applyStyle();
        row->setFixedSize(448, 56);
        row->setHandleVisible(true);
        row->setEnabled(true);
        row->setDimmed(!row->toolEnabled);
    }
    ToolRow* dragged = draggedRow_;
    dragged->show();
    draggedRow_ = nullptr;
    dragging_ = false;
    layoutRows(false);
    ORVO_LOG_INFO(kTag) << "more_tools_sort_drag result=finished tool=" << static_cast<int>(dragged->type)
                        << " target_index=" << index << " order_changed=" << (changed ? 1 : 0);
    Q_EMIT orderChanged(changed);
}

void MoreToolsList::updateHomeFlags() {
    for (int i = 0; i < rows_.size(); ++i) {
        const bool home = i < homeCount_;
        if (rows_[i]->onHome == home) continue;
        rows_[i]->onHome = home;
        rows_[i]->applyStyle();
    }
}

void MoreToolsList::stopRowAnimations(ToolRow* row) {
    for (auto* animation : row->findChildren<QPropertyAnimation*>(QLatin1String(kAnimationName))) {
        animation->stop();
        delete animation;
    }
}

void MoreToolsList::layoutRows(bool animated) {
    for (int i = 0; i < rows_.size(); ++i) {
        ToolRow* row = rows_[i];
        stopRowAnimations(row);
        const QPoint target = row->shifted ? QPoint(35, 17 + 60 * i) : slotRect(i).topLeft();
        if (!animated || row == draggedRow_ || row->pos() == target) {
            row->move(target);
            continue;
        }
        auto* animation = new QPropertyAnimation(row, "pos", row);
        animation->setObjectName(QLatin1String(kAnimationName));
        animation->setDuration(120);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(row->pos());
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

}  // namespace client_ui::more_tools
