#pragma once

// The detail row under the controller bar: group, platform icon and name of
// the first controller, a "Local" badge, the control mode, a running control
// duration and that controller's own "Disconnect". Names are shown as plain
// text. The duration is counted in 64 bits from the start time and shows
// hours past a day ("25:00:03").
//
// Threading: GUI thread only.

#include <QString>
#include <QWidget>

#include "client_core/homepage/device_detail/presenter/device_detail_view.h"
#include "client_ui/uikit/widgets/animation/animation_anchor_widget.h"

class QTimer;

namespace ui_kit {
class SingleLineOpticallyAlignedLabel;
class SvgLabel;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::device_data {

// " HH:mm:ss" of a duration, hours not wrapped at 24; negative counts as 0.
QString controlDurationText(int64_t seconds);

class ControllerInfoList : public ui_kit::AnimationAnchorWidget {
    Q_OBJECT

public:
    ControllerInfoList(const client_core::device_detail::DeviceDetailControllerSummary& info, QWidget* parent);
    ~ControllerInfoList() override;

    void setControllerInfo(const client_core::device_detail::DeviceDetailControllerSummary& info);
    void stopDurationTimer();

    QString shownName() const;
    QString durationText() const;
    QString modeText() const;
    QString groupText() const;
    bool localBadgeShown() const;
    ui_kit::TextPushButton* disconnectButton() const { return disconnect_; }

Q_SIGNALS:
    void disconnectRequested(QString controller_device_id);

public Q_SLOTS:
    void onBtnDisconnectClicked();
    void onTimer();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply(const client_core::device_detail::DeviceDetailControllerSummary& info);
    void setMode(const QString& text);
    void showDuration();

    ui_kit::ThemedLabel* group_ = nullptr;
    ui_kit::SvgLabel* platform_ = nullptr;
    ui_kit::SingleLineOpticallyAlignedLabel* name_ = nullptr;
    ui_kit::SingleLineOpticallyAlignedLabel* local_ = nullptr;
    ui_kit::SingleLineOpticallyAlignedLabel* mode_ = nullptr;
    ui_kit::SingleLineOpticallyAlignedLabel* duration_ = nullptr;
    ui_kit::TextPushButton* disconnect_ = nullptr;
    QTimer* timer_ = nullptr;
    QString controllerId_;
    bool external_ = false;
    int64_t startTime_ = -1;
    int64_t elapsed_ = 0;
};

}  // namespace client_ui::device_data
