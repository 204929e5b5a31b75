#pragma once

// The kit's single-line input field: a self-painted container (an SVG
// background per pointer state, a red border in the error state) around a
// borderless QLineEdit and a small clear button. It can restrict input with
// a regular expression (optionally upper-casing it), strip non-digits from
// pasted text, and has a read-only look. One of the setup operations must
// follow construction, once. GUI thread only.

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QRegularExpressionValidator>
#include <QWidget>

class QLineEdit;

namespace ui_kit {

class SvgPushButton;

// Upper-cases the input, then lets the expression judge it.
class UpperCaseValidator : public QRegularExpressionValidator {
public:
    using QRegularExpressionValidator::QRegularExpressionValidator;
    State validate(QString& input, int& pos) const override;
};

class LineEditWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY sigTextChanged)
    Q_PROPERTY(bool uppercaseEnabled READ uppercaseEnabled WRITE setUppercaseEnabled)
    Q_PROPERTY(bool buttonEnabled READ isEditable WRITE setEditable)
    Q_PROPERTY(bool clearButtonEnabled READ clearButtonEnabled WRITE setClearButtonEnabled)
    Q_PROPERTY(bool filterDigitsOnPasteEnabled READ filterDigitsOnPasteEnabled WRITE setFilterDigitsOnPasteEnabled)
    Q_PROPERTY(bool error READ error WRITE setError)
    Q_PROPERTY(int mouseStatus READ mouseStatus WRITE setMouseStatus)
public:
    enum Status { kNormal = 0, kHover = 1, kFocused = 2, kReadOnly = 3 };

    explicit LineEditWidget(QWidget* parent = nullptr);

    void setupEdit(int width, int maxLength, const QString& placeholder, bool focusLater);
    void setupEditKeepingWidth(int maxLength, const QString& placeholder);
    void setupEditOnly(const QString& placeholder);

    void setMaxLength(int maxLength);
    void setText(const QString& text);
    QString text() const;
    void setEditFocus(Qt::FocusReason reason);
    void setEditable(bool editable);
    bool isEditable() const { return status_ != kReadOnly; }
    // Outside patterns are the caller's: the expression only filters input.
    void setInputPattern(const QString& pattern, bool uppercase, bool filterDigitsOnPaste);
    // Whether the text as it stands passes the installed pattern (true
    // without one).
    bool isTextAcceptable() const;
    void setClearButtonEnabled(bool enabled);
    bool clearButtonEnabled() const { return clearButtonEnabled_; }
    void setUppercaseEnabled(bool on) { uppercaseEnabled_ = on; }
    bool uppercaseEnabled() const { return uppercaseEnabled_; }
    void setFilterDigitsOnPasteEnabled(bool on) { filterDigitsOnPaste_ = on; }
    bool filterDigitsOnPasteEnabled() const { return filterDigitsOnPaste_; }
    void setError(bool error);
    bool error() const { return error_; }
    void setMouseStatus(int status);
    int mouseStatus() const { return status_; }
    void setEditSize(const QSize& size);
    QSize sizeHint() const override;

    QLineEdit* edit() const { return edit_; }
    SvgPushButton* clearButton() const { return clearButton_; }
    QPixmap buildBackgroundPixmap() const;
    static QString editStyleSheet(client::theme::ThemeColorToken color);

Q_SIGNALS:
    void sigTextChanged(QString text);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private Q_SLOTS:
    void onClearBtnClicked();
    void onTextChanged(const QString& text);

private:
    void buildEdit(const QString& placeholder, bool focusLater);
    void applyMaxLength();
    void updateClearButton();
    bool pasteDigits();

    int status_ = kNormal;
    QLineEdit* edit_ = nullptr;
    SvgPushButton* clearButton_ = nullptr;
    QSize sizeHint_{-1, -1};
    int maxLength_ = 0;
    bool uppercaseEnabled_ = false;
    bool clearButtonEnabled_ = true;
    bool filterDigitsOnPaste_ = false;
    bool error_ = false;
};

}  // namespace ui_kit
