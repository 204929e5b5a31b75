#pragma once

// The client core's way to the GUI thread in window tests: tasks are queued
// to the application's event loop, as the shell's delegate does, from
// whichever thread posts them.

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include "client_core/main/ui_delegate.h"

namespace orvo_test {

class QtUiDelegate : public client_core::IUiDelegate {
public:
    void postUiTask(shared::misc::EventFunction task, uint32_t delayMs) override {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [task = std::move(task), delayMs] {
                if (delayMs == 0) {
                    task();
                } else {
                    QTimer::singleShot(static_cast<int>(delayMs), QCoreApplication::instance(), task);
                }
            },
            Qt::QueuedConnection);
    }
    std::string uiText(int) override { return {}; }
    int screenCount() override { return 1; }
    std::string systemTimeZoneId() override { return "UTC"; }
    void showAutoSaveProgress(std::shared_ptr<client_core::clipboard::AutoSaveProgress>) override {}
};

}  // namespace orvo_test
