/*
 * Collects a new PIN in two entries and shows the verdict of the presenter, which answers through
 * showPinState, showPinSaveFailed and onPinSet. An edit in either entry sends both texts to the
 * presenter; its state then drives the OK button, the error line and the window height. OK, or
 * Return in an entry, submits the same two texts. Closing is only signalled here, and
 * openSetSafeLockPinWindow passes that signal on to the surrounding box. The constructor lays out
 * the children; init must follow once to fill in texts and connect signals.
 */
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "client_core/safe_lock/presenter/safe_lock_presenter.h"
#include "client_ui/shell/features/safe_lock/set_safe_lock_pin_window.h"
#include "client_ui/shell/features/safe_lock/safe_lock_resources.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "utils/log/log_line.h"

namespace client_ui::safe_lock {
namespace {

// The two heights differ by 46, the same distance showPinState moves the buttons (254 to 300), so
// the gap of 24 below them stays the same with and without the error line.
const QSize kPlainSize(448, 310);
const QSize kWithErrorSize(448, 356);

ui_kit::ThemedLabel* formLabel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

// Registers the resources before the button exists, so that the safe_lock icon prefixes set later
// in init can be resolved.
ui_kit::SvgPushButton* toggleButton(QWidget* parent, const char* name, const QRect& geometry) {
    registerSafeLockResources();
    auto* button = new ui_kit::SvgPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

}  // namespace

SetSafeLockPinWindow::SetSafeLockPinWindow(std::unique_ptr<client_core::safe_lock::SetSafeLockPinPresenter> presenter,
                                           QWidget* parent)
    : QWidget(parent),
      presenter_(std::move(presenter)),
      titleLabel_(formLabel(this, "titleLabel", QRect(24, 24, 400, 24))),
      labelPinEntry_(formLabel(this, "labelPinEntry", QRect(24, 60, 400, 20))),
      editPinEntry_(new ui_kit::LineEditWidget(this)),
      labelPinConfirm_(formLabel(this, "labelPinConfirm", QRect(24, 146, 400, 20))),
      editPinConfirm_(new ui_kit::LineEditWidget(this)),
      passwordToggleBtn1_(toggleButton(this, "passwordToggleBtn1", QRect(390, 90, 32, 28))),
      passwordToggleBtn2_(toggleButton(this, "passwordToggleBtn2", QRect(390, 176, 32, 28))),
      labelError_(formLabel(this, "labelError", QRect(24, 232, 400, 20))),
      okBtn_(new ui_kit::TextPushButton(this)),
      cancelBtn_(new ui_kit::TextPushButton(this)) {
    setObjectName(QStringLiteral("SetSafeLockPinWindow"));
    resize(kPlainSize);
    titleLabel_->setTextPixelSize(18);
    editPinEntry_->setObjectName(QStringLiteral("editPinEntry"));
    editPinEntry_->setGeometry(24, 88, 400, 32);
    editPinConfirm_->setObjectName(QStringLiteral("editPinConfirm"));
    editPinConfirm_->setGeometry(24, 174, 400, 32);
    labelError_->setTextColor(client::theme::kTextRed201);
    labelError_->hide();
    okBtn_->setObjectName(QStringLiteral("okBtn"));
    okBtn_->setGeometry(24, 254, 196, 32);
    // Tab skips OK; from the keyboard the PIN is submitted with Return, which eventFilter catches
    // in the entries.
    okBtn_->setFocusPolicy(Qt::ClickFocus);
    cancelBtn_->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn_->setGeometry(228, 254, 196, 32);
    // The toggles lie inside the entries (390 + 32 = 422, while an entry ends at 424), so they
    // must be stacked above them to be seen and clicked.
    passwordToggleBtn1_->raise();
    passwordToggleBtn2_->raise();
    // Comes last, so that a presenter calling back into the view finds the widgets built.
    if (presenter_) presenter_->setView(this);
}

SetSafeLockPinWindow::~SetSafeLockPinWindow() {
    // The body runs before the members are destroyed, so the presenter lets go of the view while
    // both still exist.
    if (presenter_) presenter_->detachView();
}

// Call it once per window: a second call would connect the signals again, and one click on a
// toggle would then flip the entry twice and leave it as it was.
void SetSafeLockPinWindow::init(bool modify, bool lockAfterSave) {
    titleLabel_->setPlainText(modify ? ::ui_text::kChangeSecurityPassword : ::ui_text::kSetSecurityPassword);
    okBtn_->setText(lockAfterSave ? ::ui_text::kSaveAndLock : ::ui_text::kSave);
    labelPinEntry_->setPlainText(::ui_text::kSecurityPassword);
    labelPinConfirm_->setPlainText(::ui_text::kConfirmPassword);
    cancelBtn_->setButtonType(ui_kit::TextPushButton::kSecondary);
    cancelBtn_->setText(::ui_text::kCancel);
    cancelBtn_->setEnabled(true);
    labelError_->setPlainText(::ui_text::kPasswordsDoNotMatchPleaseTryAgain);
    okBtn_->setButtonType(ui_kit::TextPushButton::kPrimary);
    setupEntry(editPinEntry_);
    setupEntry(editPinConfirm_);
    for (auto* button : {passwordToggleBtn1_, passwordToggleBtn2_}) {
        button->setIconPrefix(QStringLiteral("safe_lock/password_hide"));
        button->setCursor(Qt::PointingHandCursor);
    }
    connect(passwordToggleBtn1_, &ui_kit::SvgPushButton::btnClicked, this, &SetSafeLockPinWindow::onPasswordToggle1);
    connect(passwordToggleBtn2_, &ui_kit::SvgPushButton::btnClicked, this, &SetSafeLockPinWindow::onPasswordToggle2);
    connect(editPinEntry_, &ui_kit::LineEditWidget::sigTextChanged, this, &SetSafeLockPinWindow::onTextChanged);
    connect(editPinConfirm_, &ui_kit::LineEditWidget::sigTextChanged, this, &SetSafeLockPinWindow::onTextChanged);
    connect(okBtn_, &QPushButton::clicked, this, &SetSafeLockPinWindow::onOkClicked);
    connect(cancelBtn_, &QPushButton::clicked, this, &SetSafeLockPinWindow::onCancelClicked);
    // Gives the presenter the starting texts of both entries, so the state of OK need not wait for
    // the first key press.
    onTextChanged(QString());
    // Waits until control is back in the event loop, by which time the opener has placed the
    // window in its frame. With the window as context, the call is dropped if the window is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (QLineEdit* edit = editPinEntry_->edit()) edit->setFocus(Qt::OtherFocusReason);
        ORVO_LOG_INFO("Client.SafeLock") << "safe_lock_pin_box result=focused";
    });
}

void SetSafeLockPinWindow::setupEntry(ui_kit::LineEditWidget* entry) {
    entry->setupEdit(400, 32, QString(), true);
    entry->setClearButtonEnabled(false);
    QLineEdit* edit = entry->edit();
    if (!edit) return;
    edit->setPlaceholderText(::ui_text::kEnterAn816CharacterSecurityPassword);
    edit->setEchoMode(QLineEdit::Password);
    // Takes printable ASCII only, from space (0x20) to tilde (0x7E); a letter such as é is
    // refused. With the limit below, a seventeenth character is refused too, but a text that is
    // too short can still be typed, so the minimum is not enforced here.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\x20-\\x7E]+")), this));
    edit->setMaxLength(16);
    // The filter sits on the inner line edit, because that is the object which receives the key
    // presses.
    edit->installEventFilter(this);
    // Keeps the right 32 pixels free, so that long text does not run beneath the toggle.
    edit->setTextMargins(0, 0, 32, 0);
}

void SetSafeLockPinWindow::showPinState(const client_core::safe_lock::SetPinViewState& state) {
    okBtn_->setEnabled(state.confirmEnabled);
    // Restores the mismatch text each time, since showPinSaveFailed may have left its own message
    // in the label.
    labelError_->setPlainText(::ui_text::kPasswordsDoNotMatchPleaseTryAgain);
    labelError_->setVisible(state.showError);
    setFixedSize(state.showError ? kWithErrorSize : kPlainSize);
    const int buttonsY = state.showError ? 300 : 254;
    okBtn_->move(24, buttonsY);
    cancelBtn_->move(228, buttonsY);
}

// A keyring the user can unlock or set up gets said so: retrying later
// alone would fail the same way.
void SetSafeLockPinWindow::showPinSaveFailed(client_core::safe_lock::PinSaveFailure failure) {
    // Must run before the text is set, because showPinState writes the mismatch message. OK stays
    // enabled so that the user can try again with the same entries.
    showPinState({true, true});
    labelError_->setPlainText(failure == client_core::safe_lock::PinSaveFailure::kKeyringUnavailable
                                  ? ::ui_text::kNotSavedUnlockTheDesktopKeyringAnd
                                  : ::ui_text::kFailedToSavePleaseTryAgainLater);
}

void SetSafeLockPinWindow::onPinSet() {
    // Announces the save before asking to close, so the listener's work is done while the window
    // is still there.
    Q_EMIT sigPinMsgSet();
    Q_EMIT sigCloseWindow();
}

void SetSafeLockPinWindow::onTextChanged(const QString&) {
    // The signal's argument is ignored: it holds the text of one entry, while the presenter needs
    // both to compare them.
    if (presenter_) presenter_->onPinTextChanged(editPinEntry_->text().toStdWString(), editPinConfirm_->text().toStdWString());
}

void SetSafeLockPinWindow::onOkClicked() {
    if (presenter_) presenter_->submitPin(editPinEntry_->text().toStdWString(), editPinConfirm_->text().toStdWString());
}

void SetSafeLockPinWindow::onCancelClicked() { Q_EMIT sigCloseWindow(); }

void SetSafeLockPinWindow::onPasswordToggle1() { toggle(editPinEntry_, passwordToggleBtn1_); }
void SetSafeLockPinWindow::onPasswordToggle2() { toggle(editPinConfirm_, passwordToggleBtn2_); }

void SetSafeLockPinWindow::toggle(ui_kit::LineEditWidget* entry, ui_kit::SvgPushButton* button) {
    QLineEdit* edit = entry ? entry->edit() : nullptr;
    if (!edit || !button) return;
    // The echo mode itself is the state, so no flag can drift from what is shown. Each entry is
    // switched on its own, and its text is left alone.
    const bool hidden = edit->echoMode() == QLineEdit::Password;
    edit->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    button->changeIconPrefix(hidden ? QStringLiteral("safe_lock/password_show2")
                                    : QStringLiteral("safe_lock/password_hide"));
}

bool SetSafeLockPinWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == editPinEntry_->edit() || watched == editPinConfirm_->edit())) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Covers the main Return key and the keypad's Enter. The key must respect a disabled OK
        // just as a click does; in that case the event goes on to the line edit.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && okBtn_->isEnabled()) {
            onOkClicked();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

SetSafeLockPinWindow* openSetSafeLockPinWindow(bool modify, bool lockAfterSave, std::function<void()> onSaved,
                                               QWidget* host) {
    // Stays null when there is no client core or no model context; the window is opened all the
    // same, with a presenter built on a null model.
    client_core::safe_lock::SafeLockModel* model = nullptr;
    if (client_core::ClientCore* core = client_core::ClientCore::instance()) {
        if (core->modelContext()) model = core->modelContext()->safeLockModel().get();
    }
    auto* window =
        new SetSafeLockPinWindow(std::make_unique<client_core::safe_lock::SetSafeLockPinPresenter>(model), nullptr);
    // Runs before the box is made, because the presenter's first answer may change the window size
    // that the box is given.
    window->init(modify, lockAfterSave);
    // An empty callback is not connected, since calling an empty std::function throws. The window
    // as context ends the connection along with it.
    if (onSaved) QObject::connect(window, &SetSafeLockPinWindow::sigPinMsgSet, window, std::move(onSaved));
    auto* box = new ui_kit::CommonContentBox(window->size());
    box->setContentWidget(window, 80);
    QObject::connect(window, &SetSafeLockPinWindow::sigCloseWindow, box, &ui_kit::CommonContentBox::sigCloseWindow);
    // Over a host window as its veil, else a window of its own.
    auto* frame = host ? new ui_kit::GlobalMessageFrame(false, false, host->size(), host)
                       : new ui_kit::GlobalMessageFrame(true, true, box->size(), nullptr);
    frame->setContentWidget(box, true, false);
    return window;
}

}  // namespace client_ui::safe_lock
