#include "client_ui/uikit/labels/brand_splash.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>

namespace ui_kit {
namespace {

constexpr char kMark[] = ":/brand/brand_mark.svg";

}  // namespace

QPixmap brandSplash(int side, double ratio) {
    ratio = std::max(ratio, 1.0);
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(themeColor(client::theme::kFillSolidWhite));
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(themeColor(client::theme::kBorderBlackAlpha15));
    painter.drawRect(QRectF(0.5, 0.5, side - 1, side - 1));
    // The mark takes three tenths of the side, its top at 29 %; the name's
    // line sits below it.
    const qreal mark = side * 0.3;
    QSvgRenderer(QString::fromLatin1(kMark)).render(&painter, QRectF((side - mark) / 2, side * 0.2875, mark, mark));
    QFont font = legacyDefaultFont();
    font.setPixelSize(std::max(1, side * 3 / 40));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(themeColor(client::theme::kTextBlackAlpha230));
    const qreal nameTop = side * 0.2875 + mark + side * 0.0625;
    painter.drawText(QRectF(0, nameTop, side, side * 0.125), Qt::AlignHCenter | Qt::AlignVCenter, ui_text::kKerrowin);
    return pixmap;
}

}  // namespace ui_kit
