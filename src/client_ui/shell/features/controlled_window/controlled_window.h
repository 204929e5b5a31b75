#pragma once

// The card shown while another device controls this machine: the
// controller's name (plain text), how long it has been connected (updated
// every minute) and a button that ends that controller's session.
//
// Threading: GUI thread only.

#include <QString>
#include <QWidget>
#include <cstdint>

class QLabel;
class QPushButton;
class QTimer;

namespace client_ui::controlled_window {

// "%1 分钟", "%1 小时" or "%1 小时 %2 分钟" for a duration in milliseconds;
// hours keep counting past a day, negative durations count as zero.
QString controlDurationText(int64_t elapsedMs);

class ControlledWindow : public QWidget {
    Q_OBJECT

public:
    explicit ControlledWindow(QWidget* parent = nullptr);

    // A controller joined (or its details changed); `connectedAtMs` is the
    // wall-clock time it connected.
    void showController(const QString& controllerId, const QString& name, int64_t connectedAtMs);
    const QString& controllerId() const { return controllerId_; }
    QString shownName() const;
    QString shownDuration() const;
    QPushButton* disconnectButton() const { return disconnect_; }

Q_SIGNALS:
    // The user ends this controller's session.
    void disconnectRequested(const QString& controllerId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshDuration();

    QString controllerId_;
    int64_t connectedAtMs_ = 0;
    QLabel* title_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* duration_ = nullptr;
    QPushButton* disconnect_ = nullptr;
    QTimer* ticker_ = nullptr;
};

}  // namespace client_ui::controlled_window
