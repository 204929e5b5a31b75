#include "client_ui/uikit/menu/widgets/menu_slider_items.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/labels/stateful_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/menu/menu_text.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QTextDocument>

#include <algorithm>

namespace ui_kit {
namespace {

using namespace client::theme;

QString handleRule(const char* state, const char* centre, const char* ring) {
    return QStringLiteral(
               "QSlider::handle:horizontal%1{background:qradialgradient(spread:pad, cx:0.5, cy:0.5, radius: 0.5, "
               "fx:0.5, fy:0.5, stop:0.6 @ThemeColor(%2), stop:0.625 @ThemeColor(kFillSolidWhite), stop:0.8 "
               "@ThemeColor(kFillSolidWhite), stop:0.875 @ThemeColor(%3), stop:1 @ThemeColor(%3));width:16px;"
               "border-radius:8px;margin-top:%4;margin-bottom:%4;}")
        .arg(QLatin1String(state), QLatin1String(centre), QLatin1String(ring));
}

QString sliderSheet(const QString& pageMargin, const QString& handleMargin, bool volumeExtras) {
    QString sheet = QStringLiteral(
                        "QSlider::groove:horizontal{border:none;}"
                        "QSlider::sub-page:horizontal{background:@ThemeColor(kFillBrand);border-radius:"
                        "2px;margin-top:%1;margin-bottom:%1;}"
                        "QSlider::add-page:horizontal{background:@ThemeColor(kFillGray98);border-radius:"
                        "2px;margin-top:%1;margin-bottom:%1;}")
                        .arg(pageMargin);
    sheet += handleRule("", "kFillBrand", "kBorderGray117Alpha115").arg(handleMargin);
    sheet += handleRule(":hover", "kBorderLinkHover", "kBorderGray117Alpha115").arg(handleMargin);
    sheet += handleRule(":pressed", "kBorderBrandPressed", "kBorderGray117Alpha115").arg(handleMargin);
    if (volumeExtras) {
        sheet += QStringLiteral(
            "QSlider::add-page:horizontal:disabled{background:@ThemeColor(kFillGray167Alt);"
            "border-radius:2px;margin-top:10px;margin-bottom:10px;}");
        sheet += handleRule(":disabled", "kBorderGray201", "kBorderGray208").arg(handleMargin);
    }
    return resolveThemeColorTokens(sheet);
}

}  // namespace

MenuValueSlider::MenuValueSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // One proxy over the application style for every slider, never freed: a
    // proxy built over a widget's style would own (and delete) that style.
    static SliderStyle* const clickStyle = new SliderStyle;
    setStyle(clickStyle);
}

void MenuValueSlider::mouseReleaseEvent(QMouseEvent* event) {
    emit sigMouseReleased(value());
    QSlider::mouseReleaseEvent(event);
}

void MenuValueSlider::wheelEvent(QWheelEvent* event) {
    if (wheelAndKeysBlocked_) {
        event->accept();
        return;
    }
    QSlider::wheelEvent(event);
}

void MenuValueSlider::keyPressEvent(QKeyEvent* event) {
    if (wheelAndKeysBlocked_) return;
    QSlider::keyPressEvent(event);
}

MenuOpacityControlWidget::MenuOpacityControlWidget(NewMenuObject* node, QWidget* parent)
    : MenuItemWidget(parent), node_(node), icon_(new SvgLabel(this)), slider_(new MenuValueSlider(this)) {
    setObjectName(QStringLiteral("MenuOpacityControlWidget"));
    icon_->setObjectName(QStringLiteral("opacityIcon"));
    icon_->setGeometry(14, 6, 20, 20);
    icon_->setSvg(QStringLiteral("control/menu/new_menu_opacity"), false, QMargins());
    slider_->setObjectName(QStringLiteral("opacitySlider"));
    slider_->setGeometry(44, 8, 198, 16);
    slider_->setStyleSheet(sliderSheet(QStringLiteral("6px"), QStringLiteral("0px"), false));
    slider_->setRange(10, 100);
    slider_->setValue(std::clamp(node_->int_param, 10, 100));
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { node_->setValue(value); });
    setFixedSize(262, 32);
}

void MenuOpacityControlWidget::setItemEnabled(bool enabled) { slider_->setEnabled(enabled); }

MenuVolumeControlWidget::MenuVolumeControlWidget(NewMenuObject* node, QWidget* parent)
    : MenuItemWidget(parent),
      node_(node),
      icon_(new SvgLabel(this)),
      title_(new StatefulLabel(this)),
      slider_(new MenuValueSlider(this)) {
    setObjectName(QStringLiteral("MenuVolumeControlWidget"));
    icon_->setObjectName(QStringLiteral("volumeLeftIcon"));
    icon_->setGeometry(14, 4, 20, 20);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setTextFormat(Qt::PlainText);
    slider_->setObjectName(QStringLiteral("volumeSlider"));
    slider_->setStyleSheet(sliderSheet(QStringLiteral("10px"), QStringLiteral("4px"), true));
    slider_->setValue(30);
    const bool enabled = node_->enable;
    if (!enabled)
        icon_->setSvg(QStringLiteral("control/menu/new_menu_off_volume_disabled"), false, QMargins());
    else
        icon_->setSvgList(
            {QStringLiteral("control/menu/new_menu_off_volume"), QStringLiteral("control/menu/new_menu_on_volume_2")},
            false);
    int titleWidth = 0;
    title_->setText(elideMenuText(node_->text, 236, &titleWidth, nullptr));
    applyLabelTextStyle(title_, enabled ? kTextDeepPrimary : kTextBlackAlpha89, 14, 400);
    if (titleWidth <= 110) {
        icon_->move(14, 6);
        title_->setGeometry(44, 4, titleWidth, 22);
        slider_->setGeometry(titleWidth + 64, 4, 226 - titleWidth, 24);
        setFixedSize(310, 32);
    } else {
        if (enabled) {
            title_->setTooltipBorderColor(kBorderBlackAlpha24);
            title_->setTooltipBackgroundColor(kFillTooltipBackground);
            title_->setTooltipTextColor(kTextDeepPrimary);
        }
        title_->setGeometry(44, 2, titleWidth, 22);
        slider_->setGeometry(44, 28, 208, 24);
        setFixedSize(310, 52);
    }
    if (enabled) {
        volume_ = node_->int_param;
        icon_->showSvgAt(volume_ != 0 ? 1 : 0);
        slider_->setValue(volume_);
        connect(slider_, &QSlider::valueChanged, this, &MenuVolumeControlWidget::setVolume);
    } else {
        slider_->setValue(volume_);
        slider_->setEnabled(false);
    }
}

void MenuVolumeControlWidget::setVolume(int volume) {
    volume_ = volume;
    icon_->showSvgAt(volume != 0 ? 1 : 0);
    node_->setValue(volume);
}

MenuCustomBitrateOptionWidget::MenuCustomBitrateOptionWidget(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void MenuCustomBitrateOptionWidget::init(int width, bool checked, const QString& iconName, const QString& text) {
    checked_ = checked;
    checkIcon_ = new SvgLabel(this);
    checkIcon_->setSvg(iconName, false, QMargins());
    checkIcon_->setGeometry(8, 3, 20, 20);
    checkIcon_->setVisible(checked);
    int textWidth = 0;
    bool elided = false;
    const QString shown = elideMenuText(text, width - 50, &textWidth, &elided);
    textLabel_ = new SingleLineOpticallyAlignedLabel(this);
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setText(shown);
    applyLabelTextStyle(textLabel_, kTextDeepPrimary, 14, 400);
    textLabel_->setGeometry(40, 2, textWidth, 22);
    textLabel_->setToolTip(elided ? Qt::convertFromPlainText(text) : QString());
    setFixedSize(width, 26);
}

void MenuCustomBitrateOptionWidget::setChecked(bool checked) {
    checked_ = checked;
    if (checkIcon_) checkIcon_->setVisible(checked);
}

void MenuCustomBitrateOptionWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    ThemeColorToken fill = kFillTransparent;
    if (state_ == kItemHovered)
        fill = kFillBlackAlpha23;
    else if (state_ == kItemPressed)
        fill = kBorderBlackAlpha40;
    painter.setBrush(themeColor(fill));
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), 4, 4);
}

bool MenuCustomBitrateOptionWidget::event(QEvent* event) {
    if (state_ == kItemDisabled) return QWidget::event(event);
    const auto isLeft = [event] { return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton; };
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (!isLeft()) break;
            state_ = kItemPressed;
            repaint();
            return true;
        case QEvent::MouseButtonRelease:
            if (!isLeft()) break;
            state_ = kItemNormal;
            repaint();
            if (!checked_) {
                checked_ = true;
                emit sigClicked(true);
            }
            return true;
        case QEvent::Enter:
            state_ = kItemHovered;
            repaint();
            return true;
        case QEvent::Leave:
            state_ = kItemNormal;
            repaint();
            return true;
        default:
            break;
    }
    return QWidget::event(event);
}

int MenuCustomBitrateWidget::bitrateOfValue(int value) {
    const int k = (value + 1) / 2;
    if (value < 41) return k;
    if (value <= 72) return 5 * k - 80;
    if (value <= 92) return 10 * k - 260;
    if (value <= 100) return 50 * k - 2100;
    return 500;
}

int MenuCustomBitrateWidget::stepsOfBitrate(int mbps) {
    if (mbps < 21) return mbps;
    if (mbps <= 100) return (mbps - 20) / 5 + 20;
    if (mbps <= 200) return (mbps - 100) / 10 + 36;
    if (mbps <= 400) return (mbps - 200) / 50 + 46;
    return 51;
}

MenuCustomBitrateWidget::MenuCustomBitrateWidget(NewMenuObject* node, QWidget* parent)
    : MenuItemWidget(parent),
      node_(node),
      option_(new MenuCustomBitrateOptionWidget(this)),
      title_(new ThemedLabel(this)),
      slider_(new MenuValueSlider(this)),
      rateLabel_(new ThemedLabel(this)) {
    setObjectName(QStringLiteral("MenuCustomBitrateWidget"));
    option_->setObjectName(QStringLiteral("customBitrateOptionWidget"));
    option_->move(4, 4);
    title_->setObjectName(QStringLiteral("titleLabel"));
    slider_->setObjectName(QStringLiteral("codeRateSlider"));
    slider_->setStyleSheet(sliderSheet(QStringLiteral("10px"), QStringLiteral("4px"), false));
    rateLabel_->setObjectName(QStringLiteral("currentRateLabel"));
    applyLabelTextStyle(rateLabel_, kTextBlackAlpha154, 12, 400);
    rateLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    NewMenuObject* parentNode = node_->parentNode();
    const int width = node_->item_width;
    lastChecked_ = parentNode && parentNode->check_state;
    option_->init(width - 10, lastChecked_, node_->left_icon, ui_text::kEnableCustomBitrate);
    connect(option_, &MenuCustomBitrateOptionWidget::sigClicked, this, &MenuCustomBitrateWidget::onItemClicked);
    title_->setText(ui_text::kBitrate);
    applyLabelTextStyle(title_, kTextDeepPrimary, 14, 400);

    const int parentMax = parentNode ? parentNode->int_param_ex : 0;
    maxMbps_ = parentMax >= 1 && parentMax <= 500 ? parentMax : 500;
    const int parentRate = parentNode ? parentNode->int_param : 0;
    currentMbps_ = std::min(parentRate > 0 ? parentRate : 30, maxMbps_);

    const int w = width - 2;
    setFixedSize(w, 77);
    rateLabel_->setText(rateText(currentMbps_));
    const int titleWidth = menuTextWidth(title_->text());
    title_->setGeometry(14, 44, titleWidth, 20);
    const int rateWidth = menuSmallTextWidth(rateText(maxMbps_));
    slider_->setGeometry(titleWidth + 26, 42, w - rateWidth - titleWidth - 52, 24);
    rateLabel_->setGeometry(w - rateWidth - 18, 44, rateWidth, 20);

    slider_->setRange(2, 2 * stepsOfBitrate(maxMbps_));
    slider_->setSingleStep(2);
    slider_->setValue(2 * stepsOfBitrate(currentMbps_));
    slider_->setWheelAndKeysBlocked(true);
    connect(slider_, &QSlider::valueChanged, this, &MenuCustomBitrateWidget::onSliderValueChanged);
    connect(slider_, &MenuValueSlider::sigMouseReleased, this, &MenuCustomBitrateWidget::onMouseReleased);
}

QString MenuCustomBitrateWidget::rateText(int current) const {
    return QString::number(current) + QStringLiteral("/%1Mbps").arg(maxMbps_);
}

void MenuCustomBitrateWidget::onSliderValueChanged(int value) {
    currentMbps_ = std::min(bitrateOfValue(value), maxMbps_ > 0 ? maxMbps_ : 500);
    rateLabel_->setText(rateText(currentMbps_));
}

void MenuCustomBitrateWidget::onMouseReleased(int) { commit(); }

void MenuCustomBitrateWidget::onItemClicked(bool) { commit(); }

void MenuCustomBitrateWidget::commit() {
    if (NewMenuObject* parentNode = node_->parentNode()) {
        parentNode->int_param = currentMbps_;
        parentNode->trigger(kMenuKindRadioKeepOpen);
    }
    refreshCheckState();
}

void MenuCustomBitrateWidget::refreshCheckState() {
    NewMenuObject* parentNode = node_->parentNode();
    const bool checked = parentNode && parentNode->check_state;
    if (checked != lastChecked_) {
        lastChecked_ = checked;
        option_->setChecked(checked);
    }
}

void MenuCustomBitrateWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(themeColor(kBorderDarkGray47Alpha26), 1));
    painter.drawLine(0, 37, width(), 37);
}

}  // namespace ui_kit
