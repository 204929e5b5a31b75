#include "client_ui/shell/features/all_device/device_details/device_detail_scene.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/support/common/text_measure.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

namespace client_ui::all_device {
namespace {

using client::theme::ThemeColorToken;

constexpr int kCardWidth = 592;
constexpr int kNameWidth = 430;
constexpr int kInfoTop = 124;
const char* const kCardStyle =
    "{border-radius:4px;background:@ThemeColor(kFillSolidWhite);"
    "border:1px solid @ThemeColor(kBorderBlackAlpha24);}";

// A wrapped column of a system-information row; backend texts stay text.
QLabel* columnLabel(const QString& text, int width, Qt::Alignment alignment, ThemeColorToken colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text.isEmpty() ? QStringLiteral(" ") : text);
    label->setWordWrap(true);
    label->setAlignment(alignment | Qt::AlignTop);
    QFont font = ui_kit::legacyDefaultFont();
    font.setPixelSize(14);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui_kit::themeColor(colour));
    label->setPalette(palette);
    label->setFixedWidth(width);
    label->setFixedHeight(label->heightForWidth(width));
    return label;
}

QString elidedName(const QString& name) {
    return common::elideTextForFont(name, kNameWidth, 14, Qt::ElideRight, QFont::Normal);
}

}  // namespace

SystemItemWidget::SystemItemWidget(const QString& label, const QString& value, QWidget* parent) : QWidget(parent) {
    setFixedWidth(kCardWidth);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QLabel* key = columnLabel(label, 104, Qt::AlignLeft, ThemeColorToken::kTextBlackAlpha230, this);
    QLabel* shown = columnLabel(value, 436, Qt::AlignRight, ThemeColorToken::kTextBlackAlpha154, this);
    layout->addWidget(key, 0, Qt::AlignTop);
    layout->addWidget(shown, 0, Qt::AlignTop);
    setFixedHeight(std::max(key->height(), shown->height()) + 32);
}

SystemInfoScene::SystemInfoScene(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("detailWidget"));
    setStyleSheet(QStringLiteral("#detailWidget") + QLatin1String(kCardStyle));
    setFixedSize(kCardWidth, 186);
}

void SystemInfoScene::setSystemInfo(const DetailRows& rows) {
    int y = 2;
    for (const auto& [label, value] : rows) {
        auto* row = new SystemItemWidget(label, value, this);
        row->move(0, y);
        row->show();
        y += row->height();
    }
    setFixedSize(kCardWidth, y);
}

void SystemInfoScene::paintEvent(QPaintEvent*) {
    // The style sheet's card, which a plain widget subclass leaves unpainted.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

DeviceDetailScene::DeviceDetailScene(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DeviceDetailScene"));
    setFixedSize(kWidth, kHeight);
    nameCard_ = new QWidget(this);
    nameCard_->setObjectName(QStringLiteral("titleWidget"));
    nameCard_->setAttribute(Qt::WA_StyledBackground);
    nameCard_->setStyleSheet(QStringLiteral("#titleWidget") + QLatin1String(kCardStyle));
    nameCard_->setGeometry(24, 0, kCardWidth, 112);
    auto* title = new ui_kit::ThemedLabel(ui_text::kName, nameCard_);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setGeometry(16, 18, 140, 20);
    auto* name = new ui_kit::ThemedLabel(nameCard_);
    name->setObjectName(QStringLiteral("deviceNameLabel"));
    name->setTextFormat(Qt::PlainText);
    name->setTextColor(ThemeColorToken::kTextBlackAlpha154);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    name->setGeometry(140, 18, 436, 20);
    name_ = name;
    auto* line = new QFrame(nameCard_);
    line->setObjectName(QStringLiteral("line2"));
    line->setGeometry(0, 56, kCardWidth, 1);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color:@ThemeColor(kShadowBlackAlpha26);"));
    rename_ = new ui_kit::TextPushButton(nameCard_);
    rename_->setObjectName(QStringLiteral("renameBtn"));
    rename_->setButtonType(ui_kit::TextPushButton::kSecondary);
    rename_->setText(ui_text::kRename);
    rename_->setCursor(Qt::PointingHandCursor);
    rename_->setGeometry(446, 68, 130, 32);
    connect(rename_, &QPushButton::clicked, this, &DeviceDetailScene::sigRenameDevice, Qt::QueuedConnection);
    info_ = new SystemInfoScene(this);
    info_->move(24, kInfoTop);
    nameCard_->hide();
    info_->hide();
    spinner_ = new ui_kit::SpinIconWidget(QSize(36, 36), this);
    spinner_->setImageName(QStringLiteral("device/alldevice/spin_loading"));
    spinner_->move((kWidth - 36) / 2, (kHeight - 36) / 2);
    spinner_->setSpinning(true);
}

void DeviceDetailScene::setDetailInfo(const QString& name, const DetailRows& rows) {
    if (spinner_) {
        spinner_->setSpinning(false);
        spinner_->close();
        spinner_->deleteLater();
        spinner_ = nullptr;
    }
    info_->show();
    nameCard_->show();
    setDeviceName(name);
    info_->setSystemInfo(rows);
    // The card's top and a 4-pixel margin under it.
    setFixedSize(kWidth, info_->height() + kInfoTop + 4);
}

void DeviceDetailScene::setDeviceName(const QString& name) {
    name_->setText(elidedName(name));
    name_->setToolTip(name_->text() == name ? QString() : Qt::convertFromPlainText(name, Qt::WhiteSpaceNoWrap));
}

QString DeviceDetailScene::shownName() const { return name_->text(); }

QStringList DeviceDetailScene::shownRows() const {
    QStringList rows;
    for (auto* row : info_->findChildren<SystemItemWidget*>()) {
        for (auto* label : row->findChildren<QLabel*>()) rows << label->text();
    }
    return rows;
}

}  // namespace client_ui::all_device
