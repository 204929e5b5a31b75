#include "client_ui/shell/features/terminal/terminal_dialogs.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/terminal/terminal_widgets.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::terminal {
namespace {

using namespace client::theme;

constexpr int kDialogWidth = 448;
constexpr int kDialogHeight = 248;
constexpr int kContentHeight = 167;
constexpr int kErrorContentHeight = 131;

void addShadow(QWidget* dialog) {
    auto* shadow = new QGraphicsDropShadowEffect(dialog);
    shadow->setBlurRadius(42);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 48));
    dialog->setGraphicsEffect(shadow);
}

// The footer with the confirm button and the cancel button.
QWidget* makeFooter(QWidget* dialog, const QString& name, ui_kit::TextPushButton*& confirm,
                    ui_kit::TextPushButton*& cancel, const QString& confirmName, const QString& cancelName) {
    auto* footer = new QWidget(dialog);
    footer->setObjectName(name);
    footer->setFixedHeight(80);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(8);
    confirm = new ui_kit::TextPushButton(footer);
    confirm->setObjectName(confirmName);
    confirm->setButtonType(ui_kit::TextPushButton::kPrimary);
    confirm->setFixedSize(196, 32);
    cancel = new ui_kit::TextPushButton(footer);
    cancel->setObjectName(cancelName);
    cancel->setButtonType(ui_kit::TextPushButton::kSecondary);
    cancel->setFixedSize(196, 32);
    cancel->setText(ui_text::kCancel);
    row->addWidget(confirm);
    row->addWidget(cancel);
    return footer;
}

int codePoints(const QString& text) { return text.toUcs4().size(); }

}  // namespace

TerminalPasswordDialog::TerminalPasswordDialog(bool unlocksDevice, QWidget* parent)
    : QWidget(parent),
      descriptionText_(unlocksDevice ? ui_text::kTerminalPasswordDialogWindowsNotLoggedIn
                                     : ui_text::kTerminalPasswordDialogBody) {
    initTerminalResources();
    setObjectName(QStringLiteral("terminalPasswordDialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kDialogWidth, kDialogHeight);
    addShadow(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("terminalPasswordContent"));
    content_->setFixedHeight(kContentHeight);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    title_ = makeTerminalLabel(content_, QStringLiteral("terminalPasswordTitle"), kTextBlackAlpha230, 18, 400);
    title_->setFixedHeight(24);
    title_->setText(ui_text::kTerminalPasswordDialogTitle);
    description_ =
        makeTerminalLabel(content_, QStringLiteral("terminalPasswordDescription"), kTextBlackAlpha230, 14, 400);
    description_->setFixedHeight(20);
    auto* slot = new QWidget(content_);
    slot->setObjectName(QStringLiteral("terminalPasswordInputSlot"));
    slot->setFixedHeight(51);
    auto* slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(0);
    slotLayout->setAlignment(Qt::AlignCenter);
    input_ = new ui_kit::LineEditWidget(slot);
    input_->setObjectName(QStringLiteral("terminalPasswordInput"));
    input_->setupEdit(400, 80, ui_text::kTerminalPasswordDialogPlaceholder, true);
    input_->setEditSize(QSize(400, 32));
    input_->setFixedSize(400, 32);
    input_->setClearButtonEnabled(false);
    input_->edit()->setEchoMode(QLineEdit::Password);
    input_->edit()->setTextMargins(0, 0, 28, 0);
    slotLayout->addWidget(input_);
    visibilityButton_ = new ui_kit::SvgPushButton(input_);
    visibilityButton_->setObjectName(QStringLiteral("terminalPasswordVisibilityButton"));
    visibilityButton_->setFixedSize(32, 28);
    visibilityButton_->move(368, 2);
    visibilityButton_->setIconPrefix(QStringLiteral("uikit/svg_push_button/input_btn_eye_off"));
    visibilityButton_->raise();
    column->addWidget(title_);
    column->addWidget(description_);
    column->addWidget(slot);
    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("terminalPasswordDivider"));
    divider->setFixedHeight(1);
    ui_kit::TextPushButton* cancel = nullptr;
    QWidget* footer = makeFooter(this, QStringLiteral("terminalPasswordFooter"), confirmButton_, cancel,
                                 QStringLiteral("terminalPasswordConfirmButton"),
                                 QStringLiteral("terminalPasswordCancelButton"));
    confirmButton_->setText(ui_text::kOK);
    confirmButton_->setEnabled(false);
    layout->addWidget(content_);
    layout->addWidget(divider);
    layout->addWidget(footer);
    showNormalLook();

    connect(input_, &ui_kit::LineEditWidget::sigTextChanged, this, [this](const QString& text) {
        showNormalLook();
        confirmButton_->setEnabled(!text.isEmpty());
    });
    connect(visibilityButton_, &ui_kit::SvgPushButton::btnClicked, this, [this] {
        passwordVisible_ = !passwordVisible_;
        input_->edit()->setEchoMode(passwordVisible_ ? QLineEdit::Normal : QLineEdit::Password);
        visibilityButton_->changeIconPrefix(passwordVisible_
                                                ? QStringLiteral("uikit/svg_push_button/input_btn_up_eye_show")
                                                : QStringLiteral("uikit/svg_push_button/input_btn_eye_off"));
        input_->setEditFocus(Qt::OtherFocusReason);
    });
    connect(confirmButton_, &QPushButton::clicked, this, [this] { Q_EMIT submitted(text()); });
    connect(cancel, &QPushButton::clicked, this, [this] { Q_EMIT cancelled(); });
}

QString TerminalPasswordDialog::text() const { return input_->text(); }

void TerminalPasswordDialog::showNormalLook() {
    input_->setError(false);
    title_->show();
    description_->setText(descriptionText_);
    content_->setFixedHeight(kContentHeight);
    setFixedHeight(kDialogHeight);
    update();
}

void TerminalPasswordDialog::showError(const QString& text) {
    input_->setError(false);
    title_->hide();
    description_->setText(text);
    content_->setFixedHeight(kErrorContentHeight);
    setFixedHeight(kDialogHeight - (kContentHeight - kErrorContentHeight));
    update();
}

void TerminalPasswordDialog::clearError() { showNormalLook(); }

void TerminalPasswordDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (confirmButton_->isEnabled()) Q_EMIT submitted(text());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelled();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TerminalPasswordDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 7, 7);
    painter.fillPath(path, QColor(QStringLiteral("#F8FBFD")));
    painter.save();
    painter.setClipPath(path);
    const int contentHeight = content_->height();
    painter.fillRect(QRect(0, 0, width(), contentHeight), ui_kit::themeColor(kFillSolidWhite));
    painter.setPen(ui_kit::themeColor(kBorderBlackAlpha26));
    painter.drawLine(0, contentHeight, width(), contentHeight);
    painter.restore();
    painter.setPen(QPen(QColor(117, 117, 117, 115), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

TerminalRenameDialog::TerminalRenameDialog(QWidget* parent) : QWidget(parent) {
    initTerminalResources();
    setObjectName(QStringLiteral("terminalRenameDialog"));
    setFixedSize(kDialogWidth, kDialogHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("%1{background:%2;border-radius:7px;}")
                      .arg(QStringLiteral("QWidget#terminalRenameDialog"), tokenCss(kFillWindowPanel)));
    addShadow(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("terminalRenameContent"));
    content->setFixedSize(kDialogWidth, kContentHeight);
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("QWidget#terminalRenameContent{background:%1;border-top-left-radius:7px;"
                                          "border-top-right-radius:7px;}")
                               .arg(tokenCss(kFillSolidWhite)));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    title_ = makeTerminalLabel(content, QStringLiteral("terminalRenameTitle"), kTextBlackAlpha230, 18, 400);
    title_->setFixedHeight(24);
    auto* slot = new QWidget(content);
    slot->setObjectName(QStringLiteral("terminalRenameInputSlot"));
    slot->setFixedSize(400, 51);
    auto* slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(0);
    input_ = new ui_kit::LineEditWidget(slot);
    input_->setObjectName(QStringLiteral("terminalRenameInput"));
    input_->setupEdit(400, kMaxNameLength, QString(), true);
    input_->setEditSize(QSize(400, 32));
    input_->setFixedSize(400, 32);
    slotLayout->addWidget(input_, 0, Qt::AlignVCenter);
    auto* captionRow = new QWidget(content);
    captionRow->setObjectName(QStringLiteral("terminalRenameCaption"));
    captionRow->setFixedSize(400, 20);
    auto* captionLayout = new QHBoxLayout(captionRow);
    captionLayout->setContentsMargins(0, 0, 0, 0);
    captionLayout->setSpacing(0);
    caption_ =
        makeTerminalLabel(captionRow, QStringLiteral("terminalRenameDescription"), kTextBlackAlpha115, 14, 400);
    caption_->setFixedHeight(20);
    error_ = makeTerminalLabel(captionRow, QStringLiteral("terminalRenameError"), kTextRed201, 14, 400);
    error_->setFixedHeight(20);
    count_ = makeTerminalLabel(captionRow, QStringLiteral("terminalRenameCount"), kTextBlackAlpha115, 14, 400);
    count_->setFixedHeight(20);
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    captionLayout->addWidget(caption_, 1);
    captionLayout->addWidget(error_, 1);
    captionLayout->addWidget(count_, 0);
    column->addWidget(title_);
    column->addSpacing(12);
    column->addWidget(slot);
    column->addSpacing(12);
    column->addWidget(captionRow);
    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("terminalRenameDivider"));
    divider->setFixedSize(kDialogWidth, 1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(
        QStringLiteral("QFrame#terminalRenameDivider{background:%1;border:0;}").arg(tokenCss(kBorderBlackAlpha15)));
    QWidget* footer = makeFooter(this, QStringLiteral("terminalRenameFooter"), saveButton_, cancelButton_,
                                 QStringLiteral("terminalRenameConfirmButton"),
                                 QStringLiteral("terminalRenameCancelButton"));
    footer->setFixedWidth(kDialogWidth);
    layout->addWidget(content);
    layout->addWidget(divider);
    layout->addWidget(footer);
    auto* border = new QFrame(this);
    border->setObjectName(QStringLiteral("terminalRenameBorder"));
    border->setGeometry(0, 0, kDialogWidth, kDialogHeight);
    border->setAttribute(Qt::WA_StyledBackground);
    border->setAttribute(Qt::WA_TransparentForMouseEvents);
    border->setStyleSheet(
        QStringLiteral("QFrame#terminalRenameBorder{background:transparent;border:1px solid %1;border-radius:7px;}")
            .arg(tokenCss(kBorderGray117Alpha115)));
    border->raise();
    error_->hide();

    connect(input_, &ui_kit::LineEditWidget::sigTextChanged, this, [this](const QString& text) { validateName(text); });
    connect(input_->edit(), &QLineEdit::textEdited, this, [this] {
        QTimer::singleShot(0, this, [this] { sanitizeEditedText(); });
    });
    connect(saveButton_, &QPushButton::clicked, this, [this] { Q_EMIT submitted(text()); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { Q_EMIT cancelled(); });
}

QString TerminalRenameDialog::text() const { return input_->text(); }

bool TerminalRenameDialog::isForbiddenNameUnit(QChar unit) {
    static const QString reserved = QStringLiteral("<>:\"/\\|?*");
    return reserved.contains(unit) || unit.category() == QChar::Other_Control;
}

void TerminalRenameDialog::setInitialName(const QString& name) {
    clearError();
    input_->setText(name);
    title_->setText(ui_text::kTerminalRenameDialogTitle);
    caption_->setText(ui_text::kTerminalRenameDialogLimit);
    saveButton_->setText(ui_text::kTerminalRenameDialogSave);
    // The name as given, not as the input cut it: a long name opens with its error.
    updateCount(name);
    validateName(name);
    input_->setEditFocus(Qt::OtherFocusReason);
}

void TerminalRenameDialog::setError(const QString& text) {
    if (text.isEmpty()) {
        clearError();
        return;
    }
    error_->setText(text);
    caption_->hide();
    error_->show();
}

void TerminalRenameDialog::clearError() {
    error_->clear();
    error_->hide();
    caption_->show();
}

void TerminalRenameDialog::validateName(const QString& text) {
    clearError();
    const bool hasContent = !text.trimmed().isEmpty();
    QString problem;
    if (codePoints(text) > kMaxNameLength) {
        problem = ui_text::kTerminalRenameErrorTooLong;
    } else if (std::any_of(text.begin(), text.end(), isForbiddenNameUnit)) {
        problem = ui_text::kTerminalRenameErrorInvalidCharacter;
    }
    if (!problem.isEmpty()) {
        setError(problem);
        saveButton_->setEnabled(false);
    } else {
        saveButton_->setEnabled(hasContent);
    }
    updateCount(text);
}

void TerminalRenameDialog::updateCount(const QString& text) {
    count_->setText(QStringLiteral("%1/%2").arg(codePoints(text)).arg(kMaxNameLength));
}

void TerminalRenameDialog::sanitizeEditedText() {
    QLineEdit* edit = input_->edit();
    const QString old = edit->text();
    const int cursor = edit->cursorPosition();
    QString cleaned;
    int adjusted = cursor;
    for (int i = 0; i < old.size(); ++i) {
        if (isForbiddenNameUnit(old[i])) {
            if (i < cursor) --adjusted;
            continue;
        }
        cleaned.append(old[i]);
    }
    if (cleaned == old) return;
    input_->setText(cleaned);
    edit->setCursorPosition(std::clamp(adjusted, 0, static_cast<int>(cleaned.size())));
}

void TerminalRenameDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (saveButton_->isEnabled()) Q_EMIT submitted(text());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelled();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace client_ui::terminal
