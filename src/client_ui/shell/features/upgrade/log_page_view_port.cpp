#include "client_ui/shell/features/upgrade/log_page_view_port.h"

#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace client_ui::upgrade {
namespace {

constexpr int kViewportWidth = 560;
constexpr int kViewportHeight = 184;
// Token 141 of the theme table: the change log's pale panel.
constexpr auto kPanelColor = client::theme::kBorderLightBlueGrayAlpha26;

}  // namespace

LogPageScene::LogPageScene(QWidget* parent) : QLabel(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void LogPageScene::setSceneText(const QString& text) {
    setText(text);
    adjustSize();
    overflow_ = viewport_height_ < height();
    lowest_offset_ = viewport_height_ - height();
    adjustSize();
    move(0, 0);
}

void LogPageScene::wheelEvent(QWheelEvent* event) {
    if (!overflow_) {
        QLabel::wheelEvent(event);
        return;
    }
    const QPoint delta = event->angleDelta();
    const int step = delta.y() != 0 ? delta.y() : delta.x();
    const int y = std::clamp(this->y() + step, lowest_offset_, 0);
    move(0, y);
    if (lowest_offset_ != 0) Q_EMIT sendMoveScene(static_cast<double>(y) / lowest_offset_);
    QLabel::wheelEvent(event);
}

LogPageViewPort::LogPageViewPort(QWidget* parent) : QWidget(parent), scene_(new LogPageScene(this)) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("LogPageViewPortClass"));
    setWindowTitle(QStringLiteral("LogPageViewPort"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kViewportWidth, kViewportHeight);

    scene_->setObjectName(QStringLiteral("contentLabel"));
    scene_->setText(QStringLiteral("TextLabel"));
    scene_->setGeometry(0, 0, kViewportWidth, 50);
    scene_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    scene_->setMinimumSize(kViewportWidth, 0);
    scene_->setMaximumWidth(kViewportWidth);
    // Release notes come from the backend: shown as text, never as markup.
    scene_->setTextFormat(Qt::PlainText);
    scene_->setStyleSheet(
        QStringLiteral("color:@ThemeColor(kTextGray176);border-style:none;font:14px \"Microsoft YaHei UI\";\n"));
    ui_kit::applyThemeStyleSheet(scene_);
    scene_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scene_->setWordWrap(true);
    scene_->setMargin(8);
    scene_->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void LogPageViewPort::setLogText(const QString& text) {
    delete scroll_bar_;
    scroll_bar_ = nullptr;
    scene_->setSceneText(text);
    connect(scene_, &LogPageScene::sendMoveScene, this, &LogPageViewPort::onSceneMove, Qt::UniqueConnection);
    if (height() < scene_->height()) {
        scroll_bar_ =
            new ui_kit::VerticalScrollBar(height() - 16, this, static_cast<double>(height()) / scene_->height());
        scroll_bar_->move(548, 8);
        scroll_bar_->show();
        connect(scroll_bar_, &ui_kit::VerticalScrollBar::sendVerticalScroll, this, &LogPageViewPort::onVerticalScroll,
                Qt::UniqueConnection);
    }
}

void LogPageViewPort::onVerticalScroll(double scroll_ratio) {
    if (!scene_->overflows()) return;
    const int lowest = scene_->lowestOffset();
    scene_->move(0, std::clamp(static_cast<int>(lowest * scroll_ratio), lowest, 0));
}

void LogPageViewPort::onSceneMove(double ratio) {
    if (scroll_bar_ != nullptr) scroll_bar_->setScrollRatio(ratio);
}

void LogPageViewPort::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(kPanelColor));
    painter.drawRoundedRect(rect(), 8, 8);
}

}  // namespace client_ui::upgrade
