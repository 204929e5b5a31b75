#pragma once

// The cover over the session content when the remote device does not allow
// remote control: a full page (icon, title and what to configure) and a
// compact page for mini mode (icon and one line).
//
// Threading: GUI thread only.

#include <QWidget>

class QStackedWidget;

namespace client_ui::video_ui {

class AllowControllAbleErrorWidget : public QWidget {
    Q_OBJECT
public:
    // `platform`: 1 macOS, 2 Windows (for the log only).
    AllowControllAbleErrorWidget(QWidget* parent, int platform);

    void setCompact(bool compact);
    QStackedWidget* stack() const { return stack_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildFullPage();
    QWidget* buildCompactPage();

    QStackedWidget* stack_ = nullptr;
};

}  // namespace client_ui::video_ui
