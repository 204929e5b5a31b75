/*
 * Builds the two dialog bodies of a session window and the frame that can carry them. Both boxes
 * work alike: the constructor creates the child widgets once, setup() fills in the title, text and
 * callbacks, and a button click runs the stored callback and emits sigCloseWindow. Neither box
 * hides or closes itself, so whoever shows one has to act on that signal. VideoMessageBox leaves
 * its geometry to Qt layouts, while VideoQuestionMessageBox computes positions from the measured
 * text heights. They also differ in order: the first emits the close signal before its callback,
 * the second after it.
 */
#include "client_ui/shell/features/video_ui/video_message_boxes.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/check_box.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/text_style.h"

namespace client_ui::video_ui {
namespace {

// 448 is the 400 px text column plus a 24 px margin on either side, so these three values change
// together.
constexpr int kBoxWidth = 448;
constexpr int kTextWidth = 400;
constexpr int kMargin = 24;
// The question box's texts: beside the 36 px icon, or where it would be.
constexpr int kQuestionTextWidth = 348;
constexpr int kQuestionIconSize = 36;
// The left margin of 24, the 36 px icon and a gap of 16. With 348 px of text the column ends at
// 424, which leaves 24 px on the right.
constexpr int kQuestionTextLeftWithIcon = 76;
constexpr int kQuestionTitleHeight = 24;
constexpr int kQuestionLineHeight = 20;
// The height setup() arrives at for a one-line title and a one-line text: the text ends at 56 + 20
// = 76, the margin makes 100, and the button area adds 80.
constexpr int kQuestionDesignedHeight = 180;

// The button belongs to its parent. Two of them with an 8 px gap fill the 400 px column (196 + 8 +
// 196). Click focus keeps the Tab key from reaching them.
ui_kit::TextPushButton* makeButton(QWidget* parent, const char* name, ui_kit::TextPushButton::ButtonType type) {
    auto* button = new ui_kit::TextPushButton(parent);
    button->setObjectName(name);
    button->setButtonType(type);
    button->setFixedSize(196, 32);
    button->setFocusPolicy(Qt::ClickFocus);
    return button;
}

}  // namespace

QString MessageBoxHelper::typeName(int type) {
    // The index is the enum value, so the order must follow VideoMessageBoxType. The strings are
    // storage keys: changing a spelling would orphan choices already stored under it.
    static constexpr std::array<const char*, 7> kNames = {
        "kDisconnectScreen",        "kQuitControl",      "kCloseScreenTab",  "kRemoveVirtualScreen",
        "kRemoveOnlyVirutalScreen", "kEnterSuperScreen", "kLeaveSuperScreen"};
    // The range is tested before the cast, because a negative int would turn into a huge size_t
    // and at() would throw. Both -1 and 7 give an empty string.
    if (type < 0 || type >= static_cast<int>(kNames.size())) return {};
    return QString::fromLatin1(kNames.at(static_cast<size_t>(type)));
}

VideoMessageBox::VideoMessageBox(QWidget* parent)
    : QWidget(parent),
      title_(new ui_kit::ThemedLabel(this)),
      content_(new ui_kit::HtmlLabel(this)),
      neverShow_(new ui_kit::CheckBox(this)),
      ok_(makeButton(this, "okBtn", ui_kit::TextPushButton::kPrimary)),
      cancel_(makeButton(this, "cancelBtn", ui_kit::TextPushButton::kSecondary)) {
    setObjectName("VideoMessageBox");
    setFixedWidth(kBoxWidth);
    title_->setObjectName("titleLabel");
    // The title is shown literally, so markup in it is not interpreted, unlike in the content
    // label.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    // The height of a wrapped label depends on its width. Fixing the width lets the layout work
    // out the height that adjustSize() needs.
    title_->setFixedWidth(kTextWidth);
    content_->setObjectName("contentLabel");
    content_->setWordWrap(true);
    content_->setFixedWidth(kTextWidth);
    neverShow_->setObjectName("checkAll");
    neverShow_->setText(ui_text::kDoNotShowAgain);
    ok_->setText(ui_text::kOK);
    cancel_->setText(ui_text::kCancel);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(title_);
    layout->addWidget(content_);
    layout->addWidget(neverShow_);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &VideoMessageBox::onOkClicked);
    connect(cancel_, &QPushButton::clicked, this, &VideoMessageBox::onCancelClicked);
}

// The options are copied, callbacks included, so the caller's object may go away afterwards. The
// type does not affect the look; it is kept for type(), which gives -1 until the first setup().
void VideoMessageBox::setup(int type, const VideoMessageBoxOptions& options) {
    type_ = type;
    options_ = options;
    title_->setText(options.title);
    // A hidden label takes no room in the layout, so a box without a title becomes shorter instead
    // of showing a gap. The resize below therefore has to come last.
    title_->setVisible(!options.title.isEmpty());
    content_->setText(options.content);
    adjustSize();
}

bool VideoMessageBox::neverShowChecked() const { return neverShow_->isChecked(); }

// The choice is handed over first, then the signals go out, and onConfirm runs last. options_ is
// still read after sigCloseWindow, so a slot on that signal must not delete the box directly;
// deleteLater() is fine.
void VideoMessageBox::onOkClicked() {
    // The choice is the user's only once they confirm with it.
    if (options_.onNeverShowConfirmed) options_.onNeverShowConfirmed(neverShow_->isChecked());
    Q_EMIT sigConfirmClicked();
    Q_EMIT sigCloseWindow();
    if (options_.onConfirm) options_.onConfirm();
}

void VideoMessageBox::onCancelClicked() {
    Q_EMIT sigCloseWindow();
    if (options_.onCancel) options_.onCancel();
}

VideoQuestionMessageBox::VideoQuestionMessageBox(QWidget* parent)
    : QWidget(parent),
      icon_(new ui_kit::SvgLabel(this)),
      title_(new ui_kit::ThemedLabel(this)),
      content_(new ui_kit::HtmlLabel(this)),
      ok_(makeButton(this, "okBtn", ui_kit::TextPushButton::kPrimary)),
      cancel_(makeButton(this, "cancelBtn", ui_kit::TextPushButton::kSecondary)) {
    setObjectName("VideoQuestionMessageBox");
    // This geometry fits a one-line title and a one-line text. setup() recalculates the vertical
    // positions and the height.
    setFixedSize(kBoxWidth, kQuestionDesignedHeight);
    icon_->setObjectName("iconLabel");
    icon_->setContentsMargins(0, 0, 0, 0);
    icon_->setGeometry(kMargin, kMargin, kQuestionIconSize, kQuestionIconSize);
    icon_->setSvg(QStringLiteral("device/alldevice/error_icon"));
    title_->setObjectName("titleLabel");
    title_->setTextFormat(Qt::PlainText);
    title_->setTextPixelSize(18);
    // The English titles of some questions take two lines.
    title_->setWordWrap(true);
    title_->setGeometry(kQuestionTextLeftWithIcon, kMargin, kQuestionTextWidth, kQuestionTitleHeight);
    content_->setObjectName("contentLabel");
    content_->setWordWrap(true);
    content_->setGeometry(kQuestionTextLeftWithIcon, 56, kQuestionTextWidth, 20);
    ok_->move(kMargin, 124);
    cancel_->move(228, 124);
    connect(ok_, &QPushButton::clicked, this, &VideoQuestionMessageBox::onOkClicked);
    connect(cancel_, &QPushButton::clicked, this, &VideoQuestionMessageBox::onCancelClicked);
}

// Only the horizontal position changes, and setup() keeps it while it sets the vertical one, so
// the two may be called in either order. The text width stays at 348 px even without the icon.
void VideoQuestionMessageBox::setIconVisible(bool visible) {
    icon_->setVisible(visible);
    const int left = visible ? kQuestionTextLeftWithIcon : kMargin;
    title_->move(left, title_->y());
    content_->move(left, content_->y());
}

void VideoQuestionMessageBox::setup(const QString& title, const QString& content, const QString& confirmText,
                                    const QString& cancelText, std::function<void()> onConfirm,
                                    std::function<void()> onCancel) {
    onConfirm_ = std::move(onConfirm);
    onCancel_ = std::move(onCancel);

    const bool hasTitle = !title.isEmpty();
    title_->setText(title);
    title_->setVisible(hasTitle);
    if (hasTitle) {
        // A label that was never shown may not have its style's font yet. Polishing it first makes
        // the measured height match what is drawn.
        title_->ensurePolished();
        const int titleHeight = std::max(kQuestionTitleHeight, title_->heightForWidth(kQuestionTextWidth));
        title_->setGeometry(title_->x(), kMargin, kQuestionTextWidth, titleHeight);
    }
    // The lower edge of what is placed so far: 24 + 24 = 48 under a one-line title, or just the
    // top margin without one.
    int bottom = hasTitle ? title_->height() + kMargin : kMargin;

    // Boxes of a single line sit a little lower, so that one line without a
    // title is centred against the icon.
    bool compact = hasTitle || content.isEmpty();
    if (content.isEmpty()) {
        content_->hide();
    } else {
        const QString style = ui_kit::buildTextStyle(client::theme::kTextBlackAlpha230, 14, 20, 0,
                                                     QStringLiteral("width:100%"));
        content_->setFixedWidth(kQuestionTextWidth);
        // The two-argument arg() fills both places in one pass, so a "%1" inside the content is
        // left alone. The content goes in as markup, without escaping.
        content_->setText(QStringLiteral("<p style='%1'>%2</p>").arg(style, content));
        content_->ensurePolished();
        const int height = content_->heightForWidth(kQuestionTextWidth);
        const bool multiLine = height > kQuestionLineHeight;
        compact = compact || multiLine;
        // A single 20 px line without a title starts at 32, so its middle is at 42, the same as
        // the icon's (24 + 18). That box gets base 32 + 20 + 32 = 84 and a height of 164.
        const int top = hasTitle ? bottom + 8 : (multiLine ? kMargin : 32);
        content_->setGeometry(content_->x(), top, kQuestionTextWidth, height);
        content_->show();
        bottom = top + height;
    }

    const int base = bottom + (compact ? kMargin : 32);
    // The 80 px are a gap of 24, the 32 px button and the bottom margin of 24.
    setFixedSize(kBoxWidth, base + 80);
    ok_->move(ok_->x(), base + kMargin);
    cancel_->move(cancel_->x(), base + kMargin);

    ok_->setText(confirmText);
    ok_->setEnabled(true);
    // An empty text hides the button, but the other one keeps its place and does not move over.
    ok_->setVisible(!confirmText.isEmpty());
    cancel_->setText(cancelText);
    cancel_->setEnabled(true);
    cancel_->setVisible(!cancelText.isEmpty());
}

// The callback finishes before the close is announced. An empty std::function is skipped because
// calling it would throw.
void VideoQuestionMessageBox::onOkClicked() {
    if (onConfirm_) onConfirm_();
    Q_EMIT sigCloseWindow();
}

void VideoQuestionMessageBox::onCancelClicked() {
    if (onCancel_) onCancel_();
    Q_EMIT sigCloseWindow();
}

// The frame takes the window's size at this moment, or an invalid QSize without a window. The
// maximized flag is only remembered for wasMaximized().
VideoMessageFrame::VideoMessageFrame(bool maximized, QWidget* window)
    : ui_kit::GlobalMessageFrame(false, true, window ? window->size() : QSize(), window), maximized_(maximized) {
    setObjectName("VideoMessageFrame");
    setWindowTitle(objectName());
}

void VideoMessageFrame::closeEvent(QCloseEvent* event) {
    // Emitted before the base class handles the event, so listeners run while the frame still
    // exists and has not finished closing.
    Q_EMIT sigWindowClose();
    ui_kit::GlobalMessageFrame::closeEvent(event);
}

}  // namespace client_ui::video_ui
