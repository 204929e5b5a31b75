#pragma once

// What the device detail dialog scrolls: a card with the device's name and
// its rename button, and a card with the system information the backend
// reports, one row per label and value (both shown as plain text). Until
// the information arrives only a spinner turns.
//
// Threading: GUI thread only.

#include <QWidget>
#include <utility>
#include <vector>

class QLabel;

namespace ui_kit {
class SpinIconWidget;
class TextPushButton;
}  // namespace ui_kit

namespace client_ui::all_device {

// A label and value pair of the backend's system information.
using DetailRows = std::vector<std::pair<QString, QString>>;

// One row of the system-information card: the label on the left, the value
// right-aligned, both wrapped; as tall as its taller column plus 32.
class SystemItemWidget : public QWidget {
    Q_OBJECT
public:
    SystemItemWidget(const QString& label, const QString& value, QWidget* parent);
};

class SystemInfoScene : public QWidget {
    Q_OBJECT
public:
    explicit SystemInfoScene(QWidget* parent);
    // Stacks the rows from the card's top and fits the card around them.
    void setSystemInfo(const DetailRows& rows);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class DeviceDetailScene : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 334;

    explicit DeviceDetailScene(QWidget* parent);
    // Shows the cards in place of the spinner.
    void setDetailInfo(const QString& name, const DetailRows& rows);
    void setDeviceName(const QString& name);
    QString shownName() const;
    QStringList shownRows() const;
    bool isLoading() const { return spinner_ != nullptr; }
    ui_kit::TextPushButton* renameButton() const { return rename_; }

Q_SIGNALS:
    void sigRenameDevice();

private:
    QWidget* nameCard_ = nullptr;
    QLabel* name_ = nullptr;
    ui_kit::TextPushButton* rename_ = nullptr;
    SystemInfoScene* info_ = nullptr;
    ui_kit::SpinIconWidget* spinner_ = nullptr;
};

}  // namespace client_ui::all_device
