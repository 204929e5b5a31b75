#include "client_ui/shell/features/device_data/ui/controller_info/controller_info_title.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/circular_arrow_button.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "shared/business/environment/environment.h"
#include "shared/reporting/reporting_runtime.h"

namespace client_ui::device_data {
namespace {

using client::theme::ThemeColorToken;
using client_core::device_detail::DeviceDetailControllerSummary;

constexpr int kToggleMs = 120;

}  // namespace

ControllerInfoTitle::ControllerInfoTitle(const DeviceDetailControllerSummary& info, QWidget* parent)
    : ui_kit::AnimationAnchorWidget(parent) {
    setObjectName(QStringLiteral("ControllerInfoTitleClass"));
    const bool global = shared::environment::isGlobalLanguage();
    setFixedSize(600, global ? 104 : 56);
    icon_ = new ui_kit::SvgLabel(this);
    icon_->setObjectName(QStringLiteral("controlledIcon"));
    icon_->setGeometry(16, 18, 20, 20);
    icon_->setSvg(QStringLiteral("device/devicelist/controlled_icon"));
    status_ = new ui_kit::SingleLineOpticallyAlignedLabel(this);
    status_->setObjectName(QStringLiteral("controlledStatusLabel"));
    status_->setGeometry(44, 16, global ? 300 : 48, 24);
    ui_kit::applyLabelTextStyle(status_, client::theme::kTextBrandHover, 16, 700);
    split_ = new ui_kit::SvgLabel(this);
    split_->setObjectName(QStringLiteral("splitLabel"));
    split_->setGeometry(104, 20, 1, 16);
    split_->setSvg(QStringLiteral("device/devicelist/device_info_split"));
    sentence_ = new ui_kit::HtmlLabel(this);
    sentence_->setObjectName(QStringLiteral("controlledInfoLabel"));
    sentence_->setGeometry(global ? QRect(44, 44, 404, 44) : QRect(116, 18, 330, 20));
    sentence_->setWordWrap(true);
    disconnect_ = new ui_kit::TextPushButton(this);
    disconnect_->setObjectName(QStringLiteral("disconnectBtn"));
    disconnect_->setGeometry(464, 16, 96, 24);
    disconnect_->setButtonType(ui_kit::TextPushButton::kSecondary);
    disconnect_->setTextPixelSize(14);
    disconnect_->setText(ui_text::kDisconnectAllSessions);
    connect(disconnect_, &QPushButton::clicked, this, &ControllerInfoTitle::onBtnDisconnectAllClicked);
    blueArrow_ = new ui_kit::CircularArrowButton(this);
    blueArrow_->setObjectName(QStringLiteral("arrowBtn"));
    blueArrow_->setGeometry(566, 14, 28, 28);
    blueArrow_->setArrowImage(QStringLiteral("icon_blue_chevron.svg"), 0);
    blackArrow_ = new ui_kit::CircularArrowButton(this);
    blackArrow_->setObjectName(QStringLiteral("arrowBlackBtn"));
    blackArrow_->setGeometry(566, 14, 28, 28);
    blackArrow_->setArrowImage(QStringLiteral("icon_black_chevron.svg"), 0);
    blackArrow_->hide();
    for (QWidget* child : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(status_), static_cast<QWidget*>(split_),
                           static_cast<QWidget*>(sentence_), static_cast<QWidget*>(blueArrow_),
                           static_cast<QWidget*>(blackArrow_)}) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setCursor(Qt::PointingHandCursor);
    disconnect_->setVisible(info.notCloudPc);
    apply(info);
    setObjectName(QStringLiteral("ControllerInfoTitle"));
}

void ControllerInfoTitle::setControllerInfo(const DeviceDetailControllerSummary& info) {
    disconnect_->setVisible(info.notCloudPc);
    apply(info);
}

void ControllerInfoTitle::apply(const DeviceDetailControllerSummary& info) {
    if (!info.hasControllers) return;
    contentNum_ = info.otherCount;
    content2Num_ = info.kind2Count;
    QString sentence;
    ThemeColorToken colour = client::theme::kTextBrandHover;
    const bool secondScreen = info.kind == 3;
    switch (info.kind) {
        case 1: sentence = ui_text::kN1ExternalDevicesControllingThisPC; break;
        case 2: sentence = ui_text::kLocalDeviceControllingThisPC; break;
        case 3:
            sentence = ui_text::kN1DevicesConnectedToThisPC;
            colour = client::theme::kTextBlueGray83;
            break;
        case 4: sentence = ui_text::kN1AccountDevicesControllingThisPC; break;
        default: return;
    }
    icon_->changeSvg(secondScreen ? QStringLiteral("device/devicelist/second_screen_icon")
                                  : QStringLiteral("device/devicelist/controlled_icon"));
    status_->setText(secondScreen ? ui_text::kSecondaryScreenConnecting : ui_text::kUnderRemoteAccess);
    status_->setGeometry(44, 16, secondScreen ? 80 : 48, 24);
    ui_kit::applyLabelTextStyle(status_, colour, 16, 700);
    sentence_->setGeometry(secondScreen ? QRect(148, 18, 298, 20) : QRect(116, 18, 330, 20));
    split_->setGeometry(secondScreen ? QRect(136, 20, 1, 16) : QRect(104, 20, 1, 16));
    disconnect_->setVisible(!secondScreen && info.notCloudPc);
    blueArrow_->setVisible(!secondScreen);
    blackArrow_->setVisible(secondScreen);
    if (sentence.contains(QLatin1String("%1"))) {
        const QString count = QStringLiteral("<span style=\"%1\">%2</span>")
                                  .arg(ui_kit::buildColorWeightStyle(colour, 700, QString()))
                                  .arg(info.entryCount);
        sentence = sentence.arg(count);
    }
    sentence_->setText(QStringLiteral("<p style=\"%1\">%2</p>")
                           .arg(ui_kit::buildTextStyle(colour, 14, 0, 400, QString()), sentence));
}

QString ControllerInfoTitle::statusText() const { return status_->text(); }
QString ControllerInfoTitle::sentenceHtml() const { return sentence_->text(); }

void ControllerInfoTitle::onBtnDisconnectAllClicked() {
    shared::reporting::ReportFields fields;
    fields.add("count_num", 1).add("content_num", contentNum_).add("content2_num", content2Num_);
    shared::reporting::reportFields("click_disconnect_all_newUI", std::move(fields));
    Q_EMIT disconnectAllRequested();
}

void ControllerInfoTitle::toggle() {
    if (toggling_) return;
    toggling_ = true;
    QTimer::singleShot(kToggleMs, this, [this] {
        toggling_ = false;
        expanded_ = !expanded_;
        update();
    });
    Q_EMIT expandRequested(!expanded_);
    blueArrow_->toggleState();
    blackArrow_->toggleState();
}

bool ControllerInfoTitle::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                mouseState_ = 2;
                update();
            }
            break;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            // A press dragged off the bar and let go elsewhere toggles nothing.
            const bool over = rect().contains(mouse->pos());
            mouseState_ = over ? 1 : 0;
            update();
            if (over) toggle();
            break;
        }
        case QEvent::Enter:
            mouseState_ = 1;
            update();
            break;
        case QEvent::Leave:
            mouseState_ = 0;
            update();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void ControllerInfoTitle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    shape.addRoundedRect(area, 4, 4);
    if (expanded_) {
        shape.addRect(area.left(), area.bottom() - 4, 4, 4);
        shape.addRect(area.right() - 4, area.bottom() - 4, 4, 4);
        shape = shape.simplified();
    }
    ThemeColorToken fill = client::theme::kBorderPaleBlue;
    ThemeColorToken border = expanded_ ? client::theme::kBorderBrandAlpha204 : client::theme::kBorderPaleBlueAlpha128;
    int width = 1;
    if (mouseState_ == 1) {
        border = client::theme::kBorderBrandAlpha230;
        width = 2;
    } else if (mouseState_ == 2) {
        fill = client::theme::kBorderPaleBlueAlpha128;
        border = client::theme::kBorderBrandAlpha204;
        width = 2;
    }
    painter.setClipRect(rect());
    painter.fillPath(shape, ui_kit::themeColor(fill));
    painter.setPen(QPen(ui_kit::themeColor(border), width));
    painter.drawPath(shape);
}

}  // namespace client_ui::device_data
