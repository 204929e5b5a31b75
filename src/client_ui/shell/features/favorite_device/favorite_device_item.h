#pragma once

// One favourite device: icon, name (the note name, or the id without one;
// plain text), a connect button that turns into a spinner while a
// remote-assistance attempt runs, and an edit button whose menu offers
// "Edit" and "Remove Device". The edit form itself belongs to the scene.
//
// Threading: GUI thread only.

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace ui_kit {
class SingleLineOpticallyAlignedLabel;
class SpinIconWidget;
class SvgPushButton;
class TextPushButton;
}  // namespace ui_kit

namespace client_ui::favorite_device {

class FavoriteDeviceItem : public QWidget {
    Q_OBJECT

public:
    FavoriteDeviceItem(const QString& assistId, const QString& code, const QString& name, QWidget* parent);

    void setConnecting(bool on);
    bool isConnecting() const;
    const QString& assistId() const { return assistId_; }
    const QString& code() const { return code_; }
    const QString& name() const { return name_; }
    QString shownName() const;
    ui_kit::TextPushButton* connectButton() const { return connect_; }
    ui_kit::SvgPushButton* editButton() const { return edit_; }

Q_SIGNALS:
    void sigConnectRequested(QString assist_id);
    // The item's "Edit": the scene opens the form for this device.
    void sigEditRequested(QString assist_id, QString code, QString name);
    void sigDeleteRequested(QString assist_id);

public Q_SLOTS:
    void onEditClicked();
    void onDeleteClicked();

private Q_SLOTS:
    void onConnectClicked();
    void onEditBtnClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString assistId_;
    QString code_;
    QString name_;
    ui_kit::SingleLineOpticallyAlignedLabel* nameLabel_ = nullptr;
    ui_kit::TextPushButton* connect_ = nullptr;
    ui_kit::SvgPushButton* edit_ = nullptr;
    QWidget* loading_ = nullptr;
    ui_kit::SpinIconWidget* spinner_ = nullptr;
    QPixmap background_;
};

}  // namespace client_ui::favorite_device
