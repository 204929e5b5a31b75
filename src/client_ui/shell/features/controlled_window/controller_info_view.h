#pragma once

// The expanded controlled-session panel's content: the title with a running
// duration, how many devices control this machine, the controller's group
// caption, "Disconnect All Sessions", the collapse button and one row for
// the controller (platform icon, name as plain text, mode, duration and its
// own Disconnect). The blue header and the body behind it are painted by
// the animated window that holds the view.
//
// Threading: GUI thread only.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

class QTimer;

namespace client_core::controlled_session {
struct ControlledSessionInfo;
}
namespace ui_kit {
class SvgLabel;
class SvgPushButton;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::controlled_window {

using SessionInfo = std::shared_ptr<const client_core::controlled_session::ControlledSessionInfo>;

// " HH:mm:ss" of a duration in seconds; hours keep counting past a day.
QString durationClockText(int64_t seconds);

class ControllerItemWidget : public QWidget {
    Q_OBJECT

public:
    ControllerItemWidget(const SessionInfo& info, QWidget* parent);

    void setControllerInfo(const SessionInfo& info);
    // `text` is a clock text as durationClockText makes it.
    void setDurationText(const QString& text);

    QString controllerId() const { return controllerId_; }
    QString nameText() const;
    QString modeText() const;
    QString durationText() const;
    QString platformIcon() const { return platformIcon_; }
    ui_kit::TextPushButton* disconnectButton() const { return disconnect_; }

Q_SIGNALS:
    void disconnectRequested(const QString& controllerId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutModeLabel();

    QString controllerId_;
    QString platformIcon_;
    bool remoteAssistance_ = false;
    ui_kit::ThemedLabel* name_ = nullptr;
    ui_kit::SvgLabel* platform_ = nullptr;
    ui_kit::ThemedLabel* mode_ = nullptr;
    ui_kit::TextPushButton* disconnect_ = nullptr;
    ui_kit::ThemedLabel* time_ = nullptr;
};

class ControllerInfoView : public QWidget {
    Q_OBJECT

public:
    ControllerInfoView(const SessionInfo& info, QWidget* parent);
    ~ControllerInfoView() override;

    void setControllerInfo(const SessionInfo& info);
    // Counts the session's duration from zero again.
    void restartDurationTimer();
    // Shows " 00:00:00" and stops counting.
    void resetDuration();
    bool isCounting() const;

    QString timeText() const;
    QString groupText() const;
    ControllerItemWidget* itemWidget() const { return item_; }
    ui_kit::TextPushButton* disconnectAllButton() const { return disconnectAll_; }
    ui_kit::SvgPushButton* collapseButton() const { return collapse_; }

Q_SIGNALS:
    void sigCollapseWindow();
    // The user ends the incoming session (its controller's id; one session
    // at a time, so "all" is that one).
    void disconnectRequested(const QString& controllerId);

public Q_SLOTS:
    void onBtnDisconnectClicked();
    void onTimer();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int64_t elapsedSeconds_ = 0;
    QTimer* durationTimer_ = nullptr;
    ControllerItemWidget* item_ = nullptr;
    bool externalController_ = false;
    ui_kit::ThemedLabel* group_ = nullptr;
    ui_kit::SvgPushButton* collapse_ = nullptr;
    ui_kit::TextPushButton* disconnectAll_ = nullptr;
    ui_kit::ThemedLabel* title_ = nullptr;
    ui_kit::ThemedLabel* text_ = nullptr;
    ui_kit::ThemedLabel* time_ = nullptr;
};

}  // namespace client_ui::controlled_window
