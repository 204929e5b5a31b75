#pragma once

// Small widgets of the terminal window, all passive (GUI thread only):
// the state page shown while the window waits (a spinner and one line) or
// cannot list sessions (icon, title, body, one action button), and the
// window's 48-px title bar with minimise and close.

#include <QSize>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace ui_kit {
class SpinIconWidget;
class SvgLabel;
class SvgPushButton;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::terminal {

class TerminalStatePage : public QWidget {
    Q_OBJECT
public:
    explicit TerminalStatePage(QWidget* parent = nullptr);
    void showLoading(const QString& text);
    void showState(const QString& title, const QString& body, const QString& buttonText, const QString& iconName,
                   const QSize& iconSize, int titlePixelSize, int titleWeight);
    void setIconSize(const QSize& size);

Q_SIGNALS:
    void primaryActionRequested();

private:
    QWidget* iconBox_;
    QVBoxLayout* textLayout_;
    ui_kit::SpinIconWidget* spinner_;
    ui_kit::SvgLabel* icon_;
    ui_kit::ThemedLabel* title_;
    ui_kit::ThemedLabel* body_;
    ui_kit::TextPushButton* primaryButton_;
};

class TerminalTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TerminalTitleBar(QWidget* parent = nullptr);
    ui_kit::SvgPushButton* minimizeButton() const { return minimizeButton_; }
    ui_kit::SvgPushButton* closeButton() const { return closeButton_; }

Q_SIGNALS:
    void minimizeRequested();
    void closeRequested();

private:
    ui_kit::SvgPushButton* minimizeButton_;
    ui_kit::SvgPushButton* closeButton_;
};

}  // namespace client_ui::terminal
