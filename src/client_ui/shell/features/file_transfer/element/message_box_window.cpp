#include "client_ui/shell/features/file_transfer/element/message_box_window.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QPainter>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::file_transfer {
namespace {

constexpr int kContentWidth = 224;
const QString kWarningIcon = QStringLiteral("notify_center/file_transfer_warning");
const QString kUnchecked = QStringLiteral("file_transfer/checkbox/file_transfer_item_unchecked");
const QString kChecked = QStringLiteral("file_transfer/checkbox/file_transfer_item_checked");

ui_kit::TextPushButton* makeButton(QWidget* parent, const char* name, const QRect& geometry) {
    auto* button = new ui_kit::TextPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setButtonType(ui_kit::TextPushButton::kSecondary);
    button->setGeometry(geometry);
    button->setText(QStringLiteral("ok"));
    return button;
}

ui_kit::ThemedLabel* makeLabel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* label = new ui_kit::ThemedLabel(QStringLiteral("TextLabel"), parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

void paintCard(QWidget* card, int separatorY, int bandHeight) {
    QPainter painter(card);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ui_kit::themeColor(client::theme::kBorderGray117Alpha102), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(ui_kit::themeColor(client::theme::kBorderGray243));
    painter.drawRoundedRect(QRectF(0, 0, card->width(), card->height()), 8, 8);
    painter.drawLine(0, separatorY, card->width(), separatorY);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(client::theme::kBorderWhite));
    painter.drawRect(0, 32, card->width(), bandHeight);
}

void paintBackdrop(QWidget* window) {
    QPainter painter(window);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(client::theme::kBorderGray34Alpha153));
    painter.drawRect(window->rect());
}

// The host layout: the card centred by expanding spacers on every side.
void centreCard(QWidget* window, QWidget* card) {
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(689, 403);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(11, 11, 11, 11);
    outer->setSpacing(6);
    outer->addStretch(1);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addStretch(1);
    card->setObjectName(QStringLiteral("cardWidget"));
    row->addWidget(card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

}  // namespace

QString breakContentLine(const QString& text, int width, bool* broken) {
    if (broken) *broken = false;
    const int n = text.size();
    if (n <= 16) return text;
    // Characters outside the basic plane take two UTF-16 units: they are
    // measured and kept whole, and no break goes between their halves.
    const auto unitsAt = [&text, n](int i) { return i + 1 < n && text.at(i).isHighSurrogate() ? 2 : 1; };
    int start = 16;
    if (text.at(start).isLowSurrogate()) ++start;
    int running = textWidthForFont(text.left(start), 14, QFont::Normal);
    int previous = start - (text.at(start - 1).isLowSurrogate() && start >= 2 ? 2 : 1);
    for (int i = start; i < n; i += unitsAt(i)) {
        const int units = unitsAt(i);
        const int advance = textWidthForFont(text.mid(i, units), 14, QFont::Normal);
        if (running + advance > width) {
            QString result = text;
            result.insert((i + units == n && i >= 2) ? previous : i, QLatin1Char('\n'));
            if (broken) *broken = true;
            return result;
        }
        running += advance;
        previous = i;
    }
    return text;
}

// --- MessageBoxCard ---

MessageBoxCard::MessageBoxCard(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(320, 165);
    title_ = makeLabel(this, "titleLabel", QRect(8, 0, 304, 32));
    icon_ = new ui_kit::SvgLabel(this);
    icon_->setObjectName(QStringLiteral("iconLabel"));
    icon_->setGeometry(20, 58, 36, 36);
    icon_->setSvg(kWarningIcon, false, QMargins());
    content_ = makeLabel(this, "contentLabel", QRect(72, 56, kContentWidth, 40));
    content_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    content_->setWordWrap(false);
    // The text carries file names from either side: never markup.
    content_->setTextFormat(Qt::PlainText);
    buttons_[0] = makeButton(this, "btnRight_1", QRect(238, 126, 70, 25));
    buttons_[0]->setDefault(true);
    buttons_[1] = makeButton(this, "btnRight_2", QRect(160, 126, 70, 25));
    buttons_[2] = makeButton(this, "btnRight_3", QRect(82, 126, 70, 25));
    connect(buttons_[0], &QPushButton::clicked, this, &MessageBoxCard::sendRightBtn1Clicked);
    connect(buttons_[1], &QPushButton::clicked, this, &MessageBoxCard::sendRightBtn2Clicked);
    connect(buttons_[2], &QPushButton::clicked, this, &MessageBoxCard::sendRightBtn3Clicked);
}

ui_kit::TextPushButton* MessageBoxCard::button(int number) const { return buttons_[number - 1]; }

void MessageBoxCard::setTitle(const QString& title) { title_->setText(title); }

void MessageBoxCard::setContent(const QString& content) {
    content_->setText(breakContentLine(content, content_->width()));
}

void MessageBoxCard::setButtonTexts(const QString& button1, const QString& button2, const QString& button3) {
    if (!button1.isEmpty()) buttons_[0]->setText(button1);
    buttons_[0]->setVisible(true);
    buttons_[1]->setText(button2);
    buttons_[1]->setVisible(!button2.isEmpty());
    buttons_[2]->setText(button3);
    buttons_[2]->setVisible(!button3.isEmpty());
}

void MessageBoxCard::paintEvent(QPaintEvent*) { paintCard(this, 116, 84); }

// --- MessageBoxWindow ---

MessageBoxWindow::MessageBoxWindow(QWidget* parent) : QWidget(parent), card_(new MessageBoxCard(this)) {
    setObjectName(QStringLiteral("MessageBoxWindowClass"));
    centreCard(this, card_);
    connect(card_, &MessageBoxCard::sendRightBtn1Clicked, this, &MessageBoxWindow::onRightBtn1Clicked);
    connect(card_, &MessageBoxCard::sendRightBtn2Clicked, this, &MessageBoxWindow::onRightBtn2Clicked);
    connect(card_, &MessageBoxCard::sendRightBtn3Clicked, this, &MessageBoxWindow::onRightBtn3Clicked);
}

void MessageBoxWindow::setTitle(const QString& title) { card_->setTitle(title); }
void MessageBoxWindow::setContent(const QString& content) { card_->setContent(content); }
void MessageBoxWindow::setButtonTexts(const QString& b1, const QString& b2, const QString& b3) {
    card_->setButtonTexts(b1, b2, b3);
}

void MessageBoxWindow::answer(MessageBoxReturnButtonType type) {
    returnType_ = type;
    close();
}

void MessageBoxWindow::onRightBtn1Clicked() { answer(kRightBtn1); }
void MessageBoxWindow::onRightBtn2Clicked() { answer(kRightBtn2); }
void MessageBoxWindow::onRightBtn3Clicked() { answer(kRightBtn3); }
void MessageBoxWindow::onMainWindowResized(const QSize& new_size) { resize(new_size); }

void MessageBoxWindow::closeWithoutReturn() {
    closedWithoutReturn_ = true;
    close();
}

void MessageBoxWindow::closeEvent(QCloseEvent* event) {
    if (!closedWithoutReturn_) {
        Q_EMIT sendReturnBtnClicked(returnType_);
        Q_EMIT sendClose();
    }
    event->accept();
}

void MessageBoxWindow::paintEvent(QPaintEvent*) { paintBackdrop(this); }

// --- MultiMessageBoxCard ---

MultiMessageBoxCard::MultiMessageBoxCard(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(320, 178);
    title_ = makeLabel(this, "titleLabel", QRect(8, 0, 304, 32));
    title_->setText(ui_text::kNotice3);
    icon_ = new ui_kit::SvgLabel(this);
    icon_->setObjectName(QStringLiteral("iconLabel"));
    icon_->setGeometry(20, 58, 36, 36);
    icon_->setSvg(kWarningIcon, false, QMargins());
    content_ = makeLabel(this, "contentLabel", QRect(72, 44, kContentWidth, 40));
    content_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    content_->setWordWrap(false);
    // The text carries file names from either side: never markup.
    content_->setTextFormat(Qt::PlainText);
    buttons_[0] = makeButton(this, "btnRight_1", QRect(238, 142, 70, 25));
    buttons_[0]->setDefault(true);
    buttons_[0]->setText(ui_text::kKeepBoth);
    buttons_[1] = makeButton(this, "btnRight_2", QRect(160, 142, 70, 25));
    buttons_[1]->setText(ui_text::kReplace);
    buttons_[2] = makeButton(this, "btnRight_3", QRect(82, 142, 70, 25));
    buttons_[2]->setText(ui_text::kSkip);
    checkAll_ = new ui_kit::SvgPushButton(this);
    checkAll_->setObjectName(QStringLiteral("checkAll"));
    checkAll_->setGeometry(72, 92, 16, 16);
    checkAll_->setIconPrefix(kUnchecked);
    tips_ = makeLabel(this, "tipsLabel", QRect(92, 90, 201, 20));
    tips_->setText(ui_text::kApplyToAllFiles);
    tips_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(checkAll_, &ui_kit::SvgPushButton::btnClicked, this, &MultiMessageBoxCard::onCheckAllClicked);
    connect(buttons_[0], &QPushButton::clicked, this, [this] { Q_EMIT sendRightBtn1Clicked(allChecked_); });
    connect(buttons_[1], &QPushButton::clicked, this, [this] { Q_EMIT sendRightBtn2Clicked(allChecked_); });
    connect(buttons_[2], &QPushButton::clicked, this, [this] { Q_EMIT sendRightBtn3Clicked(allChecked_); });
    icon_->move(24, 50);
}

ui_kit::TextPushButton* MultiMessageBoxCard::button(int number) const { return buttons_[number - 1]; }

void MultiMessageBoxCard::onCheckAllClicked() {
    allChecked_ = !allChecked_;
    checkAll_->changeIconPrefix(allChecked_ ? kChecked : kUnchecked, true);
}

void MultiMessageBoxCard::setSingleFile(bool single) {
    multipleFiles_ = !single;
    icon_->move(single ? QPoint(24, 64) : QPoint(24, 50));
    checkAll_->setVisible(!single);
    tips_->setVisible(!single);
}

void MultiMessageBoxCard::setFileName(const QString& name) {
    bool broken = false;
    const QString text = breakContentLine(ui_text::kN1AlreadyExistsReplaceIt.arg(elideFileName(name)), kContentWidth,
                                          &broken);
    content_->setText(text);
    if (multipleFiles_) {
        content_->setGeometry(72, broken ? 46 : 56, kContentWidth, broken ? 40 : 20);
        checkAll_->move(72, broken ? 98 : 88);
        tips_->move(92, broken ? 96 : 86);
    } else {
        content_->setGeometry(72, broken ? 62 : 72, kContentWidth, broken ? 40 : 20);
    }
}

void MultiMessageBoxCard::paintEvent(QPaintEvent*) { paintCard(this, 132, 100); }

// --- MultiMessageBoxWindow ---

MultiMessageBoxWindow::MultiMessageBoxWindow(QWidget* parent) : QWidget(parent), card_(new MultiMessageBoxCard(this)) {
    setObjectName(QStringLiteral("MultiMessageBoxWindowClass"));
    centreCard(this, card_);
    connect(card_, &MultiMessageBoxCard::sendRightBtn1Clicked, this, &MultiMessageBoxWindow::onRightBtn1Clicked);
    connect(card_, &MultiMessageBoxCard::sendRightBtn2Clicked, this, &MultiMessageBoxWindow::onRightBtn2Clicked);
    connect(card_, &MultiMessageBoxCard::sendRightBtn3Clicked, this, &MultiMessageBoxWindow::onRightBtn3Clicked);
}

void MultiMessageBoxWindow::setFileNames(const QStringList& names) {
    fileNames_ = names;
    currentIndex_ = 0;
    overwriteActions_ = QVector<int>(names.size(), 0);
    card_->setSingleFile(names.size() == 1);
    if (!names.isEmpty()) card_->setFileName(names.first());
}

void MultiMessageBoxWindow::record(int action, bool all) {
    if (currentIndex_ >= overwriteActions_.size()) {
        close();
        return;
    }
    if (all) {
        for (int i = currentIndex_; i < overwriteActions_.size(); ++i) overwriteActions_[i] = action;
        currentIndex_ = overwriteActions_.size();
        close();
        return;
    }
    overwriteActions_[currentIndex_++] = action;
    if (currentIndex_ < fileNames_.size()) {
        card_->setFileName(fileNames_.at(currentIndex_));
    } else {
        close();
    }
}

// Buttons 1 to 3 answer KeepBoth (0), Overwrite (1) and Skip (2).
void MultiMessageBoxWindow::onRightBtn1Clicked(bool all) { record(0, all); }
void MultiMessageBoxWindow::onRightBtn2Clicked(bool all) { record(1, all); }
void MultiMessageBoxWindow::onRightBtn3Clicked(bool all) { record(2, all); }
void MultiMessageBoxWindow::onMainWindowResized(const QSize& new_size) { resize(new_size); }

void MultiMessageBoxWindow::closeWithoutReturn() {
    closedWithoutReturn_ = true;
    close();
}

void MultiMessageBoxWindow::closeEvent(QCloseEvent* event) {
    if (!closedWithoutReturn_) {
        closedWithoutReturn_ = true;  // one answer per prompt, also when closed twice
        Q_EMIT sendReturnBtnClicked(overwriteActions_);
    }
    event->accept();
}

void MultiMessageBoxWindow::paintEvent(QPaintEvent*) { paintBackdrop(this); }

}  // namespace client_ui::file_transfer
