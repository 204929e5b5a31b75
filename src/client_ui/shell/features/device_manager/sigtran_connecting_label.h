#pragma once

// The box that stands in for the offline card's reconnect button while a
// reconnect is under way: a thin rounded outline around a spinning icon
// and the text "Connecting...".
//
// Threading: GUI thread only.

#include <QWidget>

class QLabel;

namespace ui_kit {
class SpinIconWidget;
}

namespace client_ui::device_manager {

class SigtranConnectingLabel : public QWidget {
    Q_OBJECT

public:
    // Fixed at `size`; the icon spins from the start.
    SigtranConnectingLabel(const QSize& size, QWidget* parent = nullptr);

    void showSpinning();
    void hideSpinning();
    bool isSpinning() const;
    ui_kit::SpinIconWidget* spinner() const { return spinner_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::SpinIconWidget* spinner_ = nullptr;
    QLabel* text_ = nullptr;
};

}  // namespace client_ui::device_manager
