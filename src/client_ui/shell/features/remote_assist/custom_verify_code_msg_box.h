#pragma once

// Entry of a custom verification code, with chips that light up as the
// code meets each rule (8-16 characters, a digit, a letter). Save is
// possible only when all three hold. It reports the code with the
// verification type it was opened for and closes through sigCloseWindow.
// A box that goes without a saved code (its cancel, or Escape on the frame
// that shows it) reports sigCancel once. GUI thread only.

#include <QWidget>

namespace ui_kit {
class LineEditWidget;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::remote_assist {

class CustomVerifyCodeMsgBox : public QWidget {
    Q_OBJECT
public:
    // Created without a parent: the box that shows it becomes the parent.
    CustomVerifyCodeMsgBox(const QString& title, int codeType, QWidget* parent = nullptr);
    ~CustomVerifyCodeMsgBox() override;

Q_SIGNALS:
    void sigCloseWindow();
    void sigCancel();
    void sigSetCustomVerifyCode(int type, QString code);

public Q_SLOTS:
    void onSaveBtnClicked();
    void onCancelBtnClicked();
    void onTextChanged(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    static void setChipSatisfied(ui_kit::ThemedLabel* chip, bool satisfied);

    int codeType_;
    bool answered_ = false;  // saved or cancelled
    ui_kit::LineEditWidget* edit_ = nullptr;
    ui_kit::ThemedLabel* lengthChip_ = nullptr;
    ui_kit::ThemedLabel* digitsChip_ = nullptr;
    ui_kit::ThemedLabel* lettersChip_ = nullptr;
    ui_kit::TextPushButton* save_ = nullptr;
};

}  // namespace client_ui::remote_assist
