#pragma once

// The small prompt that asks a user who is not signed in to sign in: a
// title, a short explanation, a confirm and a cancel button. It only shows
// the texts and reports the buttons; the home window decides what they do.
// Lives inside the message frame the home window shows it in and closes it
// through sigCloseWindow.
//
// Threading: GUI thread only.

#include <QWidget>

#include "client_ui/shell/features/all_device/main_window_delegate.h"

namespace ui_kit {
class HtmlLabel;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::home {

class UserLoginMessageBox : public QWidget {
    Q_OBJECT

public:
    explicit UserLoginMessageBox(const UserLoginMessageOptions& options, QWidget* parent = nullptr);

    const QString& loginSource() const { return loginSource_; }
    std::function<void()> confirmCallback() const { return onConfirm_; }
    std::function<void()> cancelCallback() const { return onCancel_; }

    ui_kit::ThemedLabel* titleLabel() const { return titleLabel_; }
    ui_kit::HtmlLabel* contentLabel() const { return contentLabel_; }
    ui_kit::TextPushButton* okButton() const { return okBtn_; }
    ui_kit::TextPushButton* cancelButton() const { return cancelBtn_; }

Q_SIGNALS:
    void sigOkClicked();
    void sigCancelClicked();
    void sigCloseWindow();

public Q_SLOTS:
    void onOkBtnClicked();
    void onCancelBtnClicked();

private:
    ui_kit::ThemedLabel* titleLabel_;
    ui_kit::HtmlLabel* contentLabel_;
    ui_kit::TextPushButton* cancelBtn_;
    ui_kit::TextPushButton* okBtn_;
    QString loginSource_;
    std::function<void()> onConfirm_;
    std::function<void()> onCancel_;
};

}  // namespace client_ui::home
