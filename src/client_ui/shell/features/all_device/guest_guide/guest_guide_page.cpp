#include "client_ui/shell/features/all_device/guest_guide/guest_guide_page.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/image_render.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

namespace client_ui::all_device {
namespace {

constexpr const char* kTag = "Client.Devices";
const QRect kCard(64, 32, 640, 530);

}  // namespace

void paintGuideCard(QWidget* widget, const QRect& card) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft shadow: a few widening translucent outlines round the card.
    for (int i = 1; i <= 12; ++i) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(card).adjusted(-i, -i + 4, i, i + 4), 8 + i, 8 + i);
        QColor shade(0, 0, 0, 14 - i);
        painter.fillPath(ring, shade);
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(card), 8, 8);
    painter.fillPath(path, ui_kit::themeColor(client::theme::kFillSolidWhite));
}

GuestGuideItemWidget::GuestGuideItemWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GuestGuideItemWidgetClass"));
    resize(521, 96);
    setCursor(Qt::PointingHandCursor);
    icon_ = new ui_kit::SvgLabel(this);
    icon_->setObjectName(QStringLiteral("iconLabel"));
    icon_->setGeometry(18, 18, 60, 60);
    icon_->setContextMenuPolicy(Qt::NoContextMenu);
    title_ = new ui_kit::ThemedLabel(this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setGeometry(96, 26, 358, 24);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui_kit::applyLabelTextStyle(title_, client::theme::kTextBlackAlpha230, 16, 700);
    content_ = new ui_kit::ThemedLabel(this);
    content_->setObjectName(QStringLiteral("contentLabel"));
    content_->setGeometry(96, 54, 358, 16);
    content_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui_kit::applyLabelTextStyle(content_, client::theme::kTextBlackAlpha154, 12, 400);
    auto* arrow = new ui_kit::SvgLabel(this);
    arrow->setObjectName(QStringLiteral("arrowLabel"));
    arrow->setGeometry(480, 38, 20, 20);
    arrow->setSvg(QStringLiteral("device/alldevice/dev_right_arrow"));
    arrow->setContextMenuPolicy(Qt::NoContextMenu);
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("GuestGuideItemWidget"));
}

void GuestGuideItemWidget::setPageType(int pageType) {
    pageType_ = pageType;
    if (pageType == kOwnDevicePage) {
        icon_->changeSvg(QStringLiteral("device/alldevice/guest_guide_item_own_device"));
        title_->setText(ui_text::kControlYourOwnPC);
        content_->setText(ui_text::kAccessYourDevicesAnytimeForWorkGaming);
    } else if (pageType == kRemoteAssistPage) {
        icon_->changeSvg(QStringLiteral("device/alldevice/guest_guide_item_remote_assist"));
        title_->setText(ui_text::kRemoteAssistance);
        content_->setText(ui_text::kControlOtherDevicesViaDeviceIDAnd);
    } else {
        ORVO_LOG_WARN("") << "guest_guide_item_init result=ignored reason=unsupported_page_type page_type=" << pageType;
    }
    static const char* const names[] = {"normal", "hover", "clicked"};
    for (int i = 0; i < 3; ++i) {
        backgrounds_[i] = ui_kit::renderSvgPixmapForWidget(
            QStringLiteral(":/device/alldevice/guest_guide_item_%1.svg").arg(QLatin1String(names[i])), size(), this);
    }
}

QString GuestGuideItemWidget::title() const { return title_->text(); }

bool GuestGuideItemWidget::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                state_ = 2;
                update();
            }
            break;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            // A press dragged off the card and let go elsewhere chooses nothing.
            const bool over = rect().contains(mouse->pos());
            state_ = over ? 1 : 0;
            update();
            if (over) Q_EMIT sigItemClicked();
            break;
        }
        case QEvent::Enter:
            state_ = 1;
            update();
            break;
        case QEvent::Leave:
            state_ = 0;
            update();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void GuestGuideItemWidget::paintEvent(QPaintEvent*) {
    if (state_ > 3) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    const QPixmap& background = backgrounds_[state_ == 1 ? 1 : state_ == 2 ? 2 : 0];
    if (!background.isNull()) painter.drawPixmap(rect(), background);
}

GuestGuidePage::GuestGuidePage(QWidget* parent) : ui_kit::MessageContentWidget(parent) {
    setObjectName(QStringLiteral("GuestGuidePageClass"));
    setFixedSize(768, 658);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ownDevice_ = new GuestGuideItemWidget(this);
    ownDevice_->setObjectName(QStringLiteral("controlOwnDeviceWidget"));
    ownDevice_->setGeometry(124, 180, 521, 96);
    close_ = new ui_kit::SvgPushButton(this);
    close_->setObjectName(QStringLiteral("closeBtn"));
    close_->setGeometry(666, 38, 32, 32);
    close_->setIconPrefix(QStringLiteral("device/devicelist/add_dev_close"), true);
    auto* title = new ui_kit::ThemedLabel(this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setGeometry(124, 92, 520, 30);
    title->setAlignment(Qt::AlignCenter);
    ui_kit::applyLabelTextStyle(title, client::theme::kTextBlackAlpha230, 24, 700);
    title->setText(ui_text::kWelcomeToKerrowin);
    remoteAssist_ = new GuestGuideItemWidget(this);
    remoteAssist_->setObjectName(QStringLiteral("controlRemoteAssistWidget"));
    remoteAssist_->setGeometry(124, 284, 521, 96);
    cancel_ = new ui_kit::TextPushButton(this);
    cancel_->setObjectName(QStringLiteral("cancelBtn"));
    cancel_->setGeometry(424, 504, 220, 32);
    cancel_->setButtonType(ui_kit::TextPushButton::kSecondary);
    cancel_->setText(ui_text::kSkipAndExplore);
    auto* content = new ui_kit::ThemedLabel(this);
    content->setObjectName(QStringLiteral("contentLabel"));
    content->setGeometry(124, 148, 520, 20);
    content->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui_kit::applyLabelTextStyle(content, client::theme::kTextBlackAlpha154, 14, 400);
    content->setText(ui_text::kChooseTheRemoteControlMethodThatFits);
    connect(close_, &ui_kit::SvgPushButton::btnClicked, this, &GuestGuidePage::sigCloseWindow);
    connect(cancel_, &QPushButton::clicked, this, &GuestGuidePage::onCancelBtnClicked);
    ownDevice_->setPageType(GuestGuideItemWidget::kOwnDevicePage);
    remoteAssist_->setPageType(GuestGuideItemWidget::kRemoteAssistPage);
    connect(ownDevice_, &GuestGuideItemWidget::sigItemClicked, this, &GuestGuidePage::onChangeBtnClicked);
    connect(remoteAssist_, &GuestGuideItemWidget::sigItemClicked, this, &GuestGuidePage::onChangeBtnClicked);
    setObjectName(QStringLiteral("GuestGuidePage"));
    ORVO_LOG_INFO(kTag) << "guest_guide_page result=shown entries=2";
    shared::reporting::reportPageView("new_home_guide");
}

QRect GuestGuidePage::dragArea() const { return QRect(64, 32, 640, 32); }

QPoint GuestGuidePage::centeredPositionIn(int width, int height) const {
    return QPoint((width - 640) / 2 - 64, (height - 530) / 2 - 32);
}

void GuestGuidePage::onCancelBtnClicked() {
    shared::reporting::reportFields("click_new_home_guide_skip");
    Q_EMIT sigCloseWindow();
}

void GuestGuidePage::onChangeBtnClicked() {
    auto* item = qobject_cast<GuestGuideItemWidget*>(sender());
    if (!item) {
        ORVO_LOG_WARN(kTag) << "guest_guide_selection result=ignored reason=invalid_sender";
        return;
    }
    const int type = item->pageType();
    if (type == GuestGuideItemWidget::kRemoteAssistPage) {
        shared::reporting::reportFields("click_new_home_guide_assistance");
    } else if (type == GuestGuideItemWidget::kOwnDevicePage) {
        shared::reporting::reportFields("click_new_home_guide_own");
    } else {
        ORVO_LOG_WARN(kTag) << "guest_guide_selection result=ignored reason=unsupported_page_type page_type=" << type;
        return;
    }
    if (auto* delegate = home::mainWindowDelegate()) delegate->guestGuideChangePage(type);
    Q_EMIT sigCloseWindow();
}

void GuestGuidePage::moveEvent(QMoveEvent* event) {
    Q_EMIT sigWindowMoved();
    ui_kit::MessageContentWidget::moveEvent(event);
}

void GuestGuidePage::paintEvent(QPaintEvent*) { paintGuideCard(this, kCard); }

}  // namespace client_ui::all_device
