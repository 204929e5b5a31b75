#pragma once

// "Add your device": how to add another device to the account, on a phone
// (scan the code, sign in with the same number) or on another computer
// (visit the website, install, sign in). Two tabs switch the pages with a
// sliding highlight and a cross-fade. The guide owns its presenter.
//
// Threading: GUI thread only.

#include <QPixmap>
#include <QWidget>
#include <memory>

#include "client_core/homepage/all_device/presenter/user_help_guide_presenter.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"

class QAbstractAnimation;
class QGraphicsOpacityEffect;

namespace ui_kit {
class ThemedLabel;
class TransparentTextButton;
}  // namespace ui_kit

namespace client_ui::all_device {

using UserHelpInfo = client_core::all_device::user_help::UserHelpGuideInfo;

class MobileUserHelp : public QWidget {
    Q_OBJECT

public:
    explicit MobileUserHelp(QWidget* parent = nullptr);
    void setUserHelp(const UserHelpInfo& info);
    QString loginLine() const;
    QGraphicsOpacityEffect* opacity() const { return opacity_; }

private:
    ui_kit::ThemedLabel* login_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
};

class PCUserHelp : public QWidget {
    Q_OBJECT

public:
    explicit PCUserHelp(QWidget* parent = nullptr);
    void setUserHelp(const UserHelpInfo& info);
    QString loginLine() const;
    ui_kit::TransparentTextButton* homepageButton() const { return homepage_; }
    QGraphicsOpacityEffect* opacity() const { return opacity_; }

Q_SIGNALS:
    void sigHomepageClicked();

private:
    void fitLongTexts();

    ui_kit::ThemedLabel* login_ = nullptr;
    ui_kit::ThemedLabel* intro_ = nullptr;
    ui_kit::TransparentTextButton* homepage_ = nullptr;
    ui_kit::ThemedLabel* download_ = nullptr;
    QWidget* secondStep_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
};

class UserHelpTitleWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double positionRatio READ positionRatio WRITE setPositionRatio)

public:
    explicit UserHelpTitleWidget(QWidget* parent = nullptr);

    double positionRatio() const { return positionRatio_; }
    void setPositionRatio(double ratio);
    int currentIndex() const { return index_; }
    bool isSwitching() const { return switching_; }
    void finishSwitch() { switching_ = false; }
    bool isCursorOnOtherTab(const QPoint& local) const;
    // Each tab is 260 pixels wide unless its title needs more (English).
    int tabWidth(int index) const { return tabWidths_[index]; }

Q_SIGNALS:
    void sigChangePage(int index);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int mouseState_ = 0;
    double positionRatio_ = 0.0;
    int index_ = 0;
    bool switching_ = false;
    int tabWidths_[2] = {0, 0};
    QPixmap check_;
};

class UserHelpGuide : public ui_kit::MessageContentWidget,
                      public client_core::all_device::user_help::IUserHelpGuideView {
    Q_OBJECT

public:
    // `homepageUrl` empty: the product's web site.
    explicit UserHelpGuide(std::string loginName = {});

    QRect dragArea() const override;
    QPoint centeredPositionIn(int width, int height) const override;

    void showLoginHint(const UserHelpInfo& info) override;
    void openHomepage(const std::string& url) override;

    MobileUserHelp* mobilePage() const { return mobile_; }
    PCUserHelp* pcPage() const { return pc_; }
    UserHelpTitleWidget* tabBar() const { return tabs_; }

Q_SIGNALS:
    void sigWindowMoved();

public Q_SLOTS:
    void onSwitchPage(int index);
    void onAnimationChanged(QAbstractAnimation* current);
    void onAnimationFinished();
    void onHomepageClicked();

protected:
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    MobileUserHelp* mobile_ = nullptr;
    PCUserHelp* pc_ = nullptr;
    UserHelpTitleWidget* tabs_ = nullptr;
    std::unique_ptr<client_core::all_device::user_help::UserHelpGuidePresenter> presenter_;
    int targetIndex_ = 0;
};

}  // namespace client_ui::all_device
