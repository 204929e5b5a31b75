#pragma once

// Page 0 of the file-transfer window: a spinning icon and one line that
// follows the steps of the connection while the session starts.
//
// Threading: GUI thread only.

#include <QWidget>

namespace ui_kit {
class SpinIconWidget;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::file_transfer {

class LoadingWidget : public QWidget {
    Q_OBJECT
public:
    explicit LoadingWidget(QWidget* parent = nullptr);
    // 0 to 2 and 4 show their step text; 3 (a peer-to-peer notice) only
    // logs; other steps change nothing.
    void setStep(int step);
    void stopLoading();
    ui_kit::ThemedLabel* stepLabel() const { return step_; }
    ui_kit::SpinIconWidget* spinner() const { return spinner_; }

private:
    ui_kit::SpinIconWidget* spinner_;
    ui_kit::ThemedLabel* step_;
};

}  // namespace client_ui::file_transfer
