#pragma once

// The notice shown when the session switches to the remote mouse: a title,
// an icon, a wrapped text, OK, "Don't show again" and the minimise and close
// buttons, on a card with a shadow. The check box's state is the signed-in
// user's preference for the device, written when it is clicked and again
// when the box closes.
//
// A frameless translucent tool window that deletes itself on close; its
// owner holds it through a QPointer (showSmartMouseMessageBox), so at most
// one box exists per holder.
//
// Threading: GUI thread only.

#include <QPointer>
#include <QString>
#include <QWidget>

namespace ui_kit {
class IconTextCheckButton;
class SvgLabel;
class SvgPushButton;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::video_ui {

struct SmartMouseMessageBoxUi {
    ui_kit::ThemedLabel* titleLabel = nullptr;
    ui_kit::ThemedLabel* contentLabel = nullptr;
    ui_kit::SvgLabel* iconLabel = nullptr;
    QWidget* contentBg = nullptr;
    ui_kit::TextPushButton* okBtn = nullptr;
    ui_kit::SvgPushButton* miniBtn = nullptr;
    ui_kit::SvgPushButton* closeBtn = nullptr;
    ui_kit::IconTextCheckButton* checkBox = nullptr;

    void setupUi(QWidget* box);
};

class SmartMouseMessageBox : public QWidget {
    Q_OBJECT
public:
    SmartMouseMessageBox(const QString& deviceId, const QString& settingKey, const QString& iconName,
                         const QString& title, const QString& content, const QString& okText, QWidget* parent);
    ~SmartMouseMessageBox() override;

    const SmartMouseMessageBoxUi& ui() const { return *ui_; }
    void storeSuppressed(bool suppressed);
    QPixmap makeBackgroundPixmap() const;
    static bool isInDragArea(QPoint position);

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private Q_SLOTS:
    void onMiniBtnClicked();
    void onCloseBtnClicked();
    void onOkBtnClicked();
    void onCheckBoxClicked(bool checked);

private:
    SmartMouseMessageBoxUi* ui_;
    QString deviceId_;
    QString settingKey_;
    QString iconName_;
};

// Replaces the holder's box with a new one, centred on the anchor when one
// is given. Nothing without a holder.
void showSmartMouseMessageBox(QPointer<SmartMouseMessageBox>* holder, const QString& deviceId,
                              const QString& settingKey, const QString& iconName, const QString& title,
                              const QString& content, QWidget* anchor, const QString& okText);
void closeSmartMouseMessageBox(QPointer<SmartMouseMessageBox>* holder);
// The user's "Don't show again" for the device and key.
bool isDevicePromptSuppressed(const QString& deviceId, const QString& key);

}  // namespace client_ui::video_ui
