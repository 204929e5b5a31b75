/*
 * Builds one outline from a rounded rectangle and three square patches, then paints it in the
 * theme's panel and border colours.
 */
#include "client_ui/shell/features/home/home_page_view.h"

#include <QPainter>
#include <QPainterPath>

#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::home {

HomePageView::HomePageView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HomePageView"));
    setAttribute(Qt::WA_TranslucentBackground);
}

void HomePageView::paintEvent(QPaintEvent*) {
    using client::theme::ThemeColorToken;
    constexpr qreal kRadius = 8;
    QPainterPath path;
    // The patches overlap the rounded rectangle; with odd-even filling the overlaps would become
    // holes.
    path.setFillRule(Qt::WindingFill);
    const QRectF whole = rect();
    path.addRoundedRect(whole, kRadius, kRadius);
    // Squares the top-right corner: at width 700 the patch runs from 692 to 701, one pixel past
    // the edge.
    path.addRect(whole.right() - kRadius, whole.top(), kRadius + 1, kRadius);
    path.addRect(whole.left(), whole.bottom() - kRadius, kRadius, kRadius + 1);
    path.addRect(whole.right() - kRadius, whole.bottom() - kRadius, kRadius + 1, kRadius + 1);
    // Merges the pieces, or the pen would also trace the seams inside the panel.
    path = path.simplified();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(path);
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kBorderBlackAlpha26));
    painter.setBrush(ui_kit::themeColor(ThemeColorToken::kFillWindowPanel));
    painter.drawPath(path);
}

}  // namespace client_ui::home
