#pragma once

// The kit's transient notice on a BackgroundFrame card: an optional icon by
// kind, one line of text (wrapping under a maximum width), and for kWithBtn
// an action button and a close button. It hides itself after a number of
// seconds (closing only hides it: its owner deletes it) and can follow its
// parent window's moves. GUI thread only.

#include "client_ui/uikit/controls/background_frame.h"
#include "client_ui/uikit/controls/toast_type.h"

#include <QPoint>

class QTimer;

namespace ui_kit {

class SvgLabel;
class SvgPushButton;
class ThemedLabel;
class ThemedPushButton;

class ToastWidget : public BackgroundFrame {
    Q_OBJECT
    Q_PROPERTY(ui_kit::ToastType toastType READ toastType WRITE setToastType)
public:
    // An offset coordinate of -1 centres the toast on its parent in that
    // direction.
    ToastWidget(ToastType kind, const QString& text, const QString& buttonText, const QPoint& offset, bool toolWindow,
                QWidget* parent);
    ~ToastWidget() override;

    // Shows and hides after `seconds` (3 when 0 or less); a new show
    // restarts the full time.
    void showToast(int seconds);
    void showToast(int seconds, bool raise);
    void closeToast();
    ToastType toastType() const { return kind_; }
    void setToastType(ToastType kind);
    void setMaxWidth(int width);
    bool isWithButton() const { return kind_ == ToastType::kWithBtn; }
    bool hasIcon() const;
    QString iconName() const;
    static int measureTextWidth(const QString& text, int pixelSize, int weight);

    const QPoint& offset() const { return offset_; }
    SvgLabel* iconLabel() const { return icon_; }
    ThemedLabel* textLabel() const { return text_; }
    ThemedPushButton* actionButton() const { return action_; }
    SvgPushButton* closeButton() const { return close_; }
    QTimer* hideTimer() const { return hideTimer_; }

    // Seconds are multiplied by this (tests shorten it).
    static void setMillisecondsPerSecondForTesting(int ms);

Q_SIGNALS:
    void sendBtnClicked();

public Q_SLOTS:
    void toastTimeout();
    void onParentMoved();

private:
    void updateButtons();
    void relayout();
    void moveToOffset();
    void startHideTimer(int seconds);
    void onAction();

    QTimer* hideTimer_ = nullptr;
    QWidget* parent_;
    bool toolWindow_;
    QPoint offset_;
    ToastType kind_;
    QString text_string_;
    QString buttonText_;
    SvgLabel* icon_ = nullptr;
    ThemedLabel* text_ = nullptr;
    ThemedPushButton* action_ = nullptr;
    SvgPushButton* close_ = nullptr;
    int maxTextWidth_ = 0;
};

}  // namespace ui_kit
