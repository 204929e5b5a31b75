#include "client_ui/shell/features/video_ui/title_bar/title_section_widget.h"

#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QTextDocument>
#include <algorithm>

namespace client_ui::video_ui {
namespace {

const QString kAppIcon = QStringLiteral("common/ic_simple_log");

}  // namespace

QString screenKindIcon(bool virtualScreen, bool superScreen) {
    if (superScreen) return QStringLiteral("multi_screen/super_screen");
    if (virtualScreen) return QStringLiteral("multi_screen/virtual_screen");
    return QStringLiteral("multi_screen/real_screen");
}

TitleSectionWidget::TitleSectionWidget(int windowKind, QWidget* parent) : QWidget(parent), windowKind_(windowKind) {
    setObjectName(QStringLiteral("TitleSectionWidget"));
    leftIconLabel_ = new ui_kit::SvgLabel(this);
    leftIconLabel_->setObjectName(QStringLiteral("leftIconLabel"));
    leftIconLabel_->setGeometry(16, 10, 20, 20);
    leftIconLabel_->setSvg(kAppIcon, false, QMargins());
    titleLabel_ = new ui_kit::ThemedLabel(this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setGeometry(28, 0, 208, 40);
    titleLabel_->setTextPixelSize(12);
    titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleLabel_->setTextFormat(Qt::PlainText);
}

void TitleSectionWidget::showAppTitle(const QString& text) {
    leftIconLabel_->show();
    titleLabel_->show();
    leftIconLabel_->changeSvg(kAppIcon);
    titleLabel_->move(leftIconLabel_->x() + leftIconLabel_->width() + 16, titleLabel_->y());
    maxTextWidth_ = 100;
    availableTextWidth_ = INT_MAX;
    updateTitleLayout();
    setTitleText(text, false);
}

void TitleSectionWidget::setScreenIcon(bool virtualScreen, bool superScreen) {
    leftIconLabel_->show();
    titleLabel_->show();
    leftIconLabel_->changeSvg(screenKindIcon(virtualScreen, superScreen));
}

void TitleSectionWidget::showScreenTitle(const QString& name, const QString& suffix, bool virtualScreen,
                                         bool superScreen) {
    setScreenIcon(virtualScreen, superScreen);
    titleLabel_->move(leftIconLabel_->x() + leftIconLabel_->width() + 4, titleLabel_->y());
    maxTextWidth_ = 208;
    availableTextWidth_ = INT_MAX;
    updateTitleLayout();
    const QFontMetrics metrics(titleLabel_->font());
    setTitleText(QStringLiteral("%1 - %2").arg(metrics.elidedText(name, Qt::ElideRight, 100), suffix), false);
}

void TitleSectionWidget::setTitleText(const QString& text, bool showToolTip) {
    titleText_ = text;
    // The title holds the peer's device name: a tool tip shows it as written.
    titleLabel_->setToolTip(showToolTip ? Qt::convertFromPlainText(text) : QString());
    availableTextWidth_ = INT_MAX;
    updateTitleLayout();
}

void TitleSectionWidget::setMaxTextWidth(int width) {
    maxTextWidth_ = width;
    availableTextWidth_ = INT_MAX;
    updateTitleLayout();
}

void TitleSectionWidget::setAvailableTextWidth(int width) {
    availableTextWidth_ = std::max(width, 0);
    updateTitleLayout();
}

void TitleSectionWidget::setTitleSpacing(int gap) {
    titleLabel_->move(leftIconLabel_->x() + leftIconLabel_->width() + gap, titleLabel_->y());
}

int TitleSectionWidget::titleTextLeft() const { return titleLabel_->x(); }

int TitleSectionWidget::textAdvance(const QString& text) const {
    return QFontMetrics(titleLabel_->font()).horizontalAdvance(text);
}

int TitleSectionWidget::preferredWidth() const {
    if (!titleText_.isEmpty()) return std::min(textAdvance(titleText_), maxTextWidth_) + titleLabel_->x();
    return std::max(titleLabel_->x(), leftIconLabel_->geometry().right() + 1);
}

void TitleSectionWidget::updateTitleLayout() {
    if (titleText_.isEmpty()) {
        titleLabel_->setFixedWidth(0);
        setFixedWidth(std::max(leftIconLabel_->geometry().right() + 1, titleLabel_->x()));
        return;
    }
    const int width = std::min({textAdvance(titleText_), availableTextWidth_, maxTextWidth_});
    titleLabel_->setFixedWidth(width);
    setFixedWidth(width + titleLabel_->x());
    titleLabel_->setText(choppedTitle(width));
    update();
}

QString TitleSectionWidget::choppedTitle(int width) const {
    if (width <= 0) return {};
    if (textAdvance(titleText_) <= width) return titleText_;
    QString text = titleText_;
    // Halved first while even half of it is too wide: a long name (a peer's)
    // then costs a few measurements of about the width, not one measurement
    // of the whole title per character.
    while (text.size() > 1 && textAdvance(text.left(text.size() / 2)) > width) text.truncate(text.size() / 2);
    while (!text.isEmpty() && textAdvance(text) > width) text.chop(1);
    if (!text.isEmpty() && text.size() < titleText_.size()) text.append(QLatin1Char(' '));
    return text;
}

int TitleSectionWidget::fadeWidth(int labelWidth) { return std::min(labelWidth / 3, 24); }

void TitleSectionWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (titleText_.isEmpty()) return;
    const QRect rect = titleLabel_->geometry();
    const int width = rect.width();
    if (width <= 0 || textAdvance(titleText_) <= width) return;
    // A title that does not fit is drawn here and fades out at its end; the
    // label itself stays empty.
    if (!titleLabel_->text().isEmpty()) titleLabel_->clear();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(titleLabel_->font());
    QLinearGradient gradient(rect.left(), 0, rect.right(), 0);
    const QColor text = ui_kit::themeColor(client::theme::kTextBlackAlpha230);
    gradient.setColorAt(0, text);
    gradient.setColorAt(double(width - fadeWidth(width)) / width, text);
    gradient.setColorAt(1, ui_kit::themeColor(client::theme::kTextBlackAlpha0));
    painter.setPen(QPen(QBrush(gradient), 1));
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, choppedTitle(width));
}

}  // namespace client_ui::video_ui
