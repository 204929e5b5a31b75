#pragma once

// The delay-reason notice over the picture: an icon and a tips card that
// name why the picture lags (the network, or one machine's performance),
// suggest a remedy, and offer "Don't Show Again" with a confirm button. The
// content window creates it, places it, closes it after its time-out and
// keeps the user's answer.
//
// GUI thread only.

#include <QPixmap>
#include <QWidget>

namespace ui_kit {
class HtmlLabel;
class SvgLabel;
class SvgPushButton;
class ThemedLabel;
class ThemedPushButton;
}  // namespace ui_kit

namespace client_ui::video_ui {

class DelayReasonTips : public QWidget {
    Q_OBJECT
public:
    explicit DelayReasonTips(QWidget* parent = nullptr);

    void setContentText(const QString& text);
    QString contentText() const;
    bool checked() const { return checked_; }

    ui_kit::ThemedLabel* tipsLabel() const { return tipsLabel_; }
    ui_kit::SvgPushButton* checkBox() const { return checkAll_; }
    ui_kit::ThemedPushButton* okButton() const { return okBtn_; }

Q_SIGNALS:
    void sendCloseTips(bool doNotShowAgain);

public Q_SLOTS:
    void onCheckAllClicked();
    void onOkBtnClicked();
    QPixmap createBackgroundPixmap() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::ThemedPushButton* okBtn_;
    ui_kit::ThemedLabel* tipsLabel_;
    ui_kit::SvgPushButton* checkAll_;
    ui_kit::HtmlLabel* contentLabel_;
    QString contentText_;
    bool checked_ = false;
};

class DelayReasonWindow : public QWidget {
    Q_OBJECT
public:
    explicit DelayReasonWindow(QWidget* parent = nullptr);

    // Reasons 1 to 3 are the network's, 4 to 9 a machine's; any other value
    // empties the sentence and keeps the icon.
    void setDelayReason(int reason);
    int delayReason() const { return reason_; }
    QString iconName() const { return iconName_; }
    DelayReasonTips* tips() const { return tips_; }

Q_SIGNALS:
    void sendNoShowDelayReason(bool doNotShowAgain);

public Q_SLOTS:
    void onCloseTips(bool doNotShowAgain);

private:
    ui_kit::SvgLabel* iconBall_;
    DelayReasonTips* tips_;
    QString iconName_;
    int reason_ = 0;
};

}  // namespace client_ui::video_ui
