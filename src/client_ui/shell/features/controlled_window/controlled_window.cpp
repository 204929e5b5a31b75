#include "client_ui/shell/features/controlled_window/controlled_window.h"

#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVariant>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::controlled_window {
namespace {

using client::theme::ThemeColorToken;

constexpr int64_t kMinuteMs = 60 * 1000;
constexpr int kTickMs = 60 * 1000;

QLabel* plainLabel(int pixelSize, bool bold, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui_kit::themeColor(ThemeColorToken::kTextInversePrimary));
    label->setPalette(palette);
    return label;
}

}  // namespace

QString controlDurationText(int64_t elapsedMs) {
    const int64_t minutesTotal = elapsedMs > 0 ? elapsedMs / kMinuteMs : 0;
    const qlonglong hours = minutesTotal / 60;
    const qlonglong minutes = minutesTotal % 60;
    if (hours == 0) return ui_text::kN1MinuteS.arg(minutes);
    if (minutes == 0) return ui_text::kN1HourS.arg(hours);
    return ui_text::kN1HourS2MinuteS.arg(hours).arg(minutes);
}

ControlledWindow::ControlledWindow(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("AnimationControlledWindow"));
    setWindowTitle(ui_text::kLocalDeviceIsBeingControlled);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(280, 150);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(6);
    title_ = plainLabel(16, true, this);
    title_->setText(ui_text::kLocalDeviceIsBeingControlled);
    name_ = plainLabel(13, false, this);
    name_->setObjectName(QStringLiteral("controllerNameLabel"));
    duration_ = plainLabel(12, false, this);
    duration_->setObjectName(QStringLiteral("controlDurationLabel"));
    disconnect_ = new QPushButton(ui_text::kDisconnect, this);
    disconnect_->setObjectName(QStringLiteral("disconnectBtn"));
    disconnect_->setCursor(Qt::PointingHandCursor);
    disconnect_->setStyleSheet(QStringLiteral("QPushButton{border:1px solid @ThemeColor(kBorderWhiteAlpha179);"
                                              "border-radius:6px;padding:4px 12px;font-size:13px;"
                                              "color:@ThemeColor(kTextInversePrimary);background:transparent;}"));
    for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(name_), static_cast<QWidget*>(duration_)}) {
        layout->addWidget(w);
    }
    layout->addWidget(disconnect_, 0, Qt::AlignLeft);
    ticker_ = new QTimer(this);
    ticker_->setInterval(kTickMs);
    connect(ticker_, &QTimer::timeout, this, &ControlledWindow::refreshDuration);
    connect(disconnect_, &QPushButton::clicked, this, [this] { Q_EMIT disconnectRequested(controllerId_); });
}

void ControlledWindow::showController(const QString& controllerId, const QString& name, int64_t connectedAtMs) {
    controllerId_ = controllerId;
    connectedAtMs_ = connectedAtMs;
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, width() - 40));
    name_->setProperty("fullText", name);
    refreshDuration();
    ticker_->start();
}

QString ControlledWindow::shownName() const { return name_->property("fullText").toString(); }
QString ControlledWindow::shownDuration() const { return duration_->text(); }

void ControlledWindow::refreshDuration() {
    duration_->setText(controlDurationText(QDateTime::currentMSecsSinceEpoch() - connectedAtMs_));
}

void ControlledWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, ui_kit::themeColor(ThemeColorToken::kFillBrand));
}

}  // namespace client_ui::controlled_window
