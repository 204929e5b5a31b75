#pragma once

// The home window's help menu: the drop-down under the title bar's help
// button (client lock, help and feedback, online support, how to add a
// device, about, check for updates), and the view of the help-menu
// presenter, which decides what each entry does; this only shows it.
//
// Threading: GUI thread only. The menu runs modally inside showHelpMenu.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>

#include "client_core/homepage/help_menu/help_menu_presenter.h"

namespace client_ui::home {

class HomePageContent;

class HelpMenuView : public QObject, public client_core::help_menu::IHelpMenuView {
    Q_OBJECT

public:
    HelpMenuView(HomePageContent* content, QObject* parent);
    ~HelpMenuView() override;

    // Takes the presenter only when none is set yet.
    void setPresenter(std::unique_ptr<client_core::help_menu::HelpMenuPresenter>& presenter);
    void clearPresenter();
    client_core::help_menu::HelpMenuPresenter* presenter() const { return presenter_.get(); }

    void showHelpMenu(const QRect& anchor, double scale);
    // Where a menu of `menuWidth` opens under the button at `anchor`.
    static QPoint menuPosition(const QRect& anchor, int menuWidth);
    void requestSafeLock();
    // `bringClientForward`, when set, shows the client's window: the tray
    // asks a signed-in client for feedback with the home window left hidden,
    // since the page opens on its own, and a refused page can only be told
    // on a window that shows.
    void requestFeedback(std::function<void()> bringClientForward = {});
    // `answerWindow`: the window the user looks at in place of the home
    // window (the tray's check of a signed-out client); the answer shows
    // there while the home window stays out of sight.
    void requestUpdateCheck(QWidget* answerWindow = nullptr);
    void resetUpdateNotice();

    // The menu's entries, called by name with their parameters.
    Q_INVOKABLE void userSafeLock(int int_param, const QString& str_param);
    Q_INVOKABLE void userFeedback(int int_param, const QString& str_param);
    Q_INVOKABLE void customerService(int int_param, const QString& str_param);
    Q_INVOKABLE void howToAddDevice(int int_param, const QString& str_param);
    Q_INVOKABLE void about(int int_param, const QString& str_param);
    Q_INVOKABLE void checkUpdate(int int_param, const QString& str_param);

    // IHelpMenuView
    void showLoginRequired(client_core::help_menu::HelpMenuActionId action) override;
    void showEnableClientLockPrompt() override;
    void showSetSafeLockPinWindow() override;
    void lockClient() override;
    void openFeedbackPage(const std::string& token, const client_core::feedback::FeedbackContext& context) override;
    void openCustomerService() override;
    void showAddDeviceGuide() override;
    void showAbout() override;
    void showNoUpdateFound() override;
    void showManualUpdateConfirm(const client_core::help_menu::ManualUpdateConfirm& confirm) override;
    void notifyManualUpdateFound(const std::string& version) override;
    bool isUpgradeRunning() override;

Q_SIGNALS:
    void manualUpdateFound(const QString& version);

private:
    QWidget* answerWindowInPlaceOfHome() const;

    std::unique_ptr<client_core::help_menu::HelpMenuPresenter> presenter_;
    QPointer<HomePageContent> content_;
    QPointer<QWidget> answerWindow_;
    std::function<void()> bringClientForward_;
};

}  // namespace client_ui::home
