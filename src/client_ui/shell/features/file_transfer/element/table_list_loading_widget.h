#pragma once

// A translucent white cover with a spinning icon, laid over a table while
// its first content loads.
//
// Threading: GUI thread only.

#include <QWidget>

namespace ui_kit {
class SpinIconWidget;
}

namespace client_ui::file_transfer {

class TableListLoadingWidget : public QWidget {
    Q_OBJECT
public:
    explicit TableListLoadingWidget(QWidget* parent = nullptr);
    void stopLoading();
    ui_kit::SpinIconWidget* spinner() const { return spinner_; }

public Q_SLOTS:
    // Follows the covered area until it is hidden.
    void onMainWindowResized(const QSize& new_size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::SpinIconWidget* spinner_;
};

}  // namespace client_ui::file_transfer
