/*
 * Both functions build the kit's default font the same way, so a width from one matches the text
 * the other returns for the same pixel size and weight.
 */
#include "client_ui/shell/support/common/text_measure.h"

#include <QFont>
#include <QFontMetrics>

#include "client_ui/uikit/theme/theme_font.h"
#include "client_ui/uikit/utils/text_metrics.h"

namespace client_ui::common {
namespace {

QFont kitFont(int pixelSize, int weight) {
    QFont font(ui_kit::defaultFontFamily());
    // A size in pixels, unlike one in points, does not change with the screen's DPI.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace

int textWidthForFont(const QString& text, int pixelSize, int weight) {
    return QFontMetrics(kitFont(pixelSize, weight)).horizontalAdvance(text);
}

QString elideTextForFont(const QString& text, int maxWidth, int pixelSize, Qt::TextElideMode mode, int weight,
                         int* width) {
    return ui_kit::elideTextMeasured(text, maxWidth, kitFont(pixelSize, weight), mode, width, nullptr);
}

}  // namespace client_ui::common
