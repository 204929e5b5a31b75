#pragma once

// A verification code typed into a row of one-digit boxes. The first box
// takes a pasted six-digit code (spaces removed) and spreads it over the
// row; Backspace in an empty box goes back to the previous one.
// GUI thread only.

#include <QLineEdit>
#include <QList>
#include <QWidget>

namespace client_ui::login {

// The digits of a pasted code: the text with every space removed when what
// remains is exactly six ASCII digits, else an empty text.
QString pastedVerificationCode(const QString& text);

class CodeLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CodeLineEdit(QWidget* parent = nullptr);
    void setPasteEnabled(bool enabled) { pasteEnabled_ = enabled; }

Q_SIGNALS:
    void pressBackspace(QString text);
    void sigPaste(QString text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool pasteEnabled_ = false;
};

class VerifyCodeEdit : public QWidget {
    Q_OBJECT
public:
    VerifyCodeEdit(int count, QWidget* parent = nullptr);

    QString code() const;
    void clear();
    bool isComplete() const;
    const QList<CodeLineEdit*>& boxes() const { return boxes_; }

Q_SIGNALS:
    void codeInputFinished(QString text);
    void sigDeleteCode();

public Q_SLOTS:
    void onPasteText(const QString& text);

private:
    void onDigitEdited(int index, const QString& text);
    void onBackspace(int index);
    void focusBox(int index);

    QList<CodeLineEdit*> boxes_;
};

}  // namespace client_ui::login
