#include "client_ui/shell/features/remote_boot/check_list_page.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include "client_core/remote_boot/presenter/remote_boot_setup_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_boot/check_error_widget.h"
#include "client_ui/shell/features/remote_boot/check_item_widget.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::remote_boot {
namespace {

using namespace client::theme;

constexpr int kFirstSettingRowY = 76;
constexpr int kSettingRowHeight = 52;
constexpr int kMaxProgress = 99;

CheckItemWidget* makeRow(QWidget* parent, const char* name, const QRect& geometry) {
    auto* row = new CheckItemWidget(parent);
    row->setObjectName(QLatin1String(name));
    row->setGeometry(geometry);
    return row;
}

// A box with the top or the bottom corners rounded: the rounded rectangle
// plus two 4 x 4 squares over the corners that stay square.
void drawBox(QPainter& painter, const QRectF& box, qreal squareY, ThemeColorToken fill, ThemeColorToken border) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(box, 4, 4);
    path.addRect(box.left(), squareY, 4, 4);
    path.addRect(box.right() - 4, squareY, 4, 4);
    path = path.simplified();
    painter.save();
    painter.setClipPath(path);
    painter.setPen(QPen(ui_kit::themeColor(border), 1));
    painter.setBrush(ui_kit::themeColor(fill));
    painter.drawPath(path);
    painter.restore();
}

}  // namespace

CheckListPage::CheckListPage(QWidget* parent) : QWidget(parent) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("CheckListPageClass"));
    resize(640, 336);
    title_ = makeRow(this, "titleWidget", {40, 4, 560, 72});
    powerOff_ = makeRow(this, "powerOffWidget", {40, 76, 560, 52});
    magicPacket_ = makeRow(this, "magicPacketWidget", {40, 128, 560, 52});
    wakeup_ = makeRow(this, "wakeupWidget", {40, 180, 560, 52});
    error_ = new CheckErrorWidget(this);
    error_->setObjectName(QStringLiteral("errorResultpage"));
    error_->hide();
    reTest_ = new ui_kit::TransparentTextButton(this);
    reTest_->setObjectName(QStringLiteral("reTestBtn"));
    reTest_->setGeometry(350, 280, 120, 32);
    reTest_->setButtonType(ui_kit::TransparentTextButton::kLinkButton);
    reTest_->setCursor(Qt::PointingHandCursor);
    reTest_->setFocusPolicy(Qt::NoFocus);
    reTest_->setContextMenuPolicy(Qt::NoContextMenu);
    reTest_->setFlat(true);
    reTest_->setText(ui_text::kReTest);
    next_ = new ui_kit::TextPushButton(this);
    next_->setObjectName(QStringLiteral("nextBtn"));
    next_->setButtonType(ui_kit::TextPushButton::kSecondary);
    next_->setGeometry(480, 280, 120, 32);
    next_->setText(ui_text::kNext);
    next_->setEnabled(true);
    connect(reTest_, &QPushButton::clicked, this, &CheckListPage::sigReTestBtnClicked);
    connect(next_, &QPushButton::clicked, this, &CheckListPage::sigNextBtnClicked);
    connect(title_, &CheckItemWidget::sigOnClickAutoActivate, this, &CheckListPage::sigOneClickAutoActivate);
    title_->setup(false);
    const std::pair<CheckItemWidget*, int> settingRows[] = {{powerOff_, 3}, {magicPacket_, 1}, {wakeup_, 2}};
    for (const auto& [row, type] : settingRows) {
        connect(row, &CheckItemWidget::sigReferTutorial, this, &CheckListPage::sigReferTutorial);
        row->setup(true, type);
    }
}

CheckItemWidget* CheckListPage::rowWidget(int row) const {
    switch (row) {
        case 0:
            return title_;
        case 1:
            return powerOff_;
        case 2:
            return magicPacket_;
        case 3:
            return wakeup_;
        default:
            return nullptr;
    }
}

void CheckListPage::setErrorVisible(bool visible) {
    error_->setVisible(visible);
    if (visible) error_->setGeometry(40, 4, 560, 252);
    title_->setVisible(!visible);
    int y = kFirstSettingRowY;
    for (CheckItemWidget* row : {powerOff_, magicPacket_, wakeup_}) {
        row->setVisible(!visible);
        row->move(row->x(), y);
        y += row->height();
    }
}

void CheckListPage::startChecking() {
    errorShown_ = false;
    progress_ = 1;
    checking_ = true;
    setErrorVisible(false);
    for (CheckItemWidget* row : {title_, powerOff_, magicPacket_, wakeup_}) row->startChecking();
    reTest_->setEnabled(false);
    next_->setEnabled(false);
    update();
    QTimer::singleShot(20, Qt::PreciseTimer, this, &CheckListPage::advanceProgress);
}

void CheckListPage::advanceProgress() {
    if (!isVisible() || !checking_ || !title_->isVisible()) return;
    progress_ = progress_ <= 0 ? 1 : std::min(progress_ + 1, kMaxProgress);
    title_->setProgress(progress_);
    if (progress_ == kMaxProgress) return;
    const bool pause = progress_ == 21 || progress_ == 39 || progress_ == 76;
    QTimer::singleShot(pause ? 200 : 20, Qt::PreciseTimer, this, &CheckListPage::advanceProgress);
}

void CheckListPage::showResult(const client_core::remote_boot::RemoteBootCheckResult& result) {
    checking_ = false;
    errorShown_ = result.notSupported;
    if (errorShown_) {
        setErrorVisible(true);
        reTest_->setVisible(true);
        reTest_->setEnabled(true);
        next_->setEnabled(false);
        update();
        return;
    }
    setErrorVisible(false);
    for (CheckItemWidget* row : {title_, powerOff_, magicPacket_, wakeup_}) row->hide();
    int y = kFirstSettingRowY;
    for (const auto& item : result.items) {
        CheckItemWidget* row = rowWidget(item.row);
        if (!row) continue;
        row->show();
        if (item.row != 0) {
            row->move(row->x(), y);
            y += row->height();
        }
        row->applyState(item, result.unconfiguredCount);
    }
    reTest_->setVisible(result.retestVisible);
    reTest_->setEnabled(result.retestEnabled);
    next_->setEnabled(result.nextEnabled);
    update();
}

void CheckListPage::paintEvent(QPaintEvent*) {
    if (errorShown_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    drawBox(painter, QRectF(40, 4, w - 80, 72), 72, kFillSolidWhite, kBorderBlackAlpha26);
    int shown = 0;
    for (CheckItemWidget* row : {powerOff_, magicPacket_, wakeup_}) shown += row->isHidden() ? 0 : 1;
    drawBox(painter, QRectF(40, kFirstSettingRowY, w - 80, kSettingRowHeight * shown), kFirstSettingRowY,
            kFillBlackAlpha8, kBorderBlackAlpha16);
    if (shown < 2) return;
    painter.setPen(QPen(ui_kit::themeColor(kBorderBlackAlpha16), 1));
    for (int i = 1; i < shown; ++i) {
        const int y = kFirstSettingRowY + kSettingRowHeight * i;
        painter.drawLine(40, y, w - 41, y);
    }
}

}  // namespace client_ui::remote_boot
