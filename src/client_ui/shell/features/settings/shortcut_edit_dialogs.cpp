/*
 * Turns key presses into one candidate shortcut, shows it as key caps and enables confirming only
 * while the checks pass. Keys arrive as Qt events through the input card or the dialog; the
 * controller dialog also gets virtual-key codes through its capture handler, whose queued signal
 * ends in onShortcutCaptured. Both paths replace displayText_ and normalizedText_ together, redraw
 * the caps, set the check flags and only then refresh the error line and buttons, which read those
 * flags. A refused input sets restartPending_, so a later press starts from empty texts. Results
 * leave as signals; the dialogs neither store nor close anything themselves.
 */
#include "client_ui/shell/features/settings/shortcut_edit_dialogs.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/keyboard/text/hotkey_text.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::settings {
namespace {

// The fixed rows and margins take 246 px, which leaves 37 px of stretch above the buttons. With
// the 20 px error line shown they take 266 of 315 px, leaving 49 px. A change to a row height in
// the form has to be weighed against both constants.
constexpr int kHeight = 283;
constexpr int kHeightWithError = 315;
// Compared character for character with the normalized text, so it must keep the spelling and
// modifier order that the keyboard helpers produce.
constexpr const char* kCtrlAltDelete = "Ctrl+Alt+Delete";

// Gives 0 for a key that is no modifier, so callers use the result both as a test and as a mask:
// clearing the bits of 0 changes nothing.
int modifierFlagOfKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
            return Qt::ShiftModifier;
        case Qt::Key_Control:
            return Qt::ControlModifier;
        case Qt::Key_Meta:
            return Qt::MetaModifier;
        case Qt::Key_Alt:
            return Qt::AltModifier;
        default:
            return 0;
    }
}

// The key of a dialog key event; X11 reports the Win keys as Super_L and
// Super_R, other platforms as Meta.
int dialogKey(const QKeyEvent* event) {
    const int key = event->key();
    return key == Qt::Key_Super_L || key == Qt::Key_Super_R ? int(Qt::Key_Meta) : key;
}

// Accepts the general codes for Shift, Ctrl and Alt as well as the left and right ones (0xA0 to
// 0xA5), since handleKeyEvent reads a modifier as held when either form is down.
bool isModifierCode(int vk) {
    return vk == 0x10 || vk == 0x11 || vk == 0x12 || vk == 0x5B || vk == 0x5C || (vk >= 0xA0 && vk <= 0xA5);
}

// Functions without keys are left out, so an unbound function never takes part in a conflict
// check.
ShortcutPairs functionPairs(const QList<FunctionShortcutItem>& rows) {
    ShortcutPairs pairs;
    for (const FunctionShortcutItem& row : rows)
        if (!row.keys.isEmpty()) pairs.append({row.actionId, row.keys});
    return pairs;
}

// The parent owns the button. The expanding width lets the buttons share the row, and when the
// middle one is hidden the others take up its room.
ui_kit::TextPushButton* dialogButton(QWidget* parent, const char* name, ui_kit::TextPushButton::ButtonType type) {
    auto* button = new ui_kit::TextPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setButtonType(type);
    button->setFixedHeight(32);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// --- The capture handler ---

ControllerShortcutCaptureHandler::ControllerShortcutCaptureHandler(ControllerShortcutEditDialog* dialog)
    : keyboard::BaseKeyEventHandler(dialog), dialog_(dialog) {}

// dialog_ turns null when the dialog is destroyed, so a handler that outlives it reports itself
// inactive. Window focus is not tested here but in handleKeyEvent, where releases must still get
// through.
bool ControllerShortcutCaptureHandler::isActive() const { return dialog_ && dialog_->isVisible(); }

// Forgets held keys and the answers given for them. Without this, a key whose release never
// arrived would count as held, and its next press would be taken for a repeat.
void ControllerShortcutCaptureHandler::clearKeys() {
    down_.fill(false);
    consumed_.fill(false);
}

// down_ marks the keys seen as pressed and consumed_ keeps the answer given to each press, so
// repeats and the release get the same answer. For example, a Win press answers true, and its
// release answers true once more and clears the entry.
bool ControllerShortcutCaptureHandler::handleKeyEvent(bool pressed, int virtualKey, bool passThrough) {
    // Both arrays have 256 entries, so any code outside 0 to 0xFF is turned away before it is used
    // as an index.
    if (!dialog_ || virtualKey < 0 || virtualKey >= 0x100) return false;
    // Pass-through events are answered before any state changes, so they neither mark a key as
    // held nor start a capture.
    if (passThrough) return true;
    // Releases are handled before the active-window test. A key pressed here and let go after the
    // focus moved elsewhere would otherwise stay marked as held.
    if (!pressed) {
        down_[virtualKey] = false;
        const bool answer = consumed_[virtualKey];
        consumed_[virtualKey] = false;
        return answer;
    }
    if (!dialog_->isActiveWindow()) return false;
    // A second press without a release is a repeat: it gets the first answer again and emits no
    // second capture.
    if (down_[virtualKey]) return consumed_[virtualKey];
    down_[virtualKey] = true;
    // Backspace is not captured; it goes on to the dialog as a Qt key event, where it clears the
    // input.
    if (virtualKey == 0x08) return false;
    // A modifier alone completes no combination. Only the two Win codes are consumed; Shift, Ctrl
    // and Alt go on and also reach the dialog as Qt events.
    if (isModifierCode(virtualKey)) {
        consumed_[virtualKey] = virtualKey == 0x5B || virtualKey == 0x5C;
        return consumed_[virtualKey];
    }
    const bool ctrl = down_[0x11] || down_[0xA2] || down_[0xA3];
    const bool alt = down_[0x12] || down_[0xA4] || down_[0xA5];
    const bool shift = down_[0x10] || down_[0xA0] || down_[0xA1];
    const bool meta = down_[0x5B] || down_[0x5C];
    QString display;
    QString normalized;
    // A key that yields no text is not consumed. Its consumed_ entry stays false, so its release
    // goes through as well.
    if (!keyboard::shortcutTextFromVirtualKey(virtualKey, ctrl, alt, shift, meta, &display, &normalized) ||
        normalized.isEmpty())
        return false;
    // The captured combination uses up its modifiers: one that is still held counts again only
    // after another press event for it. consumed_ is left alone, so the later release of a Win key
    // is still answered with true.
    for (int code : {0x10, 0x11, 0x12, 0x5B, 0x5C, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}) down_[code] = false;
    consumed_[virtualKey] = normalized != QLatin1String(kCtrlAltDelete);
    Q_EMIT sigShortcutCaptured(display, normalized);
    return consumed_[virtualKey];
}

// --- The shared form ---

ShortcutDialogBase::ShortcutDialogBase(const char* objectName, const QString& title, const QString& confirmText,
                                       const QString& middleText, QWidget* parent)
    : QWidget(parent) {
    // The name must be set before the style sheet is built, because the selector contains it.
    // Renaming the dialog afterwards would make the selector miss and lose the background and
    // border.
    if (this->objectName().isEmpty()) setObjectName(QLatin1String(objectName));
    // A plain QWidget subclass does not paint a style sheet background without this attribute; the
    // input card needs it for the same reason.
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(496, kHeight);
    setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("QWidget#%1{background:@ThemeColor(kFillWindowPanel);"
                       "border:1px solid @ThemeColor(kBorderGray117Alpha115);border-radius:7px;}")
            .arg(this->objectName())));

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("mainLayout"));
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    auto* titleLabel = new ui_kit::SingleLineOpticallyAlignedLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setFixedHeight(24);
    titleLabel->setTextPixelSize(18);
    titleLabel->setPlainText(title);
    layout->addWidget(titleLabel);
    layout->addSpacing(12);
    auto* desc = new ui_kit::ThemedLabel(this);
    desc->setObjectName(QStringLiteral("descLabel"));
    desc->setFixedHeight(20);
    desc->setWordWrap(true);
    desc->setPlainText(::ui_text::kPressAKeyCombinationToSetThe);
    layout->addWidget(desc);
    layout->addSpacing(4);
    inputCard_ = new QWidget(this);
    inputCard_->setObjectName(QStringLiteral("shortcutInputCard"));
    inputCard_->setAttribute(Qt::WA_StyledBackground);
    inputCard_->setFixedSize(448, 94);
    inputCard_->setFocusPolicy(Qt::WheelFocus);
    inputCard_->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("#shortcutInputCard{background:@ThemeColor(kFillWhiteAlpha245);"
                       "border:1px solid @ThemeColor(kFillBlackAlpha15);border-radius:4px;}")));
    capsLayout_ = new QHBoxLayout(inputCard_);
    capsLayout_->setContentsMargins(0, 0, 0, 0);
    capsLayout_->setSpacing(20);
    capsLayout_->setAlignment(Qt::AlignCenter);
    // The card has no key handling of its own, so eventFilter takes its key events and passes them
    // to the subclass.
    inputCard_->installEventFilter(this);
    layout->addWidget(inputCard_);
    layout->addSpacing(12);
    errorLabel_ = new ui_kit::SingleLineOpticallyAlignedLabel(this);
    errorLabel_->setObjectName(QStringLiteral("errorLabel"));
    errorLabel_->setFixedHeight(20);
    ui_kit::applyLabelTextStyle(errorLabel_, client::theme::kTextRed240, 12, 400);
    errorLabel_->hide();
    layout->addWidget(errorLabel_);
    layout->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("buttonLayout"));
    buttons->setSpacing(8);
    confirmButton_ = dialogButton(this, "confirmButton", ui_kit::TextPushButton::kPrimary);
    confirmButton_->setText(confirmText);
    // The text passed by the subclass constructor decides this object name. If the controller
    // dialog's name changes there, the comparison here has to change too, or its button is named
    // as a restore button.
    middleButton_ = dialogButton(
        this, objectName == QLatin1String("ControllerShortcutEditDialog") ? "deleteButton" : "restoreDefaultButton",
        ui_kit::TextPushButton::kSecondary);
    middleButton_->setText(middleText);
    cancelButton_ = dialogButton(this, "cancelButton", ui_kit::TextPushButton::kSecondary);
    cancelButton_->setText(::ui_text::kCancel);
    buttons->addWidget(confirmButton_);
    buttons->addWidget(middleButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);
    // Cancel only asks for closing and sends no sigConfirm. The owner has to act on
    // sigCloseWindow, since nothing here hides the dialog. The other two buttons are connected by
    // the subclasses.
    connect(cancelButton_, &QPushButton::clicked, this, &ShortcutDialogBase::sigCloseWindow);
}

// An empty displayText_ means that the single entry in caps_ is the placeholder, which is not
// reported as a key. The cast relies on caps_ holding nothing but ThemedLabel objects and types
// derived from it.
QStringList ShortcutDialogBase::keyCapTexts() const {
    QStringList texts;
    if (displayText_.isEmpty()) return texts;
    for (QWidget* cap : caps_) texts << static_cast<ui_kit::ThemedLabel*>(cap)->text();
    return texts;
}

// Draws the caps from displayText_ alone, so it has to be called after that text changes.
void ShortcutDialogBase::rebuildKeyCaps() {
    for (QWidget* cap : caps_) {
        capsLayout_->removeWidget(cap);
        // deleteLater frees the label only when control returns to the event loop; hiding it now
        // keeps the old cap from showing next to the new ones.
        cap->hide();
        cap->deleteLater();
    }
    caps_.clear();
    if (displayText_.isEmpty()) {
        auto* placeholder = new ui_kit::ThemedLabel(inputCard_);
        ui_kit::applyLabelTextStyle(placeholder, client::theme::kTextBlackAlpha77, 14, 400);
        placeholder->setPlainText(::ui_text::kPressAShortcutKey);
        caps_ << placeholder;
    } else {
        // Splitting at a plus sign with spaces around it keeps a plus key intact: "Ctrl + +" gives
        // "Ctrl" and "+". Cap width follows text length, so "A" gets 42 px, "F5" 57 px and "Ctrl"
        // 78 px.
        for (const QString& part : displayText_.split(QStringLiteral(" + "), Qt::SkipEmptyParts)) {
            const QString text = part.trimmed();
            auto* cap = new ui_kit::SingleLineOpticallyAlignedLabel(inputCard_);
            cap->setFixedSize(text.size() < 2 ? 42 : text.size() < 4 ? 57 : 78, 46);
            cap->setAlignment(Qt::AlignCenter);
            ui_kit::applyLabelTextStyle(cap, client::theme::kTextBrand, 16, 400);
            ui_kit::applyLabelBoxStyle(cap, client::theme::kFillPaleBlue, client::theme::kBorderTransparent, 4);
            cap->setPlainText(text);
            caps_ << cap;
        }
    }
    for (QWidget* cap : caps_) capsLayout_->addWidget(cap);
}

// Set the validity and conflict flags before calling this, because the subclass's updateButtons
// reads them here. hideError does not refresh the buttons, so its callers do that themselves.
void ShortcutDialogBase::showError(const QString& text) {
    errorLabel_->setPlainText(text);
    errorLabel_->show();
    setFixedHeight(kHeightWithError);
    updateButtons();
}

void ShortcutDialogBase::hideError() {
    errorLabel_->setPlainText(QString());
    errorLabel_->hide();
    setFixedHeight(kHeight);
}

void ShortcutDialogBase::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QPointer<QWidget> card(inputCard_);
    // The focus is taken on the next turn of the event loop, after the show event has been
    // handled. Using the card as the timer's context drops the call if the card is destroyed
    // first.
    QTimer::singleShot(0, inputCard_, [card] {
        if (!card) return;
        card->setFocus(Qt::OtherFocusReason);
        ORVO_LOG_INFO("Client.Settings") << "shortcut_dialog result=focused";
    });
}

// Returning true ends the event here. An unhandled key event would otherwise travel from the card
// to its parent, and the same press would run onKeyPress twice.
bool ShortcutDialogBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == inputCard_) {
        if (event->type() == QEvent::KeyPress) {
            onKeyPress(static_cast<QKeyEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::KeyRelease) {
            onKeyRelease(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The base class is not called, so keys such as Escape and Enter are treated as shortcut input and
// do not travel on to the parent.
void ShortcutDialogBase::keyPressEvent(QKeyEvent* event) { onKeyPress(event); }
void ShortcutDialogBase::keyReleaseEvent(QKeyEvent* event) { onKeyRelease(event); }

// --- The controller-only shortcut dialog ---

ControllerShortcutEditDialog::ControllerShortcutEditDialog(bool editing, const ControllerShortcutItem* item,
                                                           QList<ControllerShortcutItem> controllerShortcuts,
                                                           QList<FunctionShortcutItem> functionShortcuts,
                                                           keyboard::KeyboardManager* manager, QWidget* parent)
    : ShortcutDialogBase("ControllerShortcutEditDialog",
                         editing ? ::ui_text::kEditControllerShortcut : ::ui_text::kAddControllerShortcut,
                         editing ? ::ui_text::kSave : ::ui_text::kCreate, ::ui_text::kDelete, parent),
      controllerShortcuts_(std::move(controllerShortcuts)),
      functionShortcuts_(std::move(functionShortcuts)),
      editing_(editing),
      manager_(manager) {
    // There is nothing to delete while a shortcut is being added, so the button shows only when
    // editing.
    middleButton()->setVisible(editing_);
    handler_ = new ControllerShortcutCaptureHandler(this);
    // The queued connection lets handleKeyEvent return its answer first; the redraw, the checks
    // and a possible clearKeys then run outside the key callback.
    connect(handler_, &ControllerShortcutCaptureHandler::sigShortcutCaptured, this,
            &ControllerShortcutEditDialog::onShortcutCaptured, Qt::QueuedConnection);
    connect(middleButton(), &QPushButton::clicked, this, [this] {
        Q_EMIT sigDelete();
        Q_EMIT sigCloseWindow();
    });
    connect(confirmButton(), &QPushButton::clicked, this, [this] {
        if (!confirmButton()->isEnabled()) return;
        // The texts are sent before the close request, so they are delivered while the dialog is
        // still in place.
        Q_EMIT sigConfirm(displayText_, normalizedText_);
        Q_EMIT sigCloseWindow();
    });
    // item may be null and is read only here; its texts are copied and the pointer is not kept.
    // initialNormalized_ later identifies the edited entry and keeps confirming off until the text
    // differs.
    if (item) {
        displayText_ = item->displayText;
        normalizedText_ = item->normalizedText;
        initialNormalized_ = item->normalizedText;
    }
    rebuildKeyCaps();
    hideError();
    valid_ = !normalizedText_.isEmpty();
    conflict_ = clashes(normalizedText_);
    if (conflict_) showError(::ui_text::kShortcutConflict);
    updateButtons();
}

// The destructor must unregister by itself, because this class's hideEvent override can no longer
// run once the base class destructors are at work.
ControllerShortcutEditDialog::~ControllerShortcutEditDialog() { releaseHandler(); }

void ControllerShortcutEditDialog::releaseHandler() {
    // manager_ turns null if the manager is destroyed first, and then only the key state is
    // cleared.
    if (manager_) manager_->unregisterHandler(handler_);
    if (handler_) handler_->clearKeys();
}

void ControllerShortcutEditDialog::updateButtons() {
    // When editing, going back to the original combination switches confirming off again, as there
    // would be nothing to save.
    confirmButton()->setEnabled(!normalizedText_.isEmpty() && !(editing_ && normalizedText_ == initialNormalized_) &&
                                valid_ && !conflict_);
}

// When editing, the first entry equal to the original text is named as the one to skip. With
// "Ctrl+A" and "Ctrl+B" stored and "Ctrl+A" being edited, typing "Ctrl+A" again is no clash, but
// "Ctrl+B" is. A match with a function shortcut comes back as another kind and is let through.
bool ControllerShortcutEditDialog::clashes(const QString& normalized) const {
    QString skip;
    ShortcutPairs controllers;
    for (int i = 0; i < controllerShortcuts_.size(); ++i) {
        controllers.append({controllerShortcutId(i), controllerShortcuts_[i].normalizedText});
        if (editing_ && skip.isEmpty() && controllerShortcuts_[i].normalizedText == initialNormalized_)
            skip = controllerShortcutId(i);
    }
    return findShortcutConflict(normalized, controllers, functionPairs(functionShortcuts_), skip, {}).kind ==
           ShortcutConflict::ControllerShortcut;
}

// Shared last step of both input paths; the texts must be set and the caps redrawn before it.
// Validity is tested first, so an unusable combination gets its own message and is never checked
// for conflicts.
void ControllerShortcutEditDialog::acceptTexts() {
    if (keyboard::validateShortcutText(normalizedText_) != keyboard::kShortcutUsable) {
        valid_ = conflict_ = false;
        restartPending_ = true;
        showError(::ui_text::kThisKeyCannotBeAssigned);
        return;
    }
    valid_ = true;
    restartPending_ = false;
    heldModifiers_ = 0;
    conflict_ = clashes(normalizedText_);
    if (conflict_) {
        showError(::ui_text::kShortcutConflict);
        return;
    }
    hideError();
    updateButtons();
}

void ControllerShortcutEditDialog::onKeyPress(QKeyEvent* event) {
    const int key = dialogKey(event);
    // Repeats of a held key are dropped; otherwise holding a refused key would start the input
    // over again and again.
    if (event->isAutoRepeat() || key == Qt::Key_unknown) return;
    if (key == Qt::Key_Backspace) {
        heldModifiers_ = 0;
        restartPending_ = valid_ = conflict_ = false;
        displayText_.clear();
        normalizedText_.clear();
        rebuildKeyCaps();
        hideError();
        updateButtons();
        return;
    }
    // Only the stored texts are emptied. The refused caps and the message stay visible until a
    // main key brings a new combination, so pressing Ctrl alone does not blank the card.
    if (restartPending_) {
        restartPending_ = valid_ = conflict_ = false;
        heldModifiers_ = 0;
        displayText_.clear();
        normalizedText_.clear();
    }
    if (const int flag = modifierFlagOfKey(key)) {
        // The key's own flag is added because the event's modifiers may not yet include the key
        // being pressed. Ctrl, then Shift, leaves both flags set for the main key that follows.
        heldModifiers_ |= static_cast<int>(event->modifiers()) | flag;
        return;
    }
    QString display;
    QString normalized;
    // A key without a text form changes neither the caps nor the flags.
    if (!keyboard::shortcutTextFromKey(key, static_cast<int>(event->modifiers()) | heldModifiers_, &display,
                                       &normalized))
        return;
    displayText_ = display;
    normalizedText_ = normalized;
    rebuildKeyCaps();
    acceptTexts();
}

void ControllerShortcutEditDialog::onKeyRelease(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    heldModifiers_ &= ~modifierFlagOfKey(dialogKey(event));
}

void ControllerShortcutEditDialog::onShortcutCaptured(const QString& display, const QString& normalized) {
    // The system may swallow the releases of its own combination.
    if (normalized == QLatin1String(kCtrlAltDelete)) handler_->clearKeys();
    displayText_ = display;
    normalizedText_ = normalized;
    heldModifiers_ = 0;
    rebuildKeyCaps();
    acceptTexts();
}

void ControllerShortcutEditDialog::showEvent(QShowEvent* event) {
    ShortcutDialogBase::showEvent(event);
    // Key state from an earlier showing is dropped before registering, so the first combination
    // starts with no modifier held. The handler is registered only while the dialog is shown.
    handler_->clearKeys();
    if (manager_) manager_->registerHandler(handler_);
}

void ControllerShortcutEditDialog::hideEvent(QHideEvent* event) {
    releaseHandler();
    QWidget::hideEvent(event);
}

// --- The function shortcut dialog ---

FunctionShortcutEditDialog::FunctionShortcutEditDialog(FunctionShortcutItem item,
                                                       QList<FunctionShortcutItem> functionShortcuts, QWidget* parent)
    : ShortcutDialogBase("FunctionShortcutEditDialog", item.name, ::ui_text::kSave, ::ui_text::kReset, parent),
      item_(std::move(item)),
      functionShortcuts_(std::move(functionShortcuts)) {
    connect(confirmButton(), &QPushButton::clicked, this, [this] {
        if (!confirmButton()->isEnabled()) return;
        Q_EMIT sigConfirm(displayText_, normalizedText_);
        Q_EMIT sigCloseWindow();
    });
    connect(middleButton(), &QPushButton::clicked, this, &FunctionShortcutEditDialog::onReset);
    // Only the normalized form is stored in the item, so the display text is derived from it, here
    // and in onReset.
    normalizedText_ = item_.keys;
    displayText_ = keyboard::formatShortcutForDisplay(normalizedText_);
    rebuildKeyCaps();
    hideError();
    valid_ = !item_.keys.isEmpty();
    evaluate();
}

// Both flags are computed before either is tested, because updateButtons reads both. A clash and a
// reserved combination show the same message.
void FunctionShortcutEditDialog::evaluate() {
    conflict_ = clashes(normalizedText_);
    reserved_ = isReservedSystemShortcut(normalizedText_);
    if (conflict_ || reserved_) {
        showError(::ui_text::kShortcutConflict);
        return;
    }
    hideError();
    updateButtons();
}

// Unlike the controller dialog, any kind of conflict counts here. No controller shortcuts are
// passed in, and the function's own row is excluded by its action id.
bool FunctionShortcutEditDialog::clashes(const QString& normalized) const {
    return findShortcutConflict(normalized, {}, functionPairs(functionShortcuts_), {}, item_.actionId).kind !=
           ShortcutConflict::None;
}

void FunctionShortcutEditDialog::updateButtons() {
    bool confirm;
    // The order of the tests matters. Unchanged text comes first, so clearing a function that has
    // no keys offers nothing to save; empty text comes next, because valid_ would otherwise block
    // removing a binding.
    if (normalizedText_ == item_.keys)
        confirm = false;
    else if (normalizedText_.isEmpty())
        confirm = true;  // clears the binding
    else
        confirm = valid_ && !conflict_ && !reserved_;
    confirmButton()->setEnabled(confirm);
    middleButton()->setEnabled(normalizedText_ != item_.defaultKeys);
}

// Puts the default into the input only; it is sent when the user confirms. With current keys
// "Ctrl+K" and default "Ctrl+J", the text becomes "Ctrl+J", this button goes off and confirming
// goes on if the checks find no conflict.
void FunctionShortcutEditDialog::onReset() {
    if (!middleButton()->isEnabled()) return;
    normalizedText_ = item_.defaultKeys;
    displayText_ = keyboard::formatShortcutForDisplay(normalizedText_);
    heldModifiers_ = 0;
    restartPending_ = false;
    rebuildKeyCaps();
    valid_ = !normalizedText_.isEmpty();
    evaluate();
}

void FunctionShortcutEditDialog::onKeyPress(QKeyEvent* event) {
    if (event->isAutoRepeat() || event->key() == Qt::Key_unknown) return;
    const int key = dialogKey(event);
    const int modifiers = static_cast<int>(event->modifiers());
    if (key == Qt::Key_Backspace) {
        heldModifiers_ = 0;
        restartPending_ = metaPending_ = false;
        displayText_.clear();
        normalizedText_.clear();
        rebuildKeyCaps();
        hideError();
        updateButtons();
        return;
    }
    // The test below needs both metaPending_ and the event's Meta flag. If the release of the Win
    // key was never delivered, the missing flag still lets the next key start over.
    if (restartPending_) {
        // While a refused Win key is still held, other keys are ignored.
        if (key != Qt::Key_Meta && metaPending_ && (modifiers & Qt::MetaModifier)) return;
        restartPending_ = metaPending_ = false;
        heldModifiers_ = 0;
        displayText_.clear();
        normalizedText_.clear();
    }
    // The Win key is refused on its press, without waiting for a main key. It is still drawn as a
    // cap, and because its text is not empty, valid_ being false keeps confirming off.
    if (key == Qt::Key_Meta) {
        displayText_ = QStringLiteral("Win");
        normalizedText_ = QStringLiteral("Meta");
        rebuildKeyCaps();
        valid_ = conflict_ = reserved_ = false;
        restartPending_ = metaPending_ = true;
        showError(::ui_text::kThisKeyCannotBeAssigned);
        return;
    }
    if (key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Control) {
        heldModifiers_ |= modifiers | modifierFlagOfKey(key);
        return;
    }
    const int m = modifiers | heldModifiers_;
    QString display;
    QString normalized;
    if (!keyboard::shortcutTextFromKey(key, m, &display, &normalized)) return;
    displayText_ = display;
    normalizedText_ = normalized;
    rebuildKeyCaps();
    // The combination is drawn before this test, so a refused one stays visible beside its message
    // until later input replaces it.
    if (keyboard::isValidFunctionShortcut(key, m)) {
        valid_ = true;
        restartPending_ = false;
        heldModifiers_ = 0;
        evaluate();
        return;
    }
    valid_ = conflict_ = reserved_ = false;
    restartPending_ = true;
    ORVO_LOG_INFO("Client.Settings")
        << "function_shortcut_input result=rejected reason=unsupported_primary_key action_id="
        << item_.actionId.toStdString() << " key=" << key << " modifiers=" << m;
    showError(::ui_text::kThisKeyCannotBeAssigned);
}

void FunctionShortcutEditDialog::onKeyRelease(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    const int key = dialogKey(event);
    heldModifiers_ &= ~modifierFlagOfKey(key);
    // Lets the next key start a new input. restartPending_ stays set, so the refused Win cap and
    // the message remain until then.
    if (key == Qt::Key_Meta) metaPending_ = false;
}

}  // namespace client_ui::settings
