#include "client_ui/uikit/labels/brand_logo.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <QFontMetrics>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace ui_kit {
namespace {

constexpr char kMark[] = ":/brand/brand_mark.svg";

// The gap between the mark and the name, in proportion to the mark.
int gapFor(int markSize) { return std::max(4, markSize * 2 / 9); }

}  // namespace

BrandLogo::BrandLogo(int markSize, int textPixelSize, QWidget* parent)
    : QWidget(parent), markSize_(markSize), textPixelSize_(textPixelSize), name_(ui_text::kKerrowin) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(name_);
    resize(sizeHint());
}

QFont BrandLogo::nameFont() const {
    QFont font = legacyDefaultFont();
    font.setPixelSize(textPixelSize_);
    font.setBold(true);
    return font;
}

int BrandLogo::naturalWidth() const {
    return markSize_ + gapFor(markSize_) + QFontMetrics(nameFont()).horizontalAdvance(name_) + 1;
}

QSize BrandLogo::sizeHint() const { return {naturalWidth(), std::max(markSize_, QFontMetrics(nameFont()).height())}; }

void BrandLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const int top = (height() - markSize_) / 2;
    QSvgRenderer(QString::fromLatin1(kMark)).render(&painter, QRectF(0, top, markSize_, markSize_));
    painter.setFont(nameFont());
    painter.setPen(themeColor(client::theme::kTextBlackAlpha230));
    const int left = markSize_ + gapFor(markSize_);
    painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter, name_);
}

}  // namespace ui_kit
