#include "client_ui/shell/features/keyboard/global_key_event_handler.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "client_ui/shell/features/keyboard/text/hotkey_text.h"
#include "client_ui/shell/support/common/playback_volume.h"
#include "utils/log/log_line.h"

namespace client_ui::keyboard {
namespace {

constexpr const char* kTag = "Client.Keyboard";
constexpr int kCoalesceMs = 200;
constexpr float kAudible = 0.0001f;

// The modifier bit of a modifier key's virtual key; 0 for other keys.
int modifierBitOfKey(int virtualKey) {
    switch (virtualKey) {
        case 16:
        case 0xA0:
        case 0xA1:
            return 4;
        case 17:
        case 0xA2:
        case 0xA3:
            return 2;
        case 18:
        case 0xA4:
        case 0xA5:
            return 1;
        case 91:
        case 92:
            return 8;
        default:
            return 0;
    }
}

int transientDepth(const QWidget* widget) {
    if (!widget) return 0;
    int depth = 0;
    for (QWindow* window = widget->windowHandle() ? widget->windowHandle()->transientParent() : nullptr; window;
         window = window->transientParent())
        ++depth;
    return depth;
}

}  // namespace

bool parseHotkeyBinding(const QString& normalizedText, int* mask, int* virtualKey) {
    int bits = 0;
    QString rest = normalizedText;
    for (;;) {
        const int plus = rest.indexOf(QLatin1Char('+'));
        if (plus <= 0) break;
        int bit = 0;
        if (!modifierMaskFromName(rest.left(plus), &bit)) break;
        bits |= bit;
        rest = rest.mid(plus + 1);
    }
    if (rest.isEmpty()) return false;
    const int key = virtualKeyFromKeyName(rest);
    if (key == 0) return false;
    if (bits == 0 && (key < 112 || key > 123)) return false;
    if (mask) *mask = bits;
    if (virtualKey) *virtualKey = key;
    return true;
}

GlobalKeyEventHandler::GlobalKeyEventHandler(QObject* parent) : BaseKeyEventHandler(parent) {
    if (auto* app = QCoreApplication::instance()) app->installNativeEventFilter(this);
    coalescingTimer_.setSingleShot(true);
    coalescingTimer_.setInterval(kCoalesceMs);
    connect(&coalescingTimer_, &QTimer::timeout, this, &GlobalKeyEventHandler::flushBossKeyCoalescing);
    disablePrivacyRequest_ = [] {
        auto* core = client_core::ClientCore::instance();
        if (core && core->ipcSvrProxy()) core->ipcSvrProxy()->disablePrivacyAndLock();
    };
}

GlobalKeyEventHandler::~GlobalKeyEventHandler() {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    const QStringList actions = bindings_.keys();
    for (const QString& action : actions) unregisterHotkey(action);
}

void GlobalKeyEventHandler::setBossKeyBinding(const QString& normalized_text) {
    applyHotkeyBinding(QStringLiteral("boss_key"), normalized_text);
}

void GlobalKeyEventHandler::setDisablePrivacyModeBinding(const QString& normalized_text) {
    applyHotkeyBinding(QStringLiteral("disable_privacy_mode"), normalized_text);
}

void GlobalKeyEventHandler::applyHotkeyBinding(const QString& action, const QString& text) {
    const QString normalized = normalizeShortcutText(text);
    const auto existing = bindings_.constFind(action);
    if (existing != bindings_.constEnd() && existing->normalizedText == normalized && existing->registered) return;
    unregisterHotkey(action);
    if (normalized.isEmpty()) return;
    int mask = 0;
    int key = 0;
    if (!parseHotkeyBinding(normalized, &mask, &key)) {
        ORVO_LOG_ERROR(kTag) << "hotkey_binding_parse result=failed action=" << action.toStdString();
        return;
    }
    registerHotkey(action, normalized, mask, key);
}

bool GlobalKeyEventHandler::handleKeyEvent(bool pressed, int virtualKey, bool) {
    if (const int bit = modifierBitOfKey(virtualKey)) {
        modifierState_ = pressed ? (modifierState_ | bit) : (modifierState_ & ~bit);
        return false;
    }
    if (!pressed) return false;
    const auto target = keyTable_.constFind(virtualKey);
    if (target == keyTable_.constEnd() || target->modifierMask != modifierState_) return false;
    if (target->action == QLatin1String("boss_key")) {
        triggerBossKey();
        return true;
    }
    if (target->action == QLatin1String("disable_privacy_mode")) {
        requestDisablePrivacyMode();
        return true;
    }
    return false;
}

bool GlobalKeyEventHandler::nativeEventFilter(const QByteArray&, void*, long*) { return false; }

void GlobalKeyEventHandler::requestDisablePrivacyMode() {
    if (disablePrivacyRequest_) disablePrivacyRequest_();
}

void GlobalKeyEventHandler::triggerBossKey() {
    if (!coalescingTimer_.isActive()) {
        pendingPresses_ = 0;
        toggle();
        coalescingTimer_.start();
        return;
    }
    ++pendingPresses_;
    ORVO_LOG_WARN(kTag) << "GlobalKeyEventHandler: BossKey coalesced, pending=" << pendingPresses_;
}

void GlobalKeyEventHandler::flushBossKeyCoalescing() {
    const int count = pendingPresses_;
    pendingPresses_ = 0;
    if (count % 2 == 0) return;
    ORVO_LOG_WARN(kTag) << "GlobalKeyEventHandler: BossKey coalesce flush, extra=" << count;
    toggle();
}

void GlobalKeyEventHandler::toggle() {
    if (toggling_) {
        ORVO_LOG_WARN(kTag) << "GlobalKeyEventHandler::toggle re-entry blocked, boss_key_windows_hidden_="
                            << (boss_key_windows_hidden_ ? 1 : 0);
        return;
    }
    toggling_ = true;
    if (boss_key_windows_hidden_) {
        restoreBossKeyWindows();
        if (volumeSaved_) {
            const float volume = savedVolume_ > kAudible ? savedVolume_ : 1.0f;
            common::savePlaybackVolume(volume);
            savedVolume_ = volume;
            volumeSaved_ = false;
        }
    } else {
        const float volume = common::loadPlaybackVolume();
        if (volume > kAudible) {
            savedVolume_ = volume;
            volumeSaved_ = true;
            common::applyPlaybackVolume(0.0f);
        } else {
            volumeSaved_ = false;
        }
        hideBossKeyWindows();
    }
    toggling_ = false;
}

void GlobalKeyEventHandler::hideBossKeyWindows() {
    rememberedActiveWindow_ = QApplication::activeWindow();
    QList<QPointer<QWidget>> candidates;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowFlags flags = widget->windowFlags();
        if (!(flags & Qt::Window) || (flags & Qt::WindowType_Mask) == Qt::Popup || !widget->isVisible()) continue;
        candidates.append(widget);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const QPointer<QWidget>& a, const QPointer<QWidget>& b) {
        return transientDepth(a) > transientDepth(b);
    });
    hiddenWindows_ = candidates;
    boss_key_windows_hidden_ = true;
    Q_EMIT bossKeyAboutToHide();
    for (const QPointer<QWidget>& window : hiddenWindows_)
        if (window) window->hide();
}

void GlobalKeyEventHandler::restoreBossKeyWindows() {
    QList<QPointer<QWidget>> windows;
    windows.swap(hiddenWindows_);
    // Windows before their dialogs; among equals the active one last, so
    // that a window manager which focuses what it maps last agrees with the
    // activation below.
    const QWidget* active = rememberedActiveWindow_;
    std::stable_sort(windows.begin(), windows.end(), [active](const QPointer<QWidget>& a, const QPointer<QWidget>& b) {
        const int da = transientDepth(a);
        const int db = transientDepth(b);
        if (da != db) return da < db;
        return a != active && b == active;
    });
    boss_key_windows_hidden_ = false;
    for (const QPointer<QWidget>& window : windows) {
        if (!window) continue;
        window->show();
        window->raise();
    }
    if (rememberedActiveWindow_ && rememberedActiveWindow_->isVisible()) {
        rememberedActiveWindow_->raise();
        rememberedActiveWindow_->activateWindow();
    }
    rememberedActiveWindow_.clear();
    Q_EMIT bossKeyShown();
}

bool GlobalKeyEventHandler::addHiddenWindow(QWidget* window) {
    if (!boss_key_windows_hidden_ || !window) return false;
    if (!hiddenWindows_.contains(window)) hiddenWindows_.append(window);
    window->hide();
    ORVO_LOG_INFO(kTag) << "boss_key_hidden_window result=added";
    return true;
}

void GlobalKeyEventHandler::replaceHiddenWindow(QWidget* oldWindow, QWidget* newWindow) {
    if (oldWindow == newWindow || !oldWindow || !newWindow || !boss_key_windows_hidden_) return;
    bool replaced = false;
    for (QPointer<QWidget>& window : hiddenWindows_) {
        if (window != oldWindow) continue;
        window = newWindow;
        replaced = true;
    }
    if (rememberedActiveWindow_ == oldWindow) {
        rememberedActiveWindow_ = newWindow;
        replaced = true;
    }
    ORVO_LOG_INFO(kTag) << "boss_key_restore_window result=" << (replaced ? "replaced" : "not_found");
}

}  // namespace client_ui::keyboard
