/*
 * Builds a toast from its kind, text and offset, then sizes, places and times it. Buttons are
 * created when first needed; relayout then works out the place of each child and the card's size
 * from the kind, the text and the maximum width. A change of kind or maximum width runs the layout
 * again, while the offset is resolved once, in the constructor. Showing arms a single-shot timer,
 * and the timeout, the close button and the action button each stop it and close the widget.
 */
#include "client_ui/uikit/controls/toast_widget.h"

#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTimer>

namespace ui_kit {
namespace {

// Space around the card on each side: child positions include it, while setContentSize takes the
// card's size without it. A card 48 high gives a widget 88 high.
constexpr int kMargin = 20;
// Shared by all toasts and read when a timer starts, so a change leaves a running timer as it is.
int gMillisecondsPerSecond = 1000;

}  // namespace

void ToastWidget::setMillisecondsPerSecondForTesting(int ms) { gMillisecondsPerSecond = ms; }

ToastWidget::ToastWidget(ToastType kind, const QString& text, const QString& buttonText, const QPoint& offset,
                         bool toolWindow, QWidget* parent)
    : BackgroundFrame(parent, toolWindow),
      parent_(parent),
      toolWindow_(toolWindow),
      offset_(offset),
      kind_(kind),
      text_string_(text),
      buttonText_(buttonText) {
    icon_ = new SvgLabel(this);
    icon_->hide();
    text_ = new SingleLineOpticallyAlignedLabel(this);
    text_->setText(text);
    applyLabelTextStyle(text_, client::theme::kTextDeepPrimary, 16, 400);
    // Comes before relayout, which places just the buttons that already exist.
    updateButtons();
    relayout();
    setAttribute(Qt::WA_ShowWithoutActivating);
    Qt::WindowFlags flags = windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    if (toolWindow) flags |= Qt::Tool;
    setWindowFlags(flags);
    setFocusPolicy(Qt::NoFocus);
    // Comes after relayout, because centring needs the final width and height.
    moveToOffset();
}

ToastWidget::~ToastWidget() {
    if (hideTimer_ != nullptr) {
        hideTimer_->stop();
        // Taken out of the child list, the timer is not deleted along with the toast but later,
        // from the event loop. This matters when the toast is deleted while its timer is still
        // delivering a timeout.
        hideTimer_->setParent(nullptr);
        hideTimer_->deleteLater();
    }
}

bool ToastWidget::hasIcon() const {
    return kind_ == ToastType::kInfo || kind_ == ToastType::kWarning || kind_ == ToastType::kCritical;
}

QString ToastWidget::iconName() const {
    switch (kind_) {
        case ToastType::kInfo:
            return QStringLiteral("common/message_box/ic_toast_info");
        case ToastType::kWarning:
            return QStringLiteral("common/message_box/ic_toast_warning");
        case ToastType::kCritical:
            return QStringLiteral("common/message_box/ic_toast_critical");
        default:
            return {};
    }
}

// Font properties not set here come from the application font. Weights are reduced to two: below
// 600 normal, otherwise bold.
int ToastWidget::measureTextWidth(const QString& text, int pixelSize, int weight) {
    QFont font(defaultFontFamily(), -1, -1);
    font.setPixelSize(pixelSize);
    font.setWeight(weight < 600 ? QFont::Normal : QFont::Bold);
    return QFontMetrics(font.resolve(QApplication::font())).horizontalAdvance(text);
}

// Buttons are hidden, not deleted, when the kind changes, so a non-null pointer does not mean a
// visible button; relayout checks the kind as well.
void ToastWidget::updateButtons() {
    if (kind_ != ToastType::kWithBtn) {
        if (action_ != nullptr) action_->hide();
        if (close_ != nullptr) close_->hide();
        return;
    }
    if (!buttonText_.isEmpty()) {
        if (action_ == nullptr) {
            action_ = new ThemedPushButton(this);
            action_->setFocusPolicy(Qt::NoFocus);
            action_->setButtonStyleId(ThemedPushButton::ButtonStyleId::kToastAction);
            connect(action_, &QPushButton::clicked, this, &ToastWidget::onAction);
        }
        action_->setText(buttonText_);
        action_->show();
    } else if (action_ != nullptr) {
        action_->hide();
    }
    if (close_ == nullptr) {
        close_ = new SvgPushButton(this);
        close_->setIconPrefix(QStringLiteral("common/message_box/acquire_update_toast_close"), true);
        connect(close_, &SvgPushButton::btnClicked, this, [this] {
            if (hideTimer_ != nullptr) hideTimer_->stop();
            close();
        });
    }
    close_->show();
}

void ToastWidget::relayout() {
    const int m = kMargin;
    // Distance from the card's left edge to the text: 20 without an icon, or 12 + 20 for the icon
    // + a gap of 8.
    int b = 20;
    if (hasIcon()) {
        icon_->changeSvg(iconName(), QMargins());
        icon_->setGeometry(m + 12, m + 14, 20, 20);
        icon_->show();
        b = 40;
    } else {
        icon_->hide();
    }
    int tw = measureTextWidth(text_string_, 16, 400);
    int h = 48;
    const bool withAction = kind_ == ToastType::kWithBtn && action_ != nullptr && !buttonText_.isEmpty();
    if (maxTextWidth_ > 0) {
        // What the action takes beside its text: a gap of 20, 24 of padding and the card's right
        // padding of 20. The 44 taken off below is the close button's gap of 20 and width of 24.
        // With maxTextWidth_ at 300 and neither icon nor buttons, the text gets 300 - 20 - 20 =
        // 260.
        const int g = withAction ? measureTextWidth(buttonText_, 14, 400) + 64 : 20;
        text_->setWordWrap(true);
        int room = maxTextWidth_ - g - b;
        if (kind_ == ToastType::kWithBtn && close_ != nullptr) room -= 44;
        room = std::max(room, 1);
        // A text shorter than the room keeps its own width, so the card shrinks to fit it.
        tw = std::min(room, tw);
        text_->setFixedWidth(tw);
        const int hh = text_->heightForWidth(tw);
        h = hh >= 25 ? hh + 24 : 48;
    }
    text_->setText(text_string_);
    text_->setAlignment(hasIcon() ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignHCenter | Qt::AlignVCenter);
    text_->setGeometry(m + b, m + 12, tw, h - 24);
    // From here x is the right edge of what has been placed, measured inside the card; the last 20
    // is right padding.
    int x = b + tw;
    if (kind_ == ToastType::kWithBtn) {
        if (withAction) {
            const int bw = measureTextWidth(buttonText_, 14, 400);
            action_->setGeometry(m + x + 20, m + (h - 28) / 2, bw + 24, 28);
            x += bw + 44;
        }
        if (close_ != nullptr) {
            close_->setGeometry(m + x + 20, m + (h - 24) / 2, 24, 24);
            x += 44;
        }
    }
    setContentSize(x + 20, h);
}

// Replaces each -1 and stores the result, so offset() returns real coordinates. In a parent 1000
// wide, a toast 200 wide gets x = 500 - 100 = 400. A tool window is positioned on the screen,
// hence mapToGlobal.
void ToastWidget::moveToOffset() {
    QPoint point = offset_;
    if (parent_ != nullptr) {
        if (point.x() == -1) point.setX(parent_->width() / 2 - width() / 2);
        if (point.y() == -1) point.setY(parent_->height() / 2 - height() / 2);
        offset_ = point;
        move(toolWindow_ ? parent_->mapToGlobal(point) : point);
        return;
    }
    if (point.x() == -1) point.setX(0);
    if (point.y() == -1) point.setY(0);
    offset_ = point;
    move(point);
}

void ToastWidget::showToast(int seconds) { showToast(seconds, true); }

void ToastWidget::showToast(int seconds, bool raiseToast) {
    show();
    if (raiseToast) raise();
    startHideTimer(seconds > 0 ? seconds : 3);
}

void ToastWidget::startHideTimer(int seconds) {
    if (hideTimer_ == nullptr) {
        hideTimer_ = new QTimer(this);
        hideTimer_->setSingleShot(true);
        connect(hideTimer_, &QTimer::timeout, this, &ToastWidget::toastTimeout);
    }
    hideTimer_->stop();
    hideTimer_->start(seconds * gMillisecondsPerSecond);
}

void ToastWidget::toastTimeout() { closeToast(); }

void ToastWidget::closeToast() {
    if (hideTimer_ != nullptr) hideTimer_->stop();
    close();
}

void ToastWidget::onAction() {
    if (hideTimer_ != nullptr) hideTimer_->stop();
    // Closed before the signal, so a directly connected slot already finds the toast hidden.
    close();
    emit sendBtnClicked();
}

void ToastWidget::onParentMoved() {
    if (!isVisible() || parent_ == nullptr) return;
    move(parent_->mapToGlobal(QPoint(0, 0)) + offset_);
}

void ToastWidget::setToastType(ToastType kind) {
    if (kind == kind_) return;
    kind_ = kind;
    updateButtons();
    relayout();
}

void ToastWidget::setMaxWidth(int width) {
    if (maxTextWidth_ == 0) {
        // The first limit swaps the single-line label for one that can wrap; a pointer taken from
        // textLabel() before that is no longer valid.
        delete text_;
        text_ = new ThemedLabel(this);
        text_->setTextFormat(Qt::PlainText);
        text_->setText(text_string_);
        applyLabelTextStyle(text_, client::theme::kTextDeepPrimary, 16, 400);
        // A child added to a parent that is already visible stays hidden until shown.
        text_->show();
    }
    // The 40 is the margin on both sides. At least 1 is kept because 0 means that no limit was
    // set, which would replace the label again.
    maxTextWidth_ = std::max(width - 40, 1);
    relayout();
}

}  // namespace ui_kit
