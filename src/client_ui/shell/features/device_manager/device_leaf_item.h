#pragma once

// One row of the side panel: a device (platform icon, name, state), an
// all-devices entry, a remote-assistance entry or the settings row. A click
// selects it, a double click on a device row asks to control the device.
// Names are shown as plain text, never as markup.
//
// Threading: GUI thread only.

#include <QString>
#include <QWidget>

class QLabel;

namespace client_ui::device_manager {

class DeviceLeafItem : public QWidget {
    Q_OBJECT

public:
    enum class Kind { Device, AllDevices, RemoteAssistStart, RemoteAssistFavorite, Settings };

    DeviceLeafItem(Kind kind, const QString& id, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    const QString& itemId() const { return id_; }
    void setTitle(const QString& title);
    QString title() const;
    // The state line under a device's name ("本机", offline, controlled).
    void setStateText(const QString& text);
    void setOnline(bool online);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

Q_SIGNALS:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Kind kind_;
    QString id_;
    QLabel* title_ = nullptr;
    QLabel* state_ = nullptr;
    bool selected_ = false;
    bool hovered_ = false;
    bool online_ = true;
};

}  // namespace client_ui::device_manager
