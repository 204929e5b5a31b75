/*
 * Splits a verification code over a row of one-character boxes and joins it again. Typing runs
 * through onDigitEdited, which moves the focus on or back, while a Backspace release and a paste
 * in the first box have paths of their own. Typing into the last box of a full row or pasting ends
 * in codeInputFinished, and a box that becomes empty emits sigDeleteCode. The boxes hold the only
 * copy of the code.
 */
#include "client_ui/shell/features/login/new_ui/verify_code_edit.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QKeyEvent>
#include <QRegExpValidator>

#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::login {
namespace {
constexpr int kBoxWidth = 40;
constexpr int kBoxGap = 16;
constexpr int kCodeLength = 6;
}  // namespace

// "123 456" gives "123456", while "12345" and "123456" followed by a line break (seven characters)
// give an empty text. Only the plain space is removed.
QString pastedVerificationCode(const QString& text) {
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    // Every character, so that no line break reaches a box.
    const auto isAsciiDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (digits.size() != kCodeLength || !std::all_of(digits.cbegin(), digits.cend(), isAsciiDigit)) return {};
    return digits;
}

CodeLineEdit::CodeLineEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]"), Qt::CaseSensitive), this));
    setFixedWidth(kBoxWidth);
    setMaxLength(1);
    setPlaceholderText(QString(QChar(0x200B)));
    setAlignment(Qt::AlignCenter);
    setContextMenuPolicy(Qt::NoContextMenu);
    setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral(
        "QLineEdit{color:@ThemeColor(kTextBlackAlpha255);font-family:'Microsoft YaHei UI';font-size:20px;"
        "font-style:normal;font-weight:700;line-height:28px;border:none;"
        "selection-background-color:@ThemeColor(kFillRed);background:@ThemeColor(kFillTransparent);}")));
}

void CodeLineEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste) && pasteEnabled_) {
        // The key is consumed even when the clipboard holds no valid code, so the box keeps its
        // digit.
        event->accept();
        if (QClipboard* clipboard = QApplication::clipboard()) {
            const QString code = pastedVerificationCode(clipboard->text(QClipboard::Clipboard));
            if (!code.isEmpty()) Q_EMIT sigPaste(code);
        }
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CodeLineEdit::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace) {
        // Sent on release, when the key press has already edited the box, so the text is what
        // remains. Backspace in a filled third box empties it and moves the focus to the second on
        // the press; the release then arrives there, and onBackspace leaves that box alone if it
        // is filled.
        Q_EMIT pressBackspace(text());
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

VerifyCodeEdit::VerifyCodeEdit(int count, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    int x = 0;
    for (int i = 0; i < count; ++i) {
        auto* box = new CodeLineEdit(this);
        if (i == 0) {
            box->setPasteEnabled(true);
            connect(box, &CodeLineEdit::sigPaste, this, &VerifyCodeEdit::onPasteText);
        }
        box->setProperty("index", i);
        box->move(x, 0);
        auto* underline = new QFrame(this);
        underline->setFrameShape(QFrame::HLine);
        underline->setFrameShadow(QFrame::Plain);
        underline->setLineWidth(2);
        underline->setFixedSize(kBoxWidth, 2);
        underline->setStyleSheet(ui_kit::resolveThemeColorTokens(
            QStringLiteral("background-color: @ThemeColor(kFillBlackAlpha23); border: none;")));
        underline->move(x, box->y() + 32);
        // textEdited fires for the user's edits only, so setText and clear do not move the focus
        // through onDigitEdited. The textChanged connection below also sees those calls, so
        // clearing six filled boxes emits sigDeleteCode six times.
        connect(box, &QLineEdit::textEdited, this, [this, i](const QString& text) { onDigitEdited(i, text); });
        connect(box, &CodeLineEdit::pressBackspace, this, [this, i](const QString&) { onBackspace(i); });
        connect(box, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (text.isEmpty()) Q_EMIT sigDeleteCode();
        });
        boxes_.append(box);
        x += kBoxWidth + kBoxGap;
    }
    // The gap after the last box is cut off: six boxes give 336 - 16 = 320 pixels, and no boxes
    // give 0.
    setFixedSize(qMax(0, x - kBoxGap), 34);
}

QString VerifyCodeEdit::code() const {
    QString joined;
    // Empty boxes leave no trace: 1, empty, 3 joins to "13".
    for (const CodeLineEdit* box : boxes_) joined += box->text();
    return joined;
}

void VerifyCodeEdit::clear() {
    for (CodeLineEdit* box : boxes_) box->clear();
    if (boxes_.size() >= 2) boxes_.first()->setFocus();
}

bool VerifyCodeEdit::isComplete() const {
    for (const CodeLineEdit* box : boxes_)
        if (box->text().isEmpty()) return false;
    return true;
}

void VerifyCodeEdit::focusBox(int index) {
    CodeLineEdit* box = boxes_.at(index);
    box->setFocus();
    // With the old digit selected, the next one typed replaces it; otherwise the one-character
    // limit would refuse it.
    box->selectAll();
}

void VerifyCodeEdit::onDigitEdited(int index, const QString& text) {
    const QString joined = code();
    if (!text.isEmpty()) {
        if (index + 1 < boxes_.size()) focusBox(index + 1);
    } else if (index > 0) {
        focusBox(index - 1);
    }
    // Each box holds at most one character, so equal sizes mean a full row. Filling a gap in an
    // earlier box does not emit.
    if (joined.size() == boxes_.size() && index == boxes_.size() - 1) Q_EMIT codeInputFinished(joined);
}

void VerifyCodeEdit::onBackspace(int index) {
    if (index <= 0 || !boxes_.at(index)->text().isEmpty()) return;
    CodeLineEdit* previous = boxes_.at(index - 1);
    previous->setFocus();
    previous->clear();
}

void VerifyCodeEdit::onPasteText(const QString& text) {
    // Characters beyond the row are not shown, yet the signal below carries the text as given, so
    // callers should pass one digit per box.
    for (int i = 0; i < text.size() && i < boxes_.size(); ++i) boxes_.at(i)->setText(text.at(i));
    if (!boxes_.isEmpty()) boxes_.last()->setFocus();
    Q_EMIT codeInputFinished(text);
}

}  // namespace client_ui::login
