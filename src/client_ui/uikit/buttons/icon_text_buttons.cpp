#include "client_ui/uikit/buttons/icon_text_buttons.h"

#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimer>

namespace ui_kit {

using namespace client::theme;

namespace {

struct TypeLook {
    std::array<ThemeColorToken, 4> text;
    std::array<ThemeColorToken, 4> fill;
    int borderWidth;
    std::array<ThemeColorToken, 4> border;
    int bottomWidth;
    std::array<ThemeColorToken, 4> bottom;
};

const TypeLook& lookOf(int type) {
    static const std::array<ThemeColorToken, 4> kNoBorder{kBorderTransparent, kBorderTransparent, kBorderTransparent,
                                                          kBorderTransparent};
    static const std::array<ThemeColorToken, 4> kPlainFill{kFillTransparent, kFillBlackAlpha15, kFillBlackAlpha7,
                                                           kFillLightGrayAlpha153};
    static const TypeLook looks[] = {
        {{kTextBlackAlpha230, kTextBlackAlpha230, kTextBlackAlpha115, kTextBlackAlpha89},
         kPlainFill,
         0,
         kNoBorder,
         0,
         kNoBorder},
        {{kTextBlackAlpha153, kTextBlackAlpha153, kTextBlackAlpha102, kTextBlackAlpha89},
         kPlainFill,
         0,
         kNoBorder,
         0,
         kNoBorder},
        {{kTextInversePrimary, kTextInversePrimary, kTextWhiteAlpha179, kTextWhiteAlpha179},
         {kFillWhiteAlpha0, kFillWhiteAlpha26, kFillWhiteAlpha26, kFillWhiteAlpha26},
         1,
         {kBorderWhiteAlpha179, kBorderLightGrayAlpha204, kBorderLightGrayAlpha153, kBorderLightGrayAlpha153},
         0,
         kNoBorder},
        {{kTextBlackAlpha230, kTextBlackAlpha230, kTextBlackAlpha230, kTextBlackAlpha230},
         {kFillWhiteAlpha245, kFillWhiteAlpha245, kFillWhiteAlpha245, kFillWhiteAlpha245},
         1,
         {kBorderBlackAlpha15, kBorderBlackAlpha15, kBorderBlackAlpha15, kBorderBlackAlpha15},
         1,
         {kBorderBlackAlpha41, kBorderBlackAlpha41, kBorderBlackAlpha41, kBorderBlackAlpha41}},
    };
    return looks[type >= 0 && type <= 3 ? type : 0];
}

const char* const kStateNames[] = {"normal", "hover", "clicked", "disabled"};

bool cursorInside(const QWidget* widget) { return widget->rect().contains(widget->mapFromGlobal(QCursor::pos())); }

int gBlockMs = 100;

QFont menuEntryFont() {
    QFont font(defaultFontFamily());
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

IconTextButton::IconTextButton(QWidget* parent) : QWidget(parent) {
    setFixedHeight(24);
    setProperty("iconTextButton", QStringLiteral("true"));
}

void IconTextButton::buildSheets() {
    const TypeLook& look = lookOf(type_);
    const int pixels = type_ == 2 ? 14 : 12;
    for (int state = 0; state < 4; ++state) {
        labelSheets_[state] = QStringLiteral("font-family:\"%1\";font-size:%2px;color:%3;")
                                  .arg(defaultFontFamily())
                                  .arg(pixels)
                                  .arg(themeColorCss(look.text[state]));
    }
    const QString base = QStringLiteral("QWidget[iconTextButton=\"true\"]");
    widgetSheet_.clear();
    for (int state = 0; state < 4; ++state) {
        const QString selector =
            state == 0 ? base : base + QStringLiteral("[buttonState=\"%1\"]").arg(QLatin1String(kStateNames[state]));
        const QString border =
            look.borderWidth > 0
                ? QStringLiteral("border:%1px solid %2;").arg(look.borderWidth).arg(themeColorCss(look.border[state]))
                : QStringLiteral("border:none;");
        const QString bottom = look.bottomWidth > 0 ? QStringLiteral("border-bottom:%1px solid %2;")
                                                          .arg(look.bottomWidth)
                                                          .arg(themeColorCss(look.bottom[state]))
                                                    : QString();
        widgetSheet_ += QStringLiteral("%1{background-color:%2;%3%4border-radius:%5px;}")
                            .arg(selector, themeColorCss(look.fill[state]), border, bottom)
                            .arg(4);
    }
}

void IconTextButton::setup(int type, const QString& svgName, const QString& text) {
    type_ = type;
    svgName_ = svgName;
    buildSheets();
    setStyleSheet(widgetSheet_);
    setAttribute(Qt::WA_StyledBackground);
    layout_ = new QHBoxLayout(this);
    icon_ = new SvgLabel(this);
    icon_->setFixedSize(iconSize_);
    icon_->setStateSvg(svgName);
    label_ = new SingleLineOpticallyAlignedLabel(this);
    label_->setText(text);
    const bool textFirst = type == 1 || type == 3;
    const bool centred = type == 2 || type == 3;
    layout_->setSpacing(centred ? 2 : 0);
    switch (type) {
        case 1:
            layout_->setContentsMargins(8, 2, 2, 2);
            break;
        case 2:
            layout_->setContentsMargins(0, 6, 0, 6);
            label_->setFixedHeight(20);
            break;
        case 3:
            layout_->setContentsMargins(8, 2, 4, 2);
            label_->setFixedSize(24, 16);
            break;
        default:
            layout_->setContentsMargins(2, 2, 8, 2);
            break;
    }
    layout_->setAlignment(centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    if (centred) layout_->addStretch();
    layout_->addWidget(textFirst ? static_cast<QWidget*>(label_) : icon_);
    layout_->addWidget(textFirst ? static_cast<QWidget*>(icon_) : label_);
    if (centred) layout_->addStretch();
    applyState(state_);
    if (!centred) adjustSize();
}

void IconTextButton::applyState(int state) {
    state_ = state;
    if (label_ != nullptr && icon_ != nullptr) {
        label_->setStyleSheet(labelSheets_[state]);
        icon_->loadStateIcon(state);
    }
    updateButtonState();
    update();
}

void IconTextButton::updateButtonState() {
    const QString name = QLatin1String(kStateNames[state_ >= 1 && state_ <= 3 ? state_ : 0]);
    if (property("buttonState").toString() == name) return;
    setProperty("buttonState", name);
    // Attribute selectors are evaluated at polish time only.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void IconTextButton::setSvgName(const QString& name) {
    if (name == svgName_) return;
    svgName_ = name;
    if (icon_ != nullptr) {
        icon_->changeStateSvg(name);
        applyState(state_);
    }
}

QString IconTextButton::text() const { return label_ != nullptr ? label_->text() : QString(); }

void IconTextButton::setText(const QString& text) {
    if (label_ == nullptr) return;
    label_->setText(text);
    if (autoResize_) {
        label_->adjustSize();
        layout_->activate();
        adjustSize();
        update();
    }
}

void IconTextButton::setButtonEnabled(bool enabled) { applyState(enabled ? 0 : 3); }

void IconTextButton::setAutoResize(bool on) {
    autoResize_ = on;
    setSizePolicy(on ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool IconTextButton::event(QEvent* event) {
    if (state_ != 3) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:  // the second press of a double click
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) applyState(2);
                break;
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                    rect().contains(static_cast<QMouseEvent*>(event)->pos())) {
                    applyState(1);
                    // A click may open a menu or a dialog, in whose event loop
                    // the button's window can go.
                    const QPointer<IconTextButton> self(this);
                    emit sigButtonClicked();
                    if (!self) return true;
                }
                break;
            case QEvent::Enter:
                if (cursorInside(this)) applyState(1);
                break;
            case QEvent::Leave:
                applyState(0);
                break;
            default:
                break;
        }
    }
    return QWidget::event(event);
}

void MenuEntryButton::setBlockMsForTesting(int ms) { gBlockMs = ms; }

MenuEntryButton::MenuEntryButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFont(menuEntryFont());
    setCursor(Qt::ArrowCursor);
    setCheckable(true);
    connect(this, &QPushButton::clicked, this, [this](bool checked) {
        if (checked || !emitOnlyWhenChecked_) emit btnClicked();
    });
    connect(this, &QPushButton::toggled, this, [this] { update(); });
}

MenuEntryButton::MenuEntryButton(const QString& text, QWidget* parent) : MenuEntryButton(parent) { setText(text); }

void MenuEntryButton::setText(const QString& text) {
    const int width = text.isEmpty() ? 30 : QFontMetrics(menuEntryFont()).horizontalAdvance(text) + 36;
    setFixedSize(width, 30);
    QPushButton::setText(text);
}

void MenuEntryButton::setIconName(const QString& name) {
    normalIcon_ = QStringLiteral(":/%1_normal.svg").arg(name);
    hoverIcon_ = QStringLiteral(":/%1_hover.svg").arg(name);
    clickedIcon_ = QStringLiteral(":/%1_clicked.svg").arg(name);
    update();
}

void MenuEntryButton::releaseAfterMenu() {
    setChecked(false);
    blocked_ = true;
    QTimer::singleShot(gBlockMs, this, [this] { blocked_ = false; });
}

bool MenuEntryButton::event(QEvent* event) {
    const QEvent::Type type = event->type();
    if (blocked_ && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                     type == QEvent::MouseButtonDblClick)) {
        return true;
    }
    if (type == QEvent::EnabledChange) {
        state_ = 0;
        update();
        return QPushButton::event(event);
    }
    if (!isEnabled()) return QPushButton::event(event);
    switch (type) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                state_ = 2;
                update();
            }
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                state_ = rect().contains(static_cast<QMouseEvent*>(event)->pos()) ? 1 : 0;
                update();
            }
            break;
        case QEvent::Enter:
            if (cursorInside(this)) {
                state_ = 1;
                update();
            }
            break;
        case QEvent::Leave:
            state_ = 0;
            update();
            break;
        default:
            break;
    }
    return QPushButton::event(event);
}

void MenuEntryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 8, 8);
    painter.setClipPath(clip);
    const bool pressedLook = isEnabled() && (isChecked() || state_ == 2);
    const bool hoverLook = isEnabled() && !pressedLook && state_ == 1;
    if (!isEnabled()) {
        painter.setOpacity(0.4);
        painter.fillRect(rect(), themeColor(kFillCoolGrayAlpha128));
    } else {
        painter.fillRect(rect(), themeColor(pressedLook ? kFillBlackAlpha64
                                            : hoverLook ? kFillBlackAlpha51
                                                        : kFillCoolGray));
    }
    const QString& icon = pressedLook ? clickedIcon_ : hoverLook ? hoverIcon_ : normalIcon_;
    if (!icon.isEmpty()) {
        QSvgRenderer renderer(icon);
        renderer.render(&painter, QRectF(0, 0, 30, 30));
    }
    if (!text().isEmpty()) {
        painter.setFont(menuEntryFont());
        painter.setPen(themeColor(kTextDeepPrimary));
        painter.drawText(QRect(30, 0, width() - 36, 30), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

}  // namespace ui_kit
