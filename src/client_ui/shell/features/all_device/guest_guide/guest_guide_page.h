#pragma once

// The welcome box for a user who has not signed in: two cards, "Control
// your own PC" and "Remote Assistance", that switch the home window to that
// page and close the box, and "Skip and explore", which only closes it.
//
// Threading: GUI thread only.

#include <QPixmap>
#include <QWidget>

#include "client_ui/uikit/widgets/windows/message_content_widget.h"

namespace ui_kit {
class SvgLabel;
class ThemedLabel;
class TextPushButton;
class SvgPushButton;
}  // namespace ui_kit

namespace client_ui::all_device {

class GuestGuideItemWidget : public QWidget {
    Q_OBJECT

public:
    enum PageType : int { kOwnDevicePage = 1, kRemoteAssistPage = 3 };

    explicit GuestGuideItemWidget(QWidget* parent = nullptr);

    void setPageType(int pageType);
    int pageType() const { return pageType_; }
    int mouseState() const { return state_; }
    QString title() const;

Q_SIGNALS:
    void sigItemClicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::SvgLabel* icon_ = nullptr;
    ui_kit::ThemedLabel* title_ = nullptr;
    ui_kit::ThemedLabel* content_ = nullptr;
    int pageType_ = 0;
    int state_ = 0;
    QPixmap backgrounds_[3];
};

class GuestGuidePage : public ui_kit::MessageContentWidget {
    Q_OBJECT

public:
    explicit GuestGuidePage(QWidget* parent = nullptr);

    QRect dragArea() const override;
    QPoint centeredPositionIn(int width, int height) const override;

    GuestGuideItemWidget* ownDeviceItem() const { return ownDevice_; }
    GuestGuideItemWidget* remoteAssistItem() const { return remoteAssist_; }
    ui_kit::TextPushButton* cancelButton() const { return cancel_; }
    ui_kit::SvgPushButton* closeButton() const { return close_; }

Q_SIGNALS:
    void sigWindowMoved();

public Q_SLOTS:
    void onCancelBtnClicked();
    void onChangeBtnClicked();

protected:
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    GuestGuideItemWidget* ownDevice_ = nullptr;
    GuestGuideItemWidget* remoteAssist_ = nullptr;
    ui_kit::TextPushButton* cancel_ = nullptr;
    ui_kit::SvgPushButton* close_ = nullptr;
};

// Paints the guides' white card with its soft shadow over `widget`.
void paintGuideCard(QWidget* widget, const QRect& card);

}  // namespace client_ui::all_device
