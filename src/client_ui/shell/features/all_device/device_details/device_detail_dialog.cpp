#include "client_ui/shell/features/all_device/device_details/device_detail_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::all_device {
namespace {

using client::theme::ThemeColorToken;

QLabel* plainLabel(const QString& text, int pixelSize, bool bold, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QPushButton* button(const QString& text, const char* name, bool primary, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(32);
    b->setStyleSheet(primary
                         ? QStringLiteral("QPushButton{border:none;border-radius:6px;padding:0 16px;font-size:14px;"
                                          "background:@ThemeColor(kFillBrand);color:@ThemeColor(kTextInversePrimary);}")
                         : QStringLiteral("QPushButton{border:1px solid @ThemeColor(kBorderBlackAlpha26);"
                                          "border-radius:6px;padding:0 16px;font-size:14px;"
                                          "background:@ThemeColor(kFillSolidWhite);color:@ThemeColor(kTextPrimary);}"));
    return b;
}

}  // namespace

DeviceDetailDialog::DeviceDetailDialog(const QString& deviceId, const QString& name, bool removeAble, QWidget* host)
    : QWidget(host, Qt::Dialog | Qt::FramelessWindowHint), deviceId_(deviceId) {
    setObjectName(QStringLiteral("DeviceDetailDialog"));
    setWindowTitle(ui_text::kComputerDetails);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->addWidget(plainLabel(ui_text::kComputerDetails, 16, true, this), 1);
    auto* close = new QPushButton(QStringLiteral("\u2715"), this);
    close->setObjectName(QStringLiteral("closeBtn"));
    close->setFixedSize(28, 28);
    close->setStyleSheet(QStringLiteral("QPushButton{border:none;font-size:14px;background:transparent;}"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    top->addWidget(close);
    layout->addLayout(top);
    name_ = plainLabel(QString(), 14, false, this);
    name_->setObjectName(QStringLiteral("deviceNameLabel"));
    name_->setWordWrap(false);
    layout->addWidget(name_);
    setDeviceName(name);
    // However many rows the backend sends, the dialog keeps its height: the
    // rows scroll.
    rowsArea_ = new ui_kit::VerticalScrollArea(false, this);
    rowsArea_->setObjectName(QStringLiteral("detailRowsArea"));
    rowsArea_->setFrameShape(QFrame::NoFrame);
    rowsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsArea_->setWidgetResizable(true);
    rowsArea_->setMaximumHeight(kMaxRowsHeight);
    rowsArea_->viewport()->setAutoFillBackground(false);
    rows_ = new QWidget(rowsArea_);
    rows_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    rowsArea_->setWidget(rows_);
    rows_->setAutoFillBackground(false);
    rowsArea_->hide();
    layout->addWidget(rowsArea_);
    nameField_ = new QLineEdit(this);
    nameField_->setObjectName(QStringLiteral("nameEdit"));
    nameField_->setMaxLength(kMaxNameLength);
    nameField_->setMinimumHeight(32);
    layout->addWidget(nameField_);
    removeText_ = plainLabel(ui_text::kAfterDeletionTheDeviceWillBeUnbound, 13, false, this);
    layout->addWidget(removeText_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    rename_ = button(ui_text::kRename2, "renameBtn", false, this);
    remove_ = button(ui_text::kRemoveDevice, "removeBtn", false, this);
    cancel_ = button(ui_text::kCancel, "cancelBtn", false, this);
    confirm_ = button(ui_text::kSave2, "confirmBtn", true, this);
    for (QPushButton* b : {rename_, remove_, cancel_, confirm_}) buttons->addWidget(b);
    layout->addLayout(buttons);
    remove_->setProperty("removeAble", removeAble);
    connect(rename_, &QPushButton::clicked, this, &DeviceDetailDialog::renameRequested);
    connect(remove_, &QPushButton::clicked, this, &DeviceDetailDialog::removeRequested);
    connect(cancel_, &QPushButton::clicked, this, &DeviceDetailDialog::closeStep);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (step_ == Step::Rename) {
            const QString name = nameField_->text().trimmed();
            if (!name.isEmpty()) Q_EMIT renameConfirmed(name);
        } else if (step_ == Step::Remove) {
            Q_EMIT removeConfirmed();
        }
    });
    connect(nameField_, &QLineEdit::returnPressed, confirm_, &QPushButton::click);
    setStep(Step::None);
}

QString DeviceDetailDialog::shownName() const { return name_->text(); }

QStringList DeviceDetailDialog::shownRows() const {
    QStringList rows;
    for (auto* label : rows_->findChildren<QLabel*>()) rows << label->text();
    return rows;
}

bool DeviceDetailDialog::isRenaming() const { return step_ == Step::Rename; }
bool DeviceDetailDialog::isConfirmingRemove() const { return step_ == Step::Remove; }

QWidget* DeviceDetailDialog::rowsArea() const { return rowsArea_; }

void DeviceDetailDialog::setDeviceName(const QString& name) {
    fullName_ = name;
    const int width = 440 - 2 * 24;
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, width));
    name_->setToolTip(name_->text() == name ? QString() : Qt::convertFromPlainText(name, Qt::WhiteSpaceNoWrap));
}

void DeviceDetailDialog::setRows(const std::vector<std::pair<QString, QString>>& rows) {
    for (QWidget* old : rows_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    for (const auto& [label, value] : rows) {
        auto* line = new QWidget(rows_);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        QLabel* key = plainLabel(label, 13, false, line);
        QPalette palette = key->palette();
        palette.setColor(QPalette::WindowText, ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha153));
        key->setPalette(palette);
        key->setFixedWidth(120);
        lineLayout->addWidget(key);
        lineLayout->addWidget(plainLabel(value, 13, false, line), 1);
        rowsLayout_->addWidget(line);
    }
    rowsArea_->setVisible(!rows.empty());
    if (isVisible()) fitRowsArea();
    detailsLoaded_ = true;
    setStep(step_);
}

void DeviceDetailDialog::fitRowsArea() {
    // Measured at the dialog's width, only while shown: laying out the
    // backend's texts costs more than anything else here.
    rowsArea_->setFixedHeight(std::min(kMaxRowsHeight, rowsLayout_->totalHeightForWidth(440 - 2 * 24)));
    adjustSize();
}

void DeviceDetailDialog::showEvent(QShowEvent* event) {
    fitRowsArea();
    QWidget::showEvent(event);
}

void DeviceDetailDialog::showRenameStep() {
    nameField_->setText(fullName_.left(kMaxNameLength));
    setStep(Step::Rename);
    nameField_->setFocus();
    nameField_->selectAll();
}

void DeviceDetailDialog::showRemoveStep() { setStep(Step::Remove); }

void DeviceDetailDialog::closeStep() { setStep(Step::None); }

void DeviceDetailDialog::setStep(Step step) {
    step_ = step;
    const bool plain = step == Step::None;
    nameField_->setVisible(step == Step::Rename);
    removeText_->setVisible(step == Step::Remove);
    rename_->setVisible(plain);
    remove_->setVisible(plain && detailsLoaded_ && remove_->property("removeAble").toBool());
    cancel_->setVisible(!plain);
    confirm_->setVisible(!plain);
    confirm_->setText(step == Step::Remove ? ui_text::kConfirmDeletion : ui_text::kSave2);
    if (step == Step::Remove) confirm_->setFocus();
    adjustSize();
}

void DeviceDetailDialog::closeEvent(QCloseEvent* event) {
    Q_EMIT closed();
    QWidget::closeEvent(event);
}

void DeviceDetailDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, ui_kit::themeColor(ThemeColorToken::kFillSolidWhite));
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kBorderBlackAlpha26));
    painter.drawPath(path);
}

}  // namespace client_ui::all_device
