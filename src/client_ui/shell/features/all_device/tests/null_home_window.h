#pragma once

// A home window that does nothing: tests derive from it and override only
// what they record. TestHomeWindow is the one that shows a window.

#include <string>

#include "client_ui/shell/features/all_device/main_window_delegate.h"

namespace client_ui::home::testing {

class NullHomeWindow : public IMainWindowDelegate {
public:
    void showToast(const QString&, int) override {}
    bool navigateTo(const client_core::navigation::HomeNavigationRequest&) override { return false; }
    QWidget* pageView() const override { return nullptr; }
    QWidget* currentContentPage() const override { return nullptr; }
    void setCurrentContentPage(QWidget*) override {}
    bool hasActiveControlSession(const std::string&) const override { return false; }
    void refreshDeviceList() override {}
    void startDesktopControl(const std::string&) override {}
    void logout(bool) override {}
};

}  // namespace client_ui::home::testing
