#pragma once

// The two small dialogs of the keyboard settings tab. Both only collect and
// check a key combination; the tab's presenter stores it after sigConfirm.
//
// ControllerShortcutEditDialog adds, changes or deletes a controller-only
// shortcut. Besides the key events of its input card it listens to the
// desktop-wide key path through a ControllerShortcutCaptureHandler, so
// combinations the desktop would take first (Win keys, Alt+Tab) can be
// recorded; the Win keys are swallowed while it records, Ctrl+Alt+Delete is
// recorded but left to the system. A combination needs a modifier unless
// it is F1-F12; it may equal a function shortcut but no other controller
// shortcut.
//
// FunctionShortcutEditDialog changes one function shortcut of the
// catalogue or resets it to its default; Backspace clears it. It never uses
// the Win key, refuses keys a function shortcut cannot end with, and
// refuses the reserved system combinations and other functions' keys.
//
// Threading: GUI thread only; the capture handler is called synchronously
// by the keyboard manager and hands what it captured to the dialog through
// a queued signal.

#include <QPointer>
#include <QWidget>
#include <array>

#include "client_ui/shell/features/keyboard/key_event_handler.h"
#include "client_ui/shell/features/settings/catalogue/shortcut_catalogue.h"

class QHBoxLayout;

namespace ui_kit {
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::keyboard {
class KeyboardManager;
}

namespace client_ui::settings {

class ControllerShortcutEditDialog;

class ControllerShortcutCaptureHandler : public keyboard::BaseKeyEventHandler {
    Q_OBJECT
public:
    explicit ControllerShortcutCaptureHandler(ControllerShortcutEditDialog* dialog);

    bool isActive() const override;
    bool handleKeyEvent(bool pressed, int virtualKey, bool passThrough) override;
    void clearKeys();

Q_SIGNALS:
    void sigShortcutCaptured(QString display_text, QString normalized_text);

private:
    QPointer<ControllerShortcutEditDialog> dialog_;
    std::array<bool, 256> down_{};
    std::array<bool, 256> consumed_{};
};

// The parts both dialogs share: the form, the key caps and the error line.
class ShortcutDialogBase : public QWidget {
    Q_OBJECT
public:
    const QString& displayText() const { return displayText_; }
    const QString& normalizedText() const { return normalizedText_; }
    ui_kit::TextPushButton* confirmButton() const { return confirmButton_; }
    ui_kit::TextPushButton* middleButton() const { return middleButton_; }
    ui_kit::TextPushButton* cancelButton() const { return cancelButton_; }
    ui_kit::ThemedLabel* errorLabel() const { return errorLabel_; }
    QWidget* inputCard() const { return inputCard_; }
    // The texts of the key caps shown, in order (empty: the placeholder).
    QStringList keyCapTexts() const;

Q_SIGNALS:
    void sigCloseWindow();
    void sigConfirm(QString display_text, QString normalized_text);

protected:
    ShortcutDialogBase(const char* objectName, const QString& title, const QString& confirmText,
                       const QString& middleText, QWidget* parent);
    void rebuildKeyCaps();
    void showError(const QString& text);
    void hideError();
    virtual void updateButtons() = 0;
    // Key events of the input card and of the dialog itself.
    virtual void onKeyPress(QKeyEvent* event) = 0;
    virtual void onKeyRelease(QKeyEvent* event) = 0;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    QString displayText_;
    QString normalizedText_;
    int heldModifiers_ = 0;
    bool restartPending_ = false;

private:
    QWidget* inputCard_ = nullptr;
    QHBoxLayout* capsLayout_ = nullptr;
    QList<QWidget*> caps_;
    ui_kit::ThemedLabel* errorLabel_ = nullptr;
    ui_kit::TextPushButton* confirmButton_ = nullptr;
    ui_kit::TextPushButton* middleButton_ = nullptr;
    ui_kit::TextPushButton* cancelButton_ = nullptr;
};

class ControllerShortcutEditDialog : public ShortcutDialogBase {
    Q_OBJECT
public:
    ControllerShortcutEditDialog(bool editing, const ControllerShortcutItem* item,
                                 QList<ControllerShortcutItem> controllerShortcuts,
                                 QList<FunctionShortcutItem> functionShortcuts, keyboard::KeyboardManager* manager,
                                 QWidget* parent = nullptr);
    ~ControllerShortcutEditDialog() override;

    ControllerShortcutCaptureHandler* captureHandler() const { return handler_; }

Q_SIGNALS:
    void sigDelete();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void updateButtons() override;
    void onKeyPress(QKeyEvent* event) override;
    void onKeyRelease(QKeyEvent* event) override;

private:
    void onShortcutCaptured(const QString& display, const QString& normalized);
    void acceptTexts();
    bool clashes(const QString& normalized) const;
    void releaseHandler();

    QList<ControllerShortcutItem> controllerShortcuts_;
    QList<FunctionShortcutItem> functionShortcuts_;
    bool editing_;
    QString initialNormalized_;
    bool valid_ = false;
    bool conflict_ = false;
    QPointer<keyboard::KeyboardManager> manager_;
    ControllerShortcutCaptureHandler* handler_ = nullptr;
};

class FunctionShortcutEditDialog : public ShortcutDialogBase {
    Q_OBJECT
public:
    FunctionShortcutEditDialog(FunctionShortcutItem item, QList<FunctionShortcutItem> functionShortcuts,
                               QWidget* parent = nullptr);

protected:
    void updateButtons() override;
    void onKeyPress(QKeyEvent* event) override;
    void onKeyRelease(QKeyEvent* event) override;

private:
    void onReset();
    void evaluate();
    bool clashes(const QString& normalized) const;

    FunctionShortcutItem item_;
    QList<FunctionShortcutItem> functionShortcuts_;
    bool valid_ = false;
    bool conflict_ = false;
    bool reserved_ = false;
    bool metaPending_ = false;
};

}  // namespace client_ui::settings
