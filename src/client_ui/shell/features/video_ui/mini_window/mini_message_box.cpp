/*
 * Builds and runs a modal-looking question card centred on a veil the size of its parent window.
 * The constructor lays out one of two forms: the compact one stops early with a one-line title and
 * two buttons, while the usual one measures the question first and stacks the checkbox and buttons
 * below it. Clicks and Escape end in the OK or Cancel slot, which asks for closing through a
 * signal and then runs the caller's callback; the box does not close itself. The checkbox state
 * lives in `neverShow_` and leaves the box only through the OK path.
 */
#include "client_ui/shell/features/video_ui/mini_window/mini_message_box.h"

#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"

#include <algorithm>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/support/common/text_measure.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";
constexpr int kUsualWidth = 208;
// Line count the question normally gets; `questionText` goes one higher when the fixed wording
// leaves too little room for the name.
constexpr int kUsualLines = 2;
// The fewest characters of the device name the question keeps room for.
constexpr int kLeastNameChars = 6;
const QString kUnchecked = QStringLiteral("cloud_device/auto_confirm/cloud_device_auto_confirm_checkbox_no_check");
const QString kChecked = QStringLiteral("cloud_device/auto_confirm/cloud_device_auto_confirm_checkbox_check");

}  // namespace

// Puts the name into the pattern by joining strings, so a "%1" inside a device name stays as
// written. Only the name is ever shortened; the wording around it is kept whole. `lines` must
// point to a valid int, as both return paths write to it.
QString MiniMessageBox::questionText(const QString& name, const QFontMetrics& metrics, int width, int* lines) {
    const QString& pattern = ui_text::kAreYouSureYouWantToExit;
    const int at = pattern.indexOf(QLatin1String("%1"));
    // A pattern without "%1" becomes all prefix with an empty suffix, and the name is then added
    // at its end.
    const QString prefix = at < 0 ? pattern : pattern.left(at);
    const QString suffix = at < 0 ? QString() : pattern.mid(at + 2);
    const QString ellipsis = QStringLiteral("\u2026");
    // Width of the fixed wording alone, as if set on one line.
    const int question = metrics.horizontalAdvance(prefix) + metrics.horizontalAdvance(suffix);
    // Two lines leave the Chinese question room for the name; the English
    // one fills them nearly alone, and takes a third line for the name.
    const int maxLines =
        kUsualLines * (width - 14) - question < kLeastNameChars * metrics.averageCharWidth() ? kUsualLines + 1
                                                                                            : kUsualLines;
    // Each line counts 14 pixels less than `width`, as word wrap seldom fills a line to its edge.
    // At width 208 two lines give 388 pixels: wording of 150 leaves 238 for the name. Wording of
    // 360 leaves 28, which is under six characters of 7 pixels (42), so a third line is granted
    // and the name gets 582 - 360 = 222.
    const int available = maxLines * (width - 14) - question;
    // Estimates the lines from the unwrapped width: at width 208, 200 pixels give one line, 300
    // give two, and 450 give three, or two when no third line was granted.
    const auto linesOf = [&](const QString& text) {
        const int advance = metrics.horizontalAdvance(text);
        return advance > 2 * width && maxLines > 2 ? 3 : advance > width ? 2 : 1;
    };
    // Without room for even an ellipsis, eliding would yield nothing useful, so the fallback below
    // puts a bare ellipsis in place of the name.
    if (available > metrics.horizontalAdvance(ellipsis)) {
        const QString text = prefix + metrics.elidedText(name, Qt::ElideRight, available) + suffix;
        *lines = linesOf(text);
        return text;
    }
    *lines = maxLines;
    return prefix + ellipsis + suffix;
}

MiniMessageBox::MiniMessageBox(const QString& deviceId, int type, const VideoMessageBoxOptions& options, bool compact,
                               QWidget* parent)
    : QWidget(parent),
      deviceId_(deviceId),
      type_(type),
      onConfirm_(options.onConfirm),
      onCancel_(options.onCancel),
      onNeverShowConfirmed_(options.onNeverShowConfirmed) {
    setObjectName(QStringLiteral("MiniMessageBox"));
    // Qt::Window makes the box a top-level window although it has a parent: the parent still owns
    // it, but its position is in screen coordinates, which is why `onRefreshPosition` has to map
    // them.
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing must only hide the box; its lifetime stays with its parent or owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_StyledBackground);
    // The box itself must be able to hold the focus, or Escape would not reach `keyPressEvent`.
    setFocusPolicy(Qt::StrongFocus);
    resize(parent ? parent->size() : QSize(290, 196));

    auto* panel = new QWidget(this);
    // The usual height of 116 is the buttons' top at 84 plus their 32 pixels; it is set again at
    // the end, once the title's height is known.
    panel->setFixedSize(compact ? QSize(240, 68) : QSize(kUsualWidth, 116));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel, 0, Qt::AlignCenter);

    title_ = new ui_kit::ThemedLabel(panel);
    title_->setObjectName(QStringLiteral("MiniMessageBoxTitle"));
    title_->setAlignment(Qt::AlignCenter);
    // The question names the device, whose name its owner chose: text only.
    title_->setTextFormat(Qt::PlainText);
    ui_kit::applyLabelTextStyle(title_, client::theme::kTextInversePrimary, 14, 400);
    ui_kit::applyLabelBoxStyle(title_, client::theme::kFillTransparent, client::theme::kBorderTransparent, 0);

    auto* ok = new ui_kit::TextPushButton(panel);
    ok->setObjectName(QStringLiteral("MiniMessageBoxOkBtn"));
    ok->setButtonType(ui_kit::TextPushButton::kPrimary);
    ok->setTextPixelSize(14);
    ok->setText(options.confirmText.isEmpty() ? ui_text::kOK : options.confirmText);
    // Focus by click only: Tab does not stop at the buttons.
    ok->setFocusPolicy(Qt::ClickFocus);
    connect(ok, &QPushButton::clicked, this, &MiniMessageBox::onOkClicked);
    auto* cancel = new ui_kit::TextPushButton(panel);
    cancel->setObjectName(QStringLiteral("MiniMessageBoxCancelBtn"));
    cancel->setButtonType(ui_kit::TextPushButton::kGhost);
    cancel->setTextPixelSize(14);
    cancel->setText(options.cancelText.isEmpty() ? ui_text::kCancel : options.cancelText);
    cancel->setFocusPolicy(Qt::ClickFocus);
    connect(cancel, &QPushButton::clicked, this, &MiniMessageBox::onCancelClicked);

    // The compact form ends here, so `checkBox_` and `checkLabel_` stay null, `titleLines_` stays
    // 1 and `neverShow_` stays false. Code that touches the checkbox has to allow for that.
    if (compact) {
        title_->setWordWrap(false);
        title_->setGeometry(0, 0, 240, 20);
        title_->setText(options.title);
        ok->setGeometry(0, 36, 116, 32);
        cancel->setGeometry(124, 36, 116, 32);
        return;
    }
    title_->setWordWrap(true);
    // Polishing applies the style to the label, font included. It has to happen before the font is
    // read below, or the question would be measured in another font than the one it is drawn in.
    title_->ensurePolished();
    title_->setText(questionText(options.title, QFontMetrics(title_->font()), kUsualWidth, &titleLines_));
    // 20 pixels a line, or what the font's lines need when it runs taller.
    title_->setGeometry(0, 0, kUsualWidth, std::max(20 * titleLines_, title_->heightForWidth(kUsualWidth)));
    // Everything below the title hangs on its real height: 40 pixels put the checkbox at 52, 60
    // pixels put it at 72.
    const int checkTop = title_->height() + 12;
    checkBox_ = new ui_kit::SvgPushButton(panel);
    checkBox_->setObjectName(QStringLiteral("MiniMessageBoxCheckAll"));
    checkBox_->setIconPrefix(kUnchecked, true);
    checkBox_->setGeometry(70, checkTop, 16, 16);
    connect(checkBox_, &ui_kit::SvgPushButton::btnClicked, this, &MiniMessageBox::onCheckAllClicked);
    checkLabel_ = new ui_kit::ThemedLabel(panel);
    checkLabel_->setObjectName(QStringLiteral("MiniMessageBoxNeverShow"));
    checkLabel_->setText(ui_text::kDoNotShowAgain);
    ui_kit::applyLabelTextStyle(checkLabel_, client::theme::kTextInversePrimary, 12, 400);
    ui_kit::applyLabelBoxStyle(checkLabel_, client::theme::kFillTransparent, client::theme::kBorderTransparent, 0);
    checkLabel_->setGeometry(90, checkTop - 1,
                             client_ui::common::textWidthForFont(ui_text::kDoNotShowAgain, 12, 50) + 2, 16);
    // A label has no click signal, so `eventFilter` turns presses on the text into checkbox
    // toggles.
    checkLabel_->installEventFilter(this);
    // Two title lines put the buttons at 84; a taller title pushes them and
    // the panel's foot down.
    const int buttonsTop = std::max(84, checkTop + 32);
    ok->setGeometry(2, buttonsTop, 96, 32);
    cancel->setGeometry(110, buttonsTop, 96, 32);
    // The panel ends flush with the buttons: a 40-pixel title gives 84 + 32 = 116, a 60-pixel one
    // moves the buttons to 104 and the foot to 136.
    panel->setFixedHeight(buttonsTop + 32);
}

// Lays the box over its parent again. As a top-level window it does not follow the parent by
// itself, so this has to run whenever the parent moves or changes size.
void MiniMessageBox::onRefreshPosition() {
    if (QWidget* host = parentWidget()) {
        resize(host->size());
        move(host->mapToGlobal(QPoint(0, 0)));
    }
}

// Copies all it needs to locals before the signal, because a receiver may destroy the box; no
// member may be read after the emit. The remembered choice is reported before the confirm callback
// runs, and it is reported when unticked too, as false.
void MiniMessageBox::onOkClicked() {
    ORVO_LOG_INFO(kTag) << "mini_message_box result=confirmed device_id=" << deviceId_.toStdString()
                        << " type=" << type_;
    // "Do not show again" is kept only now, with the user's confirmation.
    const auto remember = onNeverShowConfirmed_;
    const bool never = neverShow_;
    const auto confirm = onConfirm_;
    Q_EMIT sigCloseRequested();
    if (remember) remember(never);
    if (confirm) confirm();
}

// Follows the same copy-then-emit order as OK, but never touches the "do not show again" callback.
void MiniMessageBox::onCancelClicked() {
    ORVO_LOG_INFO(kTag) << "mini_message_box result=cancelled type=" << type_;
    const auto cancel = onCancel_;
    Q_EMIT sigCloseRequested();
    if (cancel) cancel();
}

void MiniMessageBox::onCheckAllClicked() {
    neverShow_ = !neverShow_;
    // The icon prefix is the only visible sign of the state, so it changes along with the flag.
    if (checkBox_) checkBox_->changeIconPrefix(neverShow_ ? kChecked : kUnchecked, true);
    ORVO_LOG_INFO(kTag) << "mini_message_box_preference updated suppressed=" << (neverShow_ ? 1 : 0);
}

void MiniMessageBox::keyPressEvent(QKeyEvent* event) {
    // Escape counts as a full Cancel, with its log line, signal and callback.
    if (event->key() == Qt::Key_Escape) return onCancelClicked();
    QWidget::keyPressEvent(event);
}

// Two fast presses toggle twice and end where they began, just as two slow ones do. The event is
// passed on, not swallowed.
bool MiniMessageBox::eventFilter(QObject* watched, QEvent* event) {
    // The second press of a quick double click arrives as a double click.
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (watched == checkLabel_ && press) onCheckAllClicked();
    return QWidget::eventFilter(watched, event);
}

// Takes the picture before the base handler runs, and takes a new one at each opening. With
// compositing, or without a parent, the pixmap is null and `paintEvent` draws the veil alone.
void MiniMessageBox::showEvent(QShowEvent* event) {
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    beneath_ = window && !ui_kit::compositingActive() ? window->grab() : QPixmap();
    QWidget::showEvent(event);
}

void MiniMessageBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The picture has to go down first, as the veil is blended over it.
    if (!beneath_.isNull()) painter.drawPixmap(0, 0, beneath_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(client::theme::kBorderBlackAlpha204));
    painter.drawRect(rect());
}

}  // namespace client_ui::video_ui
