#pragma once

// The painted sign-in button of the one-click pages: an optional logo and
// the text on a rounded background, or, while loading, a turning icon in
// place of the text. GUI thread only.

#include <QColor>
#include <QPushButton>
#include <QSize>

class QTimer;

namespace client_ui::login {

struct LoginSubmitButtonStyle {
    QSize size;
    QString enabledIcon;   // shown while loading, button enabled
    QString disabledIcon;  // shown while loading, button disabled
    QColor normalColor;
    QColor hoverColor;
    QColor pressedColor;
    QColor disabledColor;  // wins over the other three
    QString text;
    QString logo;  // drawn before the text; empty for none
};

class LoginSubmitButton : public QPushButton {
    Q_OBJECT
public:
    LoginSubmitButton(const LoginSubmitButtonStyle& style, QWidget* parent = nullptr);

    void setButtonEnabled(bool enabled);
    void startLoading();
    void stopLoading();
    bool isLoading() const;
    int angle() const { return angle_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor backgroundColor() const;
    void paintText(QPainter& painter);

    LoginSubmitButtonStyle style_;
    QColor disabledTextColor_;
    QTimer* rotation_ = nullptr;
    int angle_ = 0;
    int state_ = 0;  // 0 normal, 1 hover, 2 pressed
};

}  // namespace client_ui::login
