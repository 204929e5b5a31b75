/*
 * Paints a button from stored paths, colours and flags rather than through the style. The setters
 * store a value and call update(), which schedules a repaint, while event() records hover and
 * press in hovered_ and pressState_. At paint time paintState() folds those two and the enabled
 * flag into one number, which selects both the background path and the text colour. The background
 * goes down first and the text on top, and both follow the same centring rule for SVG and raster
 * images.
 */
#include "client_ui/uikit/buttons/skinnable_text_button.h"

#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <QEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace ui_kit {

SkinnableTextButton::SkinnableTextButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setFlat(true);
}

// Replaces all four state paths, so a path set on its own must be set after this call to last. The
// name "a/b" gives ":/a/b_hover.svg" for hover.
void SkinnableTextButton::setBackgroundName(const QString& name) {
    backgroundName_ = name;
    const QString base = QStringLiteral(":/") + name;
    normalPath_ = base + QStringLiteral("_normal.svg");
    hoverPath_ = base + QStringLiteral("_hover.svg");
    pressedPath_ = base + QStringLiteral("_clicked.svg");
    disabledPath_ = base + QStringLiteral("_disabled.svg");
    update();
}

void SkinnableTextButton::setPath(QString& field, const QString& path) {
    field = path;
    update();
}

void SkinnableTextButton::setColor(ThemeColorToken& field, ThemeColorToken color) {
    field = color;
    update();
}

void SkinnableTextButton::setTextFlags(int flags) {
    textFlags_ = flags;
    update();
}

void SkinnableTextButton::setTextPixelSize(int pixels) {
    // QFont ignores a pixel size of zero or less, so such values fall back to the default 14.
    textPixelSize_ = pixels <= 0 ? 14 : pixels;
    update();
}

// Writes the fields directly and asks for one repaint at the end. Background paths are not part of
// a skin and stay as they were.
void SkinnableTextButton::applySkin(const TextButtonSkin& skin) {
    setText(skin.text);
    textFlags_ = skin.textFlags;
    normalColor_ = skin.normalTextColor;
    hoverColor_ = skin.hoverTextColor;
    pressedColor_ = skin.pressedTextColor;
    disabledColor_ = skin.disabledTextColor;
    textPixelSize_ = skin.textPixelSize <= 0 ? 14 : skin.textPixelSize;
    update();
}

// Disabled wins over pressed, and pressed wins over hover. The numbers also index the colour array
// in paintEvent().
int SkinnableTextButton::paintState() const {
    if (!isEnabled()) return 3;
    if (pressState_ == 2) return 2;
    return hovered_ ? 1 : 0;
}

QString SkinnableTextButton::backgroundPathForState(int state) const {
    switch (state) {
        case 1:
            return hoverPath_;
        case 2:
            return pressedPath_;
        case 3:
            return disabledPath_;
        default:
            return normalPath_;
    }
}

bool SkinnableTextButton::event(QEvent* event) {
    // While disabled the tracking below is skipped, so an Enter received then does not set
    // hovered_.
    if (!isEnabled()) return QPushButton::event(event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            pressState_ = 2;
            update();
            break;
        case QEvent::MouseButtonRelease:
            pressState_ = 0;
            update();
            break;
        case QEvent::Enter:
            hovered_ = true;
            setCursor(Qt::ArrowCursor);
            // paintState() tests pressState_ only for 2, so 1 and 0 look alike there and hovered_
            // decides.
            pressState_ = 1;
            update();
            break;
        case QEvent::Leave:
            hovered_ = false;
            pressState_ = 0;
            update();
            break;
        default:
            break;
    }
    // The base class runs after the state is updated, so a clicked() handler, called from its
    // release handling, already sees the button as not pressed.
    return QPushButton::event(event);
}

void SkinnableTextButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    QPushButton::changeEvent(event);
}

void SkinnableTextButton::drawBackground(QPainter& painter, const QString& path) {
    if (path.isEmpty()) return;
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid()) return;
        const QSize natural = renderer.defaultSize();
        if (natural.width() >= 1 && natural.height() >= 1) {
            // Whole-number arithmetic keeps the image on whole pixels. A 120 wide image on a 201
            // wide button starts at 100 - 59 = 41.
            const int x = (width() - 1) / 2 - (natural.width() - 1) / 2;
            const int y = (height() - 1) / 2 - (natural.height() - 1) / 2;
            renderer.render(&painter, QRectF(x, y, natural.width(), natural.height()));
        } else {
            renderer.render(&painter, QRectF(rect()));
        }
        return;
    }
    const QPixmap pixmap(path);
    if (pixmap.isNull()) return;
    // Device pixels become logical ones: a 40 x 20 pixmap with ratio 2 is centred as 20 x 10.
    const QSize natural = pixmap.size() / pixmap.devicePixelRatio();
    painter.drawPixmap((width() - 1) / 2 - (natural.width() - 1) / 2, (height() - 1) / 2 - (natural.height() - 1) / 2,
                       pixmap);
}

void SkinnableTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int state = paintState();
    drawBackground(painter, backgroundPathForState(state));
    // The order must match the numbers returned by paintState().
    const ThemeColorToken colors[] = {normalColor_, hoverColor_, pressedColor_, disabledColor_};
    painter.setPen(themeColor(colors[state]));
    QFont font(defaultFontFamily());
    font.setPixelSize(textPixelSize_);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, width(), height()), textFlags_, text());
}

}  // namespace ui_kit
