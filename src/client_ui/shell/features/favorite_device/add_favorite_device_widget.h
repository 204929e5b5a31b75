#pragma once

// The form for adding a favourite device (its nine-digit id, an optional
// verification code and an optional note name) and, in its second mode,
// for editing one. The form checks what it sends: an id of exactly nine
// ASCII digits, a code of at most sixteen ASCII letters and digits, a name
// of at most 32 characters; anything else is refused and marked.
//
// Threading: GUI thread only.

#include <QString>
#include <QWidget>

namespace ui_kit {
class GlobalMessageFrame;
class LineEditWidget;
class SingleLineOpticallyAlignedLabel;
class SpinIconWidget;
class TextPushButton;
}  // namespace ui_kit

namespace client_ui::favorite_device {

// Whether the three trimmed values may be saved.
bool isAcceptableFavoriteId(const QString& id);
bool isAcceptableFavoriteCode(const QString& code);
bool isAcceptableFavoriteName(const QString& name);

class AddFavoriteDeviceWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int kNameMaxLength = 32;

    explicit AddFavoriteDeviceWidget(QWidget* parent = nullptr);
    AddFavoriteDeviceWidget(const QString& assistId, const QString& code, const QString& name,
                            QWidget* parent = nullptr);

    void setLoading(bool on);
    bool isLoading() const { return loading_; }
    bool isEditMode() const { return editMode_; }
    const QString& assistId() const { return assistId_; }
    ui_kit::GlobalMessageFrame* showInMainWindow(int boxMode, int messageType);

    ui_kit::LineEditWidget* idEdit() const { return idEdit_; }
    ui_kit::LineEditWidget* codeEdit() const { return codeEdit_; }
    ui_kit::LineEditWidget* nameEdit() const { return nameEdit_; }
    ui_kit::TextPushButton* okButton() const { return ok_; }
    ui_kit::TextPushButton* cancelButton() const { return cancel_; }

Q_SIGNALS:
    void sigCloseWindow();
    void sigConfirmClicked(QString assist_id, QString code, QString name);

private Q_SLOTS:
    void onAddClicked();
    void onTextChanged(QString text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build(bool editMode);

    ui_kit::SingleLineOpticallyAlignedLabel* title_ = nullptr;
    ui_kit::LineEditWidget* idEdit_ = nullptr;
    ui_kit::LineEditWidget* codeEdit_ = nullptr;
    ui_kit::LineEditWidget* nameEdit_ = nullptr;
    ui_kit::TextPushButton* ok_ = nullptr;
    ui_kit::TextPushButton* cancel_ = nullptr;
    QWidget* overlay_ = nullptr;
    ui_kit::SpinIconWidget* spinner_ = nullptr;
    QString assistId_;
    bool loading_ = false;
    bool editMode_ = false;
};

}  // namespace client_ui::favorite_device
