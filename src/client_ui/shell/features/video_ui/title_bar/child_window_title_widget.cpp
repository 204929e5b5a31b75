#include "client_ui/shell/features/video_ui/title_bar/child_window_title_widget.h"

#include "client_ui/shell/features/video_ui/title_bar/title_section_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/themed_label.h"

#include <QFontMetrics>
#include <QTextDocument>
#include <algorithm>

namespace client_ui::video_ui {
namespace {

constexpr int kNameWidth = 107;
constexpr int kTextLeft = 40;

}  // namespace

ChildWindowTitleWidget::ChildWindowTitleWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChildWindowTitleWidget"));
    icon_ = new ui_kit::SvgLabel(this);
    icon_->setFixedSize(24, 24);
    text_ = new ui_kit::ThemedLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setTextColor(client::theme::kTextBlackAlpha230);
    text_->setTextPixelSize(12);
    text_->setFontWeight(400);
    setFixedHeight(40);
    updateTitleLayout();
}

void ChildWindowTitleWidget::setTitle(const QString& name, const QString& suffix, bool virtualScreen,
                                      bool superScreen) {
    icon_->changeSvg(screenKindIcon(virtualScreen, superScreen));
    name_ = name;
    suffix_ = suffix;
    updateTitleLayout();
}

void ChildWindowTitleWidget::setAvailableWidth(int width) {
    availableWidth_ = std::max(width, 0);
    updateTitleLayout();
}

QString ChildWindowTitleWidget::prefix() const {
    const QFontMetrics metrics(text_->font());
    return QStringLiteral("%1 - ").arg(metrics.elidedText(name_, Qt::ElideRight, kNameWidth));
}

int ChildWindowTitleWidget::suffixLimit(int prefixWidth) const {
    return availableWidth_ <= 0 ? kNameWidth : std::max(availableWidth_ - prefixWidth - kTextLeft, 0);
}

void ChildWindowTitleWidget::updateTitleLayout() {
    icon_->move(12, (height() - 24) / 2);
    const QFontMetrics metrics(text_->font());
    const QString head = prefix();
    const QString suffix = metrics.elidedText(suffix_, Qt::ElideRight, suffixLimit(metrics.horizontalAdvance(head)));
    const QString text = head + suffix;
    text_->setText(text);
    // Names come from the peer: the tool tip shows them as written.
    text_->setToolTip(Qt::convertFromPlainText(QStringLiteral("%1 - %2").arg(name_, suffix_)));
    const int advance = metrics.horizontalAdvance(text);
    text_->setFixedSize(advance, 20);
    text_->move(kTextLeft, (height() - 20) / 2);
    setFixedWidth(advance + kTextLeft);
}

int ChildWindowTitleWidget::preferredWidth() const {
    const QFontMetrics metrics(text_->font());
    const int prefixWidth = metrics.horizontalAdvance(prefix());
    int suffixWidth = 0;
    if (availableWidth_ <= 0) {
        suffixWidth = suffix_.isEmpty() ? 0 : metrics.horizontalAdvance(suffix_);
    } else {
        suffixWidth =
            metrics.horizontalAdvance(metrics.elidedText(suffix_, Qt::ElideRight, suffixLimit(prefixWidth)));
    }
    return prefixWidth + kTextLeft + suffixWidth;
}

}  // namespace client_ui::video_ui
