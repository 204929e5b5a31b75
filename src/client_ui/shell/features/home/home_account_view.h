#pragma once

// The account popup under the title bar's account button: for a signed-in
// user the name and a log-out button (confirmed in the home window's
// message box), for a guest an invitation and a log-in button. It is the account presenter's
// view and owns it; the presenter decides which form to show.
//
// Threading: GUI thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <memory>

#include "client_core/homepage/account/presenter/account_presenter.h"

class QLabel;
class QPushButton;
class QWidget;

namespace client_ui::home {

class HomeAccountView : public QObject, public client_core::account::IAccountView {
    Q_OBJECT

public:
    explicit HomeAccountView(QWidget* hostWindow);
    ~HomeAccountView() override;

    // Keeps the first presenter only.
    void setPresenter(std::unique_ptr<client_core::account::AccountPresenter> presenter);
    QWidget* popup() const { return popup_; }
    QString shownName() const;
    bool isUserForm() const { return userMode_; }

    // IAccountView
    void showGuestAccount() override;
    void showUserAccount() override;
    void showUserInfo(const client_core::account::AccountViewModel& model) override;
    void closeAccountPopup() override;
    void showLogoutConfirmation() override;
    void requestLoginWindow() override;

Q_SIGNALS:
    void collapsed();
    void loginRequested();
    void logoutConfirmed();

public Q_SLOTS:
    void onUserInfoClicked(const QRect& globalRect);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(bool userMode);

    std::unique_ptr<client_core::account::AccountPresenter> presenter_;
    QPointer<QWidget> hostWindow_;
    QPointer<QWidget> popup_;
    QPointer<QLabel> name_;
    QPointer<QPushButton> action_;
    QRect anchor_;
    bool userMode_ = false;
};

}  // namespace client_ui::home
