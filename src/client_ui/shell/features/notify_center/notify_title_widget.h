#pragma once

// The title strip of a notification card: the product icon, the policy's
// title text and a close button. GUI thread only.

#include <QWidget>

namespace ui_kit {
class SvgLabel;
class SvgPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::notify_center {

class NotifyTitleWidget : public QWidget {
    Q_OBJECT
public:
    explicit NotifyTitleWidget(QWidget* parent);

    ui_kit::ThemedLabel* titleLabel() const { return title_; }
    ui_kit::SvgPushButton* closeButton() const { return close_; }

Q_SIGNALS:
    void sigCloseWindow();

private:
    ui_kit::SvgLabel* icon_;
    ui_kit::ThemedLabel* title_;
    ui_kit::SvgPushButton* close_;
};

}  // namespace client_ui::notify_center
