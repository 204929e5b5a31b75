#include "client_ui/shell/variants/mainline/core_bridge/client_core_ui_delegate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <array>
#include <atomic>

#include "client_core/clipboard/ui/auto_save_progress_window.h"
#include "client_ui/shell/variants/mainline/ui_text_rows.h"

namespace client_ui::core_bridge {
namespace {

// Written once on the GUI thread before `captured` is set; read-only after.
std::array<std::string, client_core::kUiTextKindCount> capturedTexts;
std::atomic<bool> captured{false};

bool onGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

void ClientCoreUiDelegate::captureUiTexts() {
    if (captured.load(std::memory_order_acquire)) return;
    for (int kind = 0; kind < client_core::kUiTextKindCount; ++kind) {
        capturedTexts[kind] = mainline::ui_text::coreText(kind).toStdString();
    }
    captured.store(true, std::memory_order_release);
}

void ClientCoreUiDelegate::postUiTask(shared::misc::EventFunction task, uint32_t delayMs) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !task) return;
    if (delayMs == 0) {
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
        return;
    }
    // A timer must start on a thread with an event loop: the GUI thread
    // starts it.
    QMetaObject::invokeMethod(
        app, [app, delayMs, task = std::move(task)]() mutable { QTimer::singleShot(delayMs, app, std::move(task)); },
        Qt::QueuedConnection);
}

std::string ClientCoreUiDelegate::uiText(int kind) {
    if (kind < 0 || kind >= client_core::kUiTextKindCount) return {};
    if (captured.load(std::memory_order_acquire)) return capturedTexts[kind];
    if (!onGuiThread()) return {};
    return mainline::ui_text::coreText(kind).toStdString();
}

int ClientCoreUiDelegate::screenCount() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
    return QGuiApplication::screens().size();
}

std::string ClientCoreUiDelegate::systemTimeZoneId() { return QTimeZone::systemTimeZoneId().toStdString(); }

void ClientCoreUiDelegate::showAutoSaveProgress(std::shared_ptr<client_core::clipboard::AutoSaveProgress> progress) {
    QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || !progress) return;
    QMetaObject::invokeMethod(
        app,
        [progress = std::move(progress)] {
            // Closed by the user before it could open, or already done.
            if (progress->cancelRequested() || progress->snapshot().finished) return;
            auto* window = new clipboard::AutoSaveProgressWindow(progress);
            window->show();
            window->raise();
            window->activateWindow();
        },
        Qt::QueuedConnection);
}

}  // namespace client_ui::core_bridge
