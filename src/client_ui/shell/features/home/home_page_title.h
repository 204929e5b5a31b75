#pragma once

// The 48-pixel title strip of the home window: the logo (a drag area), and
// on the right the upgrade button (only while an upgrade is offered), the
// message-center button with its unread badge, the account and help
// buttons and the minimise and close buttons. It is the title-bar
// presenter's view and owns it; clicks become presenter questions whose
// answers leave as Qt signals.
//
// Threading: GUI thread only.

#include <QRect>
#include <QWidget>
#include <memory>

#include "client_core/homepage/title_bar/home_title_bar_presenter.h"

namespace ui_kit {
class BrandLogo;
class SvgLabel;
class SvgPushButton;
}  // namespace ui_kit

namespace client_ui::home {

class NumberLabel : public QWidget {
    Q_OBJECT

public:
    explicit NumberLabel(QWidget* parent = nullptr);
    // Below 1 hides the badge and keeps what it showed; above 99 shows "99+".
    void setCount(int count);
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int count_ = 0;
    QString text_;
};

class HomePageTitle : public QWidget, public client_core::title_bar::IHomePageTitleView {
    Q_OBJECT

public:
    explicit HomePageTitle(QWidget* parent = nullptr);
    ~HomePageTitle() override;

    void setPresenter(std::unique_ptr<client_core::title_bar::HomeTitleBarPresenter> presenter);
    QWidget* logoWidget() const;
    ui_kit::SvgPushButton* accountButton() const { return account_; }
    ui_kit::SvgPushButton* upgradeButton() const { return upgrade_; }
    NumberLabel* unreadBadge() const { return badge_; }

    // IHomePageTitleView
    void setUnreadMessageCount(int count) override;
    void setUpgradeButton(client_core::title_bar::HomeUpgradeButtonState state) override;

Q_SIGNALS:
    void sendUserInfoClicked(const QRect& globalRect);
    void helpMenuRequested(const QRect& globalRect);
    void sendUpgradeAppClicked(const QString& clickSource, const QString& toVersion);
    void sendManualUpdateClicked(const QString& toVersion);
    void messageCenterOpenRequested();
    void minimizeRequested();
    void closeRequested();

public Q_SLOTS:
    void onUpgradeReady(const QString& version);
    void onManualUpdateFound(const QString& version);
    void hideUpgradeButton();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onUpgradeClicked();
    void onAccountClicked();
    void openMessageCenter();
    void onHelpClicked();
    QRect globalRectOf(QWidget* widget) const;

    std::unique_ptr<client_core::title_bar::HomeTitleBarPresenter> presenter_;
    ui_kit::BrandLogo* logo_ = nullptr;
    ui_kit::SvgPushButton* upgrade_ = nullptr;
    ui_kit::SvgPushButton* messageCenter_ = nullptr;
    ui_kit::SvgPushButton* account_ = nullptr;
    ui_kit::SvgPushButton* help_ = nullptr;
    ui_kit::SvgPushButton* minimize_ = nullptr;
    ui_kit::SvgPushButton* close_ = nullptr;
    NumberLabel* badge_ = nullptr;
};

}  // namespace client_ui::home
