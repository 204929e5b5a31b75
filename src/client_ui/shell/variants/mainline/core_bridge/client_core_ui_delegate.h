#pragma once

// How the client core reaches the user interface: posts work to the GUI
// thread, reads the UI texts it shows by number, counts the screens and
// reads the system time zone.
//
// Threading: postUiTask, uiText, screenCount, systemTimeZoneId and
// showAutoSaveProgress may be called from any thread. The texts are a copy
// taken once the interface language is chosen (captureUiTexts, on the GUI
// thread), so runner threads read them without touching the text table;
// before that only the GUI thread gets texts.

#include <string>

#include "client_core/main/ui_delegate.h"

namespace client_ui::core_bridge {

class ClientCoreUiDelegate : public client_core::IUiDelegate {
public:
    void postUiTask(shared::misc::EventFunction task, uint32_t delayMs) override;
    std::string uiText(int kind) override;
    int screenCount() override;
    std::string systemTimeZoneId() override;
    void showAutoSaveProgress(std::shared_ptr<client_core::clipboard::AutoSaveProgress> progress) override;

    // Copies the core's rows of the text table; run after the language step.
    static void captureUiTexts();
};

}  // namespace client_ui::core_bridge
