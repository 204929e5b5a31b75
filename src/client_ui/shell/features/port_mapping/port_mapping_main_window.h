#pragma once

// The controller's port-mapping window for one remote device: a title bar,
// a status bar with the connection state and a retry action, and the rule
// list. It builds and owns the port-mapping presenter, hands it every user
// action and carries out what the presenter asks of the view; every dialog
// (rule editor, confirm and error boxes) is shown in one dimming overlay.
// HomePortMappingWindowManager keeps at most one window per device.
//
// Ownership: windows delete themselves on close; the manager is the home
// window's. Threading: GUI thread only.

// The client core's records come first (see port_mapping_rule_model.h).
#include "client_core/port_mapping/presenter/port_mapping_view.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "client_ui/uikit/widgets/windows/basic_main_window.h"

namespace port_mapping {
class PortMappingPresenter;
}
namespace ui_kit {
class CommonContentBox;
class SpinIconWidget;
class SvgLabel;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::port_mapping {

class PortMappingContentWidget;
class PortMappingRuleEditor;

class PortMappingTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit PortMappingTitleBar(QWidget* parent = nullptr);
Q_SIGNALS:
    void minimizeClicked();
    void closeClicked();
};

class PortMappingStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit PortMappingStatusBar(QWidget* parent = nullptr);
    void setTitle(const QString& text);
    void setStatus(int status);
    int status() const { return status_; }
    bool isSpinnerShown() const;
    QString statusText() const;
    // The picture beside the text, empty when none shows.
    QString statusIcon() const;
    bool isRetryShown() const;

Q_SIGNALS:
    void retryClicked();

private:
    void apply(int status, int previous);

    int status_ = 0;
    int fixedTextWidth_ = 0;
    ui_kit::ThemedLabel* title_;
    ui_kit::SvgLabel* icon_;
    ui_kit::ThemedLabel* text_;
    QWidget* slot_;
    QWidget* loading_;
    ui_kit::SpinIconWidget* spinner_;
    ui_kit::TextPushButton* retry_;
};

class PortMappingOverlayFrame : public QWidget {
    Q_OBJECT
public:
    explicit PortMappingOverlayFrame(QWidget* parent);
    void showContent(QWidget* dialog);

Q_SIGNALS:
    void sigClosed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToParent();
    ui_kit::CommonContentBox* box_ = nullptr;
};

class PortMappingMainWindow : public ui_kit::BasicMainWindow, public ::port_mapping::IPortMappingView {
    Q_OBJECT
public:
    PortMappingMainWindow(const std::string& deviceId, bool takeOver, const std::string& source, int refreshRate,
                          QWidget* parent = nullptr);
    ~PortMappingMainWindow() override;

    void forceClose();
    void reopen(const std::string& source);
    bool hasBlockingOverlay() const;
    PortMappingOverlayFrame* overlay() const { return overlay_; }
    PortMappingRuleEditor* ruleEditor() const { return editor_; }
    PortMappingStatusBar* statusBar() const { return statusBar_; }
    PortMappingContentWidget* content() const { return content_; }

    // ::port_mapping::IPortMappingView
    void render(const ::port_mapping::PortMappingViewState& state) override;
    void openRuleEditor(const std::optional<::port_mapping::PortMappingRuleDraft>& draft) override;
    void showRuleValidation(const ::port_mapping::PortMappingRuleValidation& validation) override;
    void closeRuleEditor() override;
    void showOperationFailed() override;
    void showRuleLimitReached(std::int32_t maximum) override;
    void confirmDeleteRule(std::uint64_t ruleId, const std::string& ruleName) override;
    void confirmTakeOver(bool secondScreen) override;
    void confirmDisablePortForwarding() override;
    void showConnectionLost() override;
    void closeWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void dismissOverlay();
    void showOverlay(QWidget* dialog);
    void forgetEditor(bool tellPresenter);
    void showConfirm(const QString& title, const QString& content, const QString& confirmText,
                     std::function<void()> confirmed, bool closeOnConfirm);

    std::unique_ptr<::port_mapping::PortMappingPresenter> presenter_;
    QPointer<PortMappingRuleEditor> editor_;
    PortMappingStatusBar* statusBar_;
    PortMappingContentWidget* content_;
    QPointer<PortMappingOverlayFrame> overlay_;
    bool forcedClose_ = false;
};

class HomePortMappingWindowManager : public QObject {
    Q_OBJECT
public:
    explicit HomePortMappingWindowManager(std::function<int()> refreshRateProvider = {});
    ~HomePortMappingWindowManager() override;

    void openWindow(const std::string& deviceId, bool takeOver, const std::string& source);
    void closeAllWindows();
    PortMappingMainWindow* window(const std::string& deviceId) const;

private:
    struct WindowEntry {
        QPointer<PortMappingMainWindow> window;
        PortMappingMainWindow* identity = nullptr;
        QMetaObject::Connection destroyed;
    };
    void onWindowDestroyed(const std::string& deviceId, PortMappingMainWindow* identity, QObject* object);
    static void presentWindow(PortMappingMainWindow* window, const std::string& source);

    std::function<int()> refreshRateProvider_;
    std::unordered_map<std::string, WindowEntry> registry_;
    bool shuttingDown_ = false;
};

}  // namespace client_ui::port_mapping
