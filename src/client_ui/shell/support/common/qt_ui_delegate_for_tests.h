#pragma once

// For tests that run the client core beside widgets: its tasks for the GUI
// thread go to the Qt event loop of the test's application object.

#include <QCoreApplication>
#include <QTimer>

#include "client_core/main/ui_delegate.h"

namespace client_ui::common::testing {

class QtUiDelegate : public client_core::IUiDelegate {
public:
    void postUiTask(shared::misc::EventFunction task, uint32_t delayMs) override {
        QTimer::singleShot(static_cast<int>(delayMs), QCoreApplication::instance(), std::move(task));
    }
    std::string uiText(int) override { return {}; }
    int screenCount() override { return 1; }
    std::string systemTimeZoneId() override { return "UTC"; }
    void showAutoSaveProgress(std::shared_ptr<client_core::clipboard::AutoSaveProgress>) override {}
};

}  // namespace client_ui::common::testing
