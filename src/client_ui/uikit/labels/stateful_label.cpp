#include "client_ui/uikit/labels/stateful_label.h"

#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <QMouseEvent>
#include <QOperatingSystemVersion>

namespace ui_kit {

using namespace client::theme;

StatefulLabel::StatefulLabel(QWidget* parent) : ThemedLabel(parent) {}

StatefulLabel::StatefulLabel(const QString& text, QWidget* parent) : ThemedLabel(text, parent) {}

void StatefulLabel::setPaddings(int top, int right, int bottom, int left) {
    const std::array<int, 4> values{std::max(top, 0), std::max(right, 0), std::max(bottom, 0), std::max(left, 0)};
    if (values == paddings_) return;
    paddings_ = values;
    applyStyle();
}

void StatefulLabel::setVerticalPadding(int padding) {
    padding = std::max(padding, 0);
    if (paddings_[0] == padding && paddings_[2] == padding) return;
    paddings_[0] = paddings_[2] = padding;
    applyStyle();
}

void StatefulLabel::setRadius(int corner, int radius) {
    radius = std::max(radius, 0);
    if (radii_[corner] == radius) return;
    radii_[corner] = radius;
    perCornerRadii_ = radii_[0] > 0 || radii_[1] > 0 || radii_[2] > 0 || radii_[3] > 0;
    applyStyle();
}

void StatefulLabel::setColor(OptionalColor& field, ThemeColorToken color) {
    if (field.set && field.token == color) return;
    field.set = true;
    field.token = color;
    applyStyle();
}

void StatefulLabel::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    applyStyle();
}

void StatefulLabel::setState(int state) {
    if (selected_) return;
    state_ = state;
    applyStyle();
}

ThemeColorToken StatefulLabel::currentTextColor() const {
    if (selected_ && selectedColor_.set) return selectedColor_.token;
    if (state_ == 2 && pressed_.set) return pressed_.token;
    if (state_ == 1 && hover_.set) return hover_.token;
    return textColor();
}

void StatefulLabel::applyStyle() {
    QString sheet = QStringLiteral("QLabel{font-family:\"%1\";font-size:%2px;font-weight:%3;color:%4;")
                        .arg(fontFamilyName(fontFamily()))
                        .arg(textPixelSize())
                        .arg(fontWeight())
                        .arg(cssRgba(themeColor(currentTextColor())));
    if (backgroundColor() != kFillTransparent) {
        sheet += QStringLiteral("background-color:%1;").arg(cssRgba(themeColor(backgroundColor())));
    }
    sheet += borderColor() == kBorderTransparent
                 ? QStringLiteral("border:none;")
                 : QStringLiteral("border:1px solid %1;").arg(cssRgba(themeColor(borderColor())));
    if (perCornerRadii_) {
        sheet += QStringLiteral(
                     "border-top-left-radius:%1px;border-top-right-radius:%2px;border-bottom-left-radius:%3px;"
                     "border-bottom-right-radius:%4px;")
                     .arg(radii_[0])
                     .arg(radii_[1])
                     .arg(radii_[2])
                     .arg(radii_[3]);
    } else if (borderRadius() > 0) {
        sheet += QStringLiteral("border-radius:%1px;").arg(borderRadius());
    }
    const int h = horizontalPadding();
    if (paddings_[0] > 0 || paddings_[1] > 0 || paddings_[2] > 0 || paddings_[3] > 0 || h > 0) {
        sheet += QStringLiteral("padding:%1px %2px %3px %4px;")
                     .arg(paddings_[0])
                     .arg(paddings_[1] == 0 ? h : paddings_[1])
                     .arg(paddings_[2])
                     .arg(paddings_[3] == 0 ? h : paddings_[3]);
    }
    sheet += QStringLiteral("}QLabel:disabled{color:%1;}").arg(cssRgba(effectiveDisabledTextColor()));
    if (tipBackground_.set || tipBorder_.set || tipText_.set) {
        sheet += QStringLiteral("QToolTip{");
        if (tipBorder_.set) sheet += QStringLiteral("border:1px solid %1;").arg(cssRgba(themeColor(tipBorder_.token)));
        if (tipBackground_.set)
            sheet += QStringLiteral("background:%1;").arg(cssRgba(themeColor(tipBackground_.token)));
        if (tipText_.set) sheet += QStringLiteral("color:%1;").arg(cssRgba(themeColor(tipText_.token)));
        sheet += QStringLiteral("}");
    }
    setStyleSheet(sheet);
}

void StatefulLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) setState(2);
}

void StatefulLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) setState(1);
}

void StatefulLabel::enterEvent(QEvent* event) {
    QWidget::enterEvent(event);
    setState(1);
}

void StatefulLabel::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setState(0);
}

bool isWindows11OrLater() {
    const QOperatingSystemVersion version = QOperatingSystemVersion::current();
    return version.type() == QOperatingSystemVersion::Windows && version.majorVersion() > 0 &&
           version.microVersion() >= 22000;
}

bool isWindows11ByBuild() {
    // The version query of Windows has no counterpart here: it reports 0.0.0.
    const int major = 0;
    const int minor = 0;
    const int build = 0;
    return major == 10 && minor == 0 && build >= 22000;
}

}  // namespace ui_kit
