#include "client_ui/shell/features/device_data/ui/desktop/desktop_bottom_widget.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/image_render.h"
#include "client_ui/uikit/utils/text_metrics.h"
#include "utils/log/log_line.h"

namespace client_ui::device_data {
namespace {

using client_core::device_detail::DeviceDetailToolType;
using client_core::device_detail::DeviceDetailViewState;

constexpr const char* kTag = "Client.Device";
// Room between a tool's text and the separators at its sides.
constexpr int kTextRoom = 12;
const QString kMoreIcon = QStringLiteral("device/devicelist/bottom_tools/bottom_more");

}  // namespace

QString toolIconName(DeviceDetailToolType type) {
    static const char* const names[] = {"view_mode", "file_transfer", "port_mapping", "terminal",
                                        "remote_power_on", "restart", "power_off"};
    const int index = static_cast<int>(type);
    if (index < 0 || index > 6) return {};
    return QStringLiteral("device/devicelist/bottom_tools/") + QLatin1String(names[index]);
}

QString toolText(DeviceDetailToolType type) {
    switch (type) {
        case DeviceDetailToolType::ViewMode: return ui_text::kViewMode;
        case DeviceDetailToolType::FileTransfer: return ui_text::kFileTransfer;
        case DeviceDetailToolType::PortMapping: return ui_text::kPortForwarding;
        case DeviceDetailToolType::Terminal: return ui_text::kTerminal;
        case DeviceDetailToolType::WakeOnLan: return ui_text::kWakeOnLAN;
        case DeviceDetailToolType::Reboot: return ui_text::kRestart;
        case DeviceDetailToolType::Shutdown: return ui_text::kShutDown;
    }
    return {};
}

DesktopButton::DesktopButton(QWidget* parent) : QWidget(parent) {}

void DesktopButton::initUi() {
    setObjectName(QStringLiteral("DesktopButtonClass"));
    resize(300, 52);
    text_ = new ui_kit::SingleLineOpticallyAlignedLabel(this);
    text_->setObjectName(QStringLiteral("textLabel"));
    text_->setGeometry(150, 16, 108, 20);
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_ = new ui_kit::SvgLabel(this);
    icon_->setObjectName(QStringLiteral("iconLabel"));
    icon_->setGeometry(122, 16, 20, 20);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    laidOut_ = true;
    setObjectName(QStringLiteral("DesktopButton"));
    updateVisualState();
}

void DesktopButton::showIcon(const QString& name) {
    icon_->changeSvg(name);
    iconName_ = name;
}

void DesktopButton::setTool(const QString& iconName, const QString& text, DeviceDetailToolType tool) {
    if (iconName != iconName_ || statePictures_) {
        icon_->setSvgList({iconName, iconName + QStringLiteral("_clicked")});
        iconName_ = iconName;
    }
    text_->setText(text);
    text_->setVisible(!text.isEmpty());
    tool_ = tool;
    isTool_ = true;
    statePictures_ = false;
    relayout();
}

void DesktopButton::setButton(const QString& iconName, const QString& text, int kind) {
    if (iconName != iconName_) {
        if (kind == home::kDesktopButtonMore) {
            icon_->setSvgList({iconName, iconName + QStringLiteral("_clicked")});
        } else {
            icon_->changeStateSvg(iconName);
        }
        iconName_ = iconName;
    }
    text_->setText(text);
    text_->setVisible(!text.isEmpty());
    kind_ = kind;
    isTool_ = false;
    statePictures_ = kind != home::kDesktopButtonMore;
    relayout();
}

QString DesktopButton::text() const { return text_ ? text_->text() : QString(); }

void DesktopButton::setButtonEnabled(bool enabled) {
    state_ = enabled ? 0 : 3;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateVisualState();
    update();
}

int DesktopButton::contentWidth() const {
    const QString text = text_->text();
    return icon_->width() + (text.isEmpty() ? 0 : 8 + ui_kit::textWidth(text_->font(), text));
}

void DesktopButton::relayout() {
    if (!laidOut_) return;
    const int e = icon_->width();
    const QString text = text_->text();
    if (text.isEmpty()) {
        icon_->move((width() - e) / 2, (height() - icon_->height()) / 2);
        return;
    }
    const int h = ui_kit::textWidth(text_->font(), text);
    const int x = (width() - (e + 8 + h)) / 2;
    icon_->move(x, (height() - icon_->height()) / 2);
    text_->setGeometry(x + e + 8, (height() - text_->height()) / 2, h + 4, text_->height());
}

void DesktopButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void DesktopButton::updateVisualState() {
    if (!laidOut_) return;
    static const client::theme::ThemeColorToken textColours[] = {
        client::theme::kTextBlackAlpha230, client::theme::kTextBlackAlpha230, client::theme::kTextBlackAlpha115,
        client::theme::kTextBlackAlpha89};
    ui_kit::applyLabelTextStyle(text_, textColours[std::clamp(state_, 0, 3)], 14, 400);
    if (statePictures_) {
        icon_->showSvgAt(std::clamp(state_, 0, 3));
        return;
    }
    icon_->showSvgAt(state_ == 2 ? 1 : 0);
    auto* effect = new QGraphicsOpacityEffect(icon_);
    effect->setOpacity(state_ == 3 ? 0.35 : 1.0);
    icon_->setGraphicsEffect(effect);
}

bool DesktopButton::event(QEvent* event) {
    if (state_ == 3) return QWidget::event(event);
    bool changed = true;
    bool click = false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return QWidget::event(event);
            state_ = 2;
            break;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return QWidget::event(event);
            state_ = 0;
            // A press dragged off the button and let go elsewhere runs nothing.
            click = rect().contains(mouse->pos());
            break;
        }
        case QEvent::Enter:
            if (rect().contains(mapFromGlobal(QCursor::pos()))) state_ = 1;
            break;
        case QEvent::Leave:
            state_ = 0;
            break;
        default:
            changed = false;
    }
    if (changed) {
        updateVisualState();
        update();
    }
    // The click goes last: its receiver may rebuild the bar.
    const bool handled = QWidget::event(event);
    if (click) handleClick();
    return handled;
}

void DesktopButton::handleClick() {
    if (isTool_) {
        ORVO_LOG_INFO("") << "device_bottom_tool_action result=clicked tool=" << static_cast<int>(tool_);
        Q_EMIT deviceToolClicked(tool_);
        return;
    }
    if (kind_ == home::kDesktopButtonMore) {
        ORVO_LOG_INFO("") << "device_bottom_more_action result=clicked";
    }
    Q_EMIT sigButtonClicked(kind_);
}

void DesktopButton::paintEvent(QPaintEvent*) {
    static const client::theme::ThemeColorToken fills[] = {client::theme::kFillTransparent,
                                                           client::theme::kFillBlackAlpha13,
                                                           client::theme::kFillBlackAlpha5,
                                                           client::theme::kBorderTransparent};
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect(), ui_kit::themeColor(fills[std::clamp(state_, 0, 3)]));
}

DesktopBottomWidget::DesktopBottomWidget(QWidget* parent) : QWidget(parent) {}

void DesktopBottomWidget::initUi() {
    setObjectName(QStringLiteral("DesktopBottomWidgetClass"));
    setFixedSize(600, kHeight);
    layout_ = new QHBoxLayout(this);
    layout_->setObjectName(QStringLiteral("horizontalLayout"));
    layout_->setSpacing(0);
    layout_->setContentsMargins(0, 0, 0, 0);
    setObjectName(QStringLiteral("DesktopBottomWidget"));
}

void DesktopBottomWidget::applyTools(const DeviceDetailViewState& state) {
    platform_ = state.platform;
    QVector<DeviceDetailToolType> home;
    for (const auto& tool : state.tools) {
        if (tool.onHome) home.append(tool.type);
    }
    if (home == kinds_ && state.showMore == showMore_) {
        int i = 0;
        for (const auto& tool : state.tools) {
            if (tool.onHome) buttons_[i++]->setButtonEnabled(tool.enabled);
        }
    } else {
        rebuildButtons(state);
    }
    setVisible(!buttons_.isEmpty());
}

void DesktopBottomWidget::rebuildButtons(const DeviceDetailViewState& state) {
    for (DesktopButton* button : buttons_) {
        layout_->removeWidget(button);
        delete button;
    }
    buttons_.clear();
    kinds_.clear();
    ORVO_LOG_INFO(kTag) << "device_bottom_tools result=rebuild item_count=" << state.tools.size()
                        << " show_more=" << (state.showMore ? 1 : 0);
    for (const auto& tool : state.tools) {
        if (!tool.onHome) continue;
        auto* button = new DesktopButton(this);
        button->initUi();
        button->setTool(toolIconName(tool.type), toolText(tool.type), tool.type);
        button->setButtonEnabled(tool.enabled);
        connect(button, &DesktopButton::deviceToolClicked, this, &DesktopBottomWidget::deviceToolRequested);
        // The tools share the bar (137 each beside the more button) but
        // none gets less than its icon and text with room to the
        // separators: the English "Port Forwarding" needs more than 137.
        button->setMinimumWidth(button->contentWidth() + 2 * kTextRoom);
        layout_->addWidget(button, 1);
        buttons_.append(button);
        kinds_.append(tool.type);
    }
    showMore_ = state.showMore;
    if (showMore_) {
        auto* more = new DesktopButton(this);
        more->initUi();
        more->setButton(kMoreIcon, QString(), home::kDesktopButtonMore);
        more->setButtonEnabled(true);
        connect(more, &DesktopButton::sigButtonClicked, this, [this] { Q_EMIT moreToolsRequested(); });
        more->setFixedWidth(52);
        layout_->addWidget(more, 0);
        buttons_.append(more);
    }
    layout_->activate();
    update();
}

void DesktopBottomWidget::onFetechPixmapFinished(QPixmap pixmap) {
    QPixmap background = ui_kit::blurredPixmap(pixmap, 200, false);
    if (background.isNull()) return;
    const QPixmap mask = ui_kit::renderSvgPixmapForWidget(QStringLiteral(":/device/devicelist/desktop_bottom_mask.svg"),
                                                          size() * 2, this);
    if (!mask.isNull()) {
        QPainter painter(&background);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawPixmap(QRect(QPoint(0, 0), background.size()), mask);
    }
    background_ = background;
    update();
}

void DesktopBottomWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    QPainterPath clip;
    clip.setFillRule(Qt::WindingFill);
    clip.addRoundedRect(QRectF(0, 0, w, h), 4, 4);
    clip.addRect(0, 0, 4, 4);
    clip.addRect(w - 4, 0, 4, 4);
    clip = clip.simplified();
    painter.setClipPath(clip);
    if (!background_.isNull()) {
        painter.drawPixmap(QRect(0, 0, w, h), background_, background_.rect());
    } else {
        painter.fillPath(clip, ui_kit::themeColor(client::theme::kFillWhiteAlpha204));
    }
    QPen pen(ui_kit::themeColor(client::theme::kBorderBlackAlpha51));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);
    if (buttons_.size() < 2) return;
    const qreal half = std::max<qreal>(pen.widthF(), 1.0) / 2;
    pen.setWidthF(half);
    painter.setPen(pen);
    for (int i = 1; i < buttons_.size(); ++i) {
        const qreal x = buttons_[i]->x() + half;
        painter.drawLine(QPointF(x, 16), QPointF(x, 36));
    }
}

}  // namespace client_ui::device_data
