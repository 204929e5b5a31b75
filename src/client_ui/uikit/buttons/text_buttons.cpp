/*
 * Builds text buttons from style sheet templates filled with a pixel size and the default font
 * family, and a button that swaps itself for a loading page. In the two plain classes a setter
 * that changes something rebuilds the whole sheet from the fields. LoadingButton stacks a
 * TextPushButton and an overlay in one layout; setLoading switches between them and makes the
 * spinner on first use. showModalLoading turns the widget into a card by setting modalForm_, which
 * is not cleared again here and which later calls branch on.
 */
#include "client_ui/uikit/buttons/text_buttons.h"

#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/style_sheet_factory.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStackedLayout>

namespace ui_kit {

using namespace client::theme;

TextPushButton::TextPushButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    applyStyle();
}

void TextPushButton::applyStyle() {
    const auto& sheets = StyleSheetFactory::instance().textPushButtonStyles();
    // type_ can hold a value outside the table through a cast; the sheet already in place then
    // stays.
    if (type_ < 0 || type_ >= static_cast<int>(sheets.size())) return;
    // The first arg fills the lowest numbered marker with the size, the second the next one with
    // the font family.
    setStyleSheet(sheets[type_].arg(textPixelSize_).arg(defaultFontFamily()));
}

void TextPushButton::setButtonType(ButtonType type) {
    if (type == type_) return;
    type_ = type;
    applyStyle();
}

void TextPushButton::setTextPixelSize(int pixels) {
    if (pixels <= 0) pixels = 14;
    if (pixels == textPixelSize_) return;
    textPixelSize_ = pixels;
    applyStyle();
    // The size hint follows the font, so a layout has to ask for it again.
    updateGeometry();
}

QSize TextPushButton::sizeHint() const {
    // The style sheet's font is in effect once the button is polished.
    ensurePolished();
    const QFontMetrics metrics(font());
    // Text 20 wide and 17 high gives 60 x 29.
    return QSize(metrics.horizontalAdvance(text()) + 40, metrics.height() + 12);
}

// Same as the hint, so a layout does not squeeze the button below its text.
QSize TextPushButton::minimumSizeHint() const { return sizeHint(); }

TransparentTextButton::TransparentTextButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    rebuildStyleSheet();
}

void TransparentTextButton::setButtonType(ButtonType type) {
    if (type == type_) return;
    type_ = type;
    rebuildStyleSheet();
}

void TransparentTextButton::setTextPixelSize(int pixels) {
    if (pixels <= 0) pixels = 14;
    if (pixels == textPixelSize_) return;
    textPixelSize_ = pixels;
    rebuildStyleSheet();
}

void TransparentTextButton::setUnderlineOnHover(bool on) {
    if (on == underlineOnHover_) return;
    underlineOnHover_ = on;
    rebuildStyleSheet();
}

void TransparentTextButton::rebuildStyleSheet() {
    const auto& sheets = StyleSheetFactory::instance().transparentTextButtonStyles();
    if (type_ < 0 || type_ >= static_cast<int>(sheets.size())) return;
    QString sheet = sheets[type_].arg(textPixelSize_).arg(defaultFontFamily());
    if (underlineOnHover_) {
        // Appended last so that these rules win over earlier ones of equal weight. Turning the
        // option off rebuilds from the template, which drops them.
        sheet += QStringLiteral(
            "QPushButton:hover{text-decoration: underline;}\nQPushButton:pressed{text-decoration: underline;}\n");
    }
    setStyleSheet(sheet);
}

LoadingButton::LoadingButton(QWidget* parent) : QWidget(parent) {
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);
    pages_->setSpacing(0);
    button_ = new TextPushButton(this);
    overlay_ = new QWidget(this);
    // The name serves as the selector in styleOverlay, which keeps the fill and border off the
    // spinner and label inside.
    overlay_->setObjectName(QStringLiteral("LoadingButtonOverlay"));
    pages_->addWidget(button_);
    pages_->addWidget(overlay_);
    // Passes the inner button's click on as this widget's own signal, without the checked
    // argument.
    connect(button_, &QPushButton::clicked, this, &LoadingButton::clicked);
    styleOverlay();
    pages_->setCurrentWidget(button_);
}

void LoadingButton::setButtonType(ButtonType type) {
    // Anything but secondary or ghost counts as primary: 7 becomes 0.
    const int normalized = type == kSecondary || type == kGhost ? type : kPrimary;
    if (normalized == type_) return;
    applyType(normalized);
}

void LoadingButton::setButtonTypeProperty(ButtonType type) {
    if (type == type_) return;
    applyType(type);
}

void LoadingButton::applyType(int type) {
    type_ = type;
    // The cast relies on both enums giving primary, secondary and ghost the same numbers, 0 to 2.
    button_->setButtonType(static_cast<TextPushButton::ButtonType>(type));
    styleOverlay();
    // The modal spinner has an image of its own that does not depend on the type.
    if (modalForm_ == 0 && spinner_ != nullptr) spinner_->setImageName(spinnerImage());
}

void LoadingButton::styleOverlay() {
    // The card is painted by paintEvent, so its overlay must keep the transparent sheet.
    if (modalForm_ != 0) return;
    ThemeColorToken fill = kFillBrandAlpha166;
    ThemeColorToken border = kBorderWhiteAlpha20;
    if (type_ == kSecondary) {
        fill = kFillGray218Alpha77;
    } else if (type_ == kGhost) {
        fill = kFillGray218Alpha51;
        border = kBorderGray249Alpha51;
    }
    overlay_->setStyleSheet(QStringLiteral("QWidget#%1{background-color:%2;border:1px solid %3;border-radius:4px;}")
                                .arg(overlay_->objectName(), themeColorCss(fill), themeColorCss(border)));
}

QString LoadingButton::spinnerImage() const {
    return type_ == kSecondary ? QStringLiteral("uikit/loading_button/loading_gray")
                               : QStringLiteral("uikit/loading_button/loading_white");
}

void LoadingButton::setText(const QString& text) {
    button_->setText(text);
    // sizeHint comes from the inner button, so a new text changes this widget's hint too.
    updateGeometry();
}

QString LoadingButton::text() const { return button_->text(); }

void LoadingButton::setButtonEnabled(bool enabled) { button_->setEnabled(enabled); }

bool LoadingButton::isButtonEnabled() const { return button_->isEnabled(); }

void LoadingButton::setTextPixelSize(int pixels) {
    button_->setTextPixelSize(pixels);
    updateGeometry();
}

int LoadingButton::textPixelSize() const { return button_->textPixelSize(); }

void LoadingButton::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    if (modalForm_ == 0) {
        // loading_ starts false, so the first call to get here starts loading and creates the
        // spinner; later ones reuse it.
        if (!spinnerCreated_) {
            spinner_ = new SpinIconWidget(QSize(20, 20), overlay_);
            spinner_->setImageName(spinnerImage());
            spinnerCreated_ = true;
            // No resize need follow, so the new spinner is placed now.
            layoutChildren();
        }
        if (loading) {
            pages_->setCurrentWidget(overlay_);
            spinner_->setSpinning(true);
        } else {
            spinner_->setSpinning(false);
            pages_->setCurrentWidget(button_);
        }
        return;
    }
    if (loading) {
        pages_->setCurrentWidget(overlay_);
        // The overlay is still the current page after an earlier hide, and setting the same page
        // again does nothing, so it has to be shown explicitly.
        overlay_->show();
    } else {
        // The card has no button page to return to; only its overlay goes away.
        overlay_->hide();
    }
    if (spinner_ != nullptr) spinner_->setSpinning(loading);
    update();
}

void LoadingButton::showModalLoading(const QString& text) {
    modalForm_ = 1;
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(80, 80);
    // Renamed before the sheet is written, since the sheet selects by this name.
    overlay_->setObjectName(QStringLiteral("LoadingButtonModalPanel"));
    overlay_->setStyleSheet(
        QStringLiteral("QWidget#%1{background:%2;}").arg(overlay_->objectName(), themeColorCss(kFillTransparent)));
    // A second call keeps the label and changes only its text.
    if (modalText_ == nullptr) {
        modalText_ = new ThemedLabel(overlay_);
        modalText_->setFixedSize(56, 22);
        modalText_->setAlignment(Qt::AlignCenter);
        applyLabelTextStyle(modalText_, kTextDeepPrimary, 14, 400);
    }
    modalText_->setText(text);
    // A spinner from the plain form has another size and image. Pointers taken earlier from
    // spinner() are invalid after this.
    delete spinner_;
    spinner_ = new SpinIconWidget(QSize(28, 28), overlay_);
    spinner_->setImageName(QStringLiteral("device/alldevice/spin_loading"));
    // A child added to a parent that is already visible stays hidden until shown.
    spinner_->show();
    spinner_->setSpinning(true);
    spinnerCreated_ = true;
    // Set directly, so a following setLoading(true) returns early and setLoading(false) takes
    // effect.
    loading_ = true;
    pages_->setCurrentWidget(overlay_);
    layoutChildren();
    update();
}

void LoadingButton::setModalText(const QString& text) {
    if (modalText_ != nullptr) modalText_->setText(text);
}

// In the plain form a 20 x 20 spinner in 120 x 32 lands at (50, 6). On the 80 x 80 card the 28
// pixel spinner goes to (26, 15) and the 56 wide label to (12, 45), two pixels below it.
void LoadingButton::layoutChildren() {
    const int sw = spinner_ != nullptr ? spinner_->width() : 20;
    const int sh = spinner_ != nullptr ? spinner_->height() : 20;
    const int x = (width() - sw) / 2;
    if (modalForm_ == 0) {
        if (spinner_ != nullptr) spinner_->move(x, (height() - sh) / 2);
        return;
    }
    if (spinner_ != nullptr) spinner_->move(x, 15);
    if (modalText_ != nullptr) modalText_->move((width() - modalText_->width()) / 2, sh + 17);
}

QSize LoadingButton::sizeHint() const { return button_->sizeHint(); }

QSize LoadingButton::minimumSizeHint() const { return button_->minimumSizeHint(); }

void LoadingButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void LoadingButton::paintEvent(QPaintEvent* event) {
    if (modalForm_ == 0) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const ThemeColorToken shadows[] = {kFillBlackAlpha7, kFillBlackAlpha6, kFillBlackAlpha5, kFillBlackAlpha4};
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(themeColor(shadows[i]));
        // At 80 x 80 the first pass is 74 x 70 from (3, 5) and the last 77 x 73 from (1.5, 3.5),
        // growing half a pixel on each side per pass.
        painter.drawRoundedRect(QRectF(3 - i / 2.0, 5 - i / 2.0, width() - 6 + i, height() - 10 + i), 8 + i / 2.0,
                                8 + i / 2.0);
    }
    painter.setPen(QPen(themeColor(kBorderGray117Alpha115), 0.5));
    painter.setBrush(themeColor(kFillSolidWhite));
    // Inset by half a pixel so the thin outline stays inside the widget.
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 8, 8);
}

}  // namespace ui_kit
