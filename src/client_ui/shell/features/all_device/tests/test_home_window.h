#pragma once

// A stand-in for the home window in page tests: a shown window of the home
// window's size that hosts the pages' message windows one at a time (as a
// veil over it, as the home window does) and records what the pages ask of
// it. Register it with client_ui::home::setMainWindowDelegate.

#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "client_core/homepage/homeframe/model/home_frame_requests.h"
#include "client_core/homepage/navigation/home_navigation.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"

namespace client_ui::home::testing {

class TestHomeWindow : public IMainWindowDelegate {
public:
    TestHomeWindow() {
        window.resize(920, 680);
        window.show();
    }
    ~TestHomeWindow() override { closeMessageWindow(); }

    void showToast(const QString& text, int) override { toasts.push_back(text); }
    bool navigateTo(const client_core::navigation::HomeNavigationRequest& request) override {
        navigations.push_back(request);
        return false;
    }
    QWidget* pageView() const override { return const_cast<QWidget*>(&window); }
    QWidget* currentContentPage() const override { return nullptr; }
    void setCurrentContentPage(QWidget*) override {}
    bool hasActiveControlSession(const std::string&) const override { return false; }
    void refreshDeviceList() override { ++deviceListRefreshes; }
    void startDesktopControl(const std::string& id) override { desktopControls.push_back(id); }
    void logout(bool) override {}
    void openTerminalWindow(const std::string& id, int platform) override {
        terminals.push_back(id + ":" + std::to_string(platform));
    }
    void startHomeControlSession(const client_core::homeframe::HomeFrameDeviceControlRequest& request) override {
        homeControls.push_back(request);
    }
    void openPortMappingWindow(const std::string& id, bool, const std::string& source) override {
        portMappings.push_back(id + ":" + source);
    }
    ui_kit::GlobalMessageFrame* showMessageWindow(ui_kit::MessageContentWidget* widget, bool, bool, int type,
                                                  bool) override {
        closeMessageWindow();
        messageTypes.push_back(type);
        auto* frame = new ui_kit::GlobalMessageFrame(false, false, window.size(), &window);
        frame->move(0, 0);
        frame->setContentWidget(widget, true, false);
        message = frame;
        return frame;
    }
    void closeMessageWindow() override {
        if (message) message->closeFrame();
    }
    void requestFeedback() override { ++feedbackRequests; }

    QWidget window;
    QPointer<ui_kit::GlobalMessageFrame> message;
    std::vector<QString> toasts;
    std::vector<client_core::navigation::HomeNavigationRequest> navigations;
    std::vector<int> messageTypes;
    int deviceListRefreshes = 0;
    int feedbackRequests = 0;
    std::vector<std::string> portMappings;
    std::vector<std::string> terminals;
    std::vector<std::string> desktopControls;
    std::vector<client_core::homeframe::HomeFrameDeviceControlRequest> homeControls;
};

}  // namespace client_ui::home::testing
