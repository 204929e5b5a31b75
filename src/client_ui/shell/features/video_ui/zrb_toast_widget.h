#pragma once

// The session content's toast bar: a text, a confirm button and a close
// button on a rounded white card. It never takes the focus from the
// session window; its owner sets the texts and shows, hides and places it.
//
// Threading: GUI thread only.

#include <QWidget>

namespace ui_kit {
class SkinnableTextButton;
class SvgPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::video_ui {

class ZrbToastWidget : public QWidget {
    Q_OBJECT
public:
    explicit ZrbToastWidget(QWidget* parent);

    ui_kit::ThemedLabel* label() const { return label_; }
    ui_kit::SkinnableTextButton* confirmButton() const { return confirm_; }
    ui_kit::SvgPushButton* closeButton() const { return close_; }

Q_SIGNALS:
    void sigConfirm();
    void sigClose();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::ThemedLabel* label_;
    ui_kit::SkinnableTextButton* confirm_;
    ui_kit::SvgPushButton* close_;
};

}  // namespace client_ui::video_ui
