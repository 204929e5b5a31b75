#pragma once

// One row of the side panel: a device (platform icon, name, state), an
// all-devices entry, a remote-assistance entry or the settings row. A left
// click released over the row selects it, a double click on a device row
// asks to control the device. Names are shown as plain text, never as
// markup.
//
// Look per pointer state: the background darkens under the pointer and
// lightens while pressed; a device's name and glyph are dark, grey while
// the device is offline and lighter grey while pressed. The settings row's
// gear winds back, pauses and turns once on each click.
//
// Threading: GUI thread only.

#include <QString>
#include <QWidget>

class QLabel;
class QSequentialAnimationGroup;

namespace client_ui::device_manager {

class DeviceLeafItem : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double rotation READ rotation WRITE setRotation)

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
    // The settings gear's angle in degrees.
    double rotation() const { return rotation_; }
    void setRotation(double degrees);
    // The settings gear's click animation (null until the first click).
    QSequentialAnimationGroup* gearAnimation() const { return gear_; }

Q_SIGNALS:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setMouseStatus(int status);
    // The name's colour for the current status; the glyph shares it.
    QColor inkColour() const;
    void startGear();
    void paintGlyph(QPainter& painter, const QColor& ink);

    Kind kind_;
    QString id_;
    QLabel* title_ = nullptr;
    QLabel* state_ = nullptr;
    bool selected_ = false;
    bool online_ = true;
    int mouseStatus_ = 0;  // ui_kit::WindowMouseStatus
    bool doubleClicked_ = false;
    double rotation_ = 0;
    QSequentialAnimationGroup* gear_ = nullptr;
};

}  // namespace client_ui::device_manager
