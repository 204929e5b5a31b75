#pragma once

// The box that asks the user to agree to the four documents before a
// sign-in goes on without the agreement box ticked. "Agree and Continue"
// emits sigOkClicked and then sigCloseWindow; "Cancel" only sigCloseWindow.
// GUI thread only.

#include <QWidget>

namespace ui_kit {
class HtmlLabel;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::login {

class UserAgreeMessageBox : public QWidget {
    Q_OBJECT
public:
    explicit UserAgreeMessageBox(QWidget* parent = nullptr);

    // The four document links; the one whose address is `hoveredLink` in
    // the hover colour.
    QString agreementText() const;

    ui_kit::HtmlLabel* contentLabel() const { return contentLabel_; }
    ui_kit::TextPushButton* okButton() const { return okBtn_; }
    ui_kit::TextPushButton* cancelButton() const { return cancelBtn_; }

Q_SIGNALS:
    void sigOkClicked();
    void sigCloseWindow();

public Q_SLOTS:
    void onOkBtnClicked();

private:
    ui_kit::ThemedLabel* titleLabel_;
    ui_kit::HtmlLabel* contentLabel_;
    ui_kit::TextPushButton* cancelBtn_;
    ui_kit::TextPushButton* okBtn_;
};

}  // namespace client_ui::login
