#pragma once

// The button strip of a notification card: none, one wide button, or two
// buttons, the second optionally counting seconds down and answering as if
// clicked when the count runs out. GUI thread only.

#include <QString>
#include <QStringList>
#include <QWidget>

class QTimer;

namespace ui_kit {
class TextPushButton;
}

namespace client_ui::notify_center {

class NotifyBottomWidget : public QWidget {
    Q_OBJECT
public:
    explicit NotifyBottomWidget(QWidget* parent);
    ~NotifyBottomWidget() override;

    // Call once. With a count-down, the second text's "%1" shows the seconds
    // left.
    void setup(const QStringList& buttonTexts, bool countdownEnabled, int seconds);
    void stopCountdown();

    ui_kit::TextPushButton* firstButton() const { return first_; }
    ui_kit::TextPushButton* secondButton() const { return second_; }

public Q_SLOTS:
    void onCancelBtnClicked();
    void onTimerTimeOut();

Q_SIGNALS:
    void sigOkBtnClicked();
    // The second button was clicked or the count-down ran out.
    void sigCancelBtnClicked();

private:
    ui_kit::TextPushButton* makeButton(const QString& text, const QRect& geometry);

    ui_kit::TextPushButton* first_ = nullptr;
    ui_kit::TextPushButton* second_ = nullptr;
    QString countdownTemplate_;
    QTimer* timer_ = nullptr;
    int countdown_ = 59;
};

}  // namespace client_ui::notify_center
