#pragma once

// The two desktop-wide hotkeys of the client. "boss_key" hides every visible
// window of the client at once and mutes its playback, and the next press
// shows them again (the active one activated) and restores the volume;
// "disable_privacy_mode" asks the local orvo_server to leave privacy mode.
// Bindings come as normalized texts from the shortcut runtime manager; each
// is parsed into a modifier mask (Alt 1, Control 2, Shift 4, Win 8) and a
// main virtual key, and a press matches only with exactly that mask held.
// The global key hook only listens, so a matched key still reaches the
// focused application.
//
// Boss-key presses within 200 ms of a toggle are counted: an even number
// cancels out, an odd one gives one more toggle when the 200 ms are over.
// The boss key's mute is applied to the streams only: the stored volume
// stays, so a crash while hidden does not leave the client silent.
//
// Threading: GUI thread only. Key events arrive synchronously through the
// keyboard manager; signal receivers run inside toggle(), which refuses to
// be re-entered from them.

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

#include "client_ui/shell/features/keyboard/key_event_handler.h"

class QWidget;

namespace client_ui::keyboard {

struct HotkeyBinding {
    QString action;
    QString normalizedText;
    QPair<int, int> hotkeyIds;
    bool registered = false;
};

struct HotkeyTarget {
    QString action;
    int modifierMask = 0;
};

// A normalized text to its modifier mask and main virtual key; false for
// a text without a key, an unknown key, or a key other than F1-F12 alone.
bool parseHotkeyBinding(const QString& normalizedText, int* mask, int* virtualKey);

class GlobalKeyEventHandler : public BaseKeyEventHandler, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit GlobalKeyEventHandler(QObject* parent = nullptr);
    ~GlobalKeyEventHandler() override;

    void setBossKeyBinding(const QString& normalized_text);
    void setDisablePrivacyModeBinding(const QString& normalized_text);
    void applyHotkeyBinding(const QString& action, const QString& text);
    bool registerHotkey(const QString& action, const QString& normalizedText, int modifierMask, int virtualKey);
    void unregisterHotkey(const QString& action);

    bool handleKeyEvent(bool pressed, int virtualKey, bool passThrough) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    bool bossKeyWindowsHidden() const { return boss_key_windows_hidden_; }
    // True while boss-key presses are being counted after a toggle.
    bool bossKeyCoalescing() const { return coalescingTimer_.isActive(); }
    void replaceHiddenWindow(QWidget* oldWindow, QWidget* newWindow);
    // While the boss key hides the client, a window that was about to be
    // shown (one created at start-up) joins the hidden ones and comes back
    // with them; returns false, doing nothing, when the client is not hidden.
    bool addHiddenWindow(QWidget* window);

    // What a matched privacy hotkey runs; by default the IPC request to the
    // local server through the client core.
    void setDisablePrivacyRequest(std::function<void()> request) { disablePrivacyRequest_ = std::move(request); }
    const QHash<QString, HotkeyBinding>& bindings() const { return bindings_; }

Q_SIGNALS:
    void bossKeyAboutToHide();
    void bossKeyShown();

public Q_SLOTS:
    void toggle();

private:
    void triggerBossKey();
    void flushBossKeyCoalescing();
    void requestDisablePrivacyMode();
    void hideBossKeyWindows();
    void restoreBossKeyWindows();

    bool boss_key_windows_hidden_ = false;
    bool toggling_ = false;
    QTimer coalescingTimer_;
    int pendingPresses_ = 0;
    float savedVolume_ = -1.0f;
    bool volumeSaved_ = false;
    QHash<QString, HotkeyBinding> bindings_;
    QHash<int, HotkeyTarget> keyTable_;
    int modifierState_ = 0;
    QList<QPointer<QWidget>> hiddenWindows_;
    QPointer<QWidget> rememberedActiveWindow_;
    std::function<void()> disablePrivacyRequest_;
};

}  // namespace client_ui::keyboard
