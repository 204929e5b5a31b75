#include "client_ui/shell/features/remote_assist/remote_assist_history_item.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include "client_core/homepage/remote_assist/presenter/remote_assist_page_view.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"

namespace client_ui::remote_assist {
namespace {

constexpr int kNameWidth = 72;
// Far more than 72 pixels hold; eliding a longer text would only cost time
// (a name of a megabyte stalls the window for a second).
constexpr int kMaxElidedChars = 256;

QString starPrefix(bool favorite) {
    return favorite ? QStringLiteral("remote_assist/collected") : QStringLiteral("remote_assist/collect");
}

}  // namespace

RemoteAssistHistoryItem::RemoteAssistHistoryItem(const client_core::remote_assist::RemoteAssistHistoryItemData& entry,
                                                 QWidget* parent)
    : QWidget(parent) {
    setFixedSize(132, 28);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(0);
    favoriteBtn_ = new ui_kit::SvgPushButton(this);
    favoriteBtn_->setObjectName(QStringLiteral("favoriteBtn"));
    favoriteBtn_->setFixedSize(24, 24);
    favoriteBtn_->setCursor(Qt::PointingHandCursor);
    favoriteBtn_->setIconPrefix(starPrefix(entry.favorite));
    nameLabel_ = new ui_kit::ThemedLabel(this);
    nameLabel_->setObjectName(QStringLiteral("nameLabel"));
    nameLabel_->setFixedWidth(kNameWidth);
    nameLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    nameLabel_->setTextColor(client::theme::kTextBlackAlpha230);
    nameLabel_->setTextPixelSize(12);
    nameLabel_->setFontWeight(400);
    nameLabel_->setTextFormat(Qt::PlainText);  // partner names come from peers
    removeBtn_ = new ui_kit::SvgPushButton(this);
    removeBtn_->setObjectName(QStringLiteral("removeBtn"));
    removeBtn_->setFixedSize(24, 24);
    removeBtn_->setCursor(Qt::PointingHandCursor);
    removeBtn_->setIconPrefix(QStringLiteral("remote_assist/collect_close"));
    layout->addWidget(favoriteBtn_);
    layout->addSpacing(2);
    layout->addWidget(nameLabel_);
    layout->addSpacing(2);
    layout->addWidget(removeBtn_);
    favorite_ = entry.favorite;
    setEntry(entry);
    connect(favoriteBtn_, &ui_kit::SvgPushButton::btnClicked, this, &RemoteAssistHistoryItem::onFavBtnClicked);
    connect(removeBtn_, &ui_kit::SvgPushButton::btnClicked, this, &RemoteAssistHistoryItem::onDelBtnClicked);
}

void RemoteAssistHistoryItem::setEntry(const client_core::remote_assist::RemoteAssistHistoryItemData& entry) {
    publisherDeviceId_ = QString::fromStdString(entry.publisherDeviceId);
    id_ = QString::fromStdString(entry.id);
    code_ = QString::fromStdString(entry.verifyCode);
    name_ = QString::fromStdString(entry.name);
    if (entry.favorite != favorite_) favoriteBtn_->changeIconPrefix(starPrefix(entry.favorite));
    favorite_ = entry.favorite;
    updateLabel();
}

void RemoteAssistHistoryItem::updateLabel() {
    const QString& full = name_.isEmpty() ? id_ : name_;
    QString shown = full.left(kMaxElidedChars);
    if (shown.size() < full.size() && shown.at(shown.size() - 1).isHighSurrogate()) shown.chop(1);
    QString elided = QFontMetrics(nameLabel_->font()).elidedText(shown, Qt::ElideRight, kNameWidth);
    if (shown.size() < full.size() && elided == shown) elided.append(QChar(0x2026));  // the cut part is not shown
    nameLabel_->setText(elided);
}

void RemoteAssistHistoryItem::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    update();
}

void RemoteAssistHistoryItem::setFavoriteState(bool favorite, const QString& publisherDeviceId) {
    if (!publisherDeviceId.isEmpty()) publisherDeviceId_ = publisherDeviceId;
    if (favorite == favorite_) return;
    favorite_ = favorite;
    favoriteBtn_->changeIconPrefix(starPrefix(favorite));
}

void RemoteAssistHistoryItem::onFavBtnClicked() {
    if (favorite_) {
        Q_EMIT sigUnfavorite(id_);
    } else {
        Q_EMIT sigFavorite(id_, name_);
    }
}

void RemoteAssistHistoryItem::onDelBtnClicked() { Q_EMIT sigDelete(id_); }

QString RemoteAssistHistoryItem::backgroundResource() const {
    static const char* const kNormal[] = {"item_bg_normal", "item_bg_hover", "item_bg_clicked"};
    static const char* const kHighlighted[] = {"item_highlight", "item_highlight_hover", "item_highlight_clicked"};
    const int state = qBound(0, state_, 2);
    return QStringLiteral(":/remote_assist/%1.svg")
        .arg(QLatin1String(highlighted_ ? kHighlighted[state] : kNormal[state]));
}

void RemoteAssistHistoryItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QSvgRenderer renderer(backgroundResource());
    renderer.render(&painter, QRectF(rect()));
}

void RemoteAssistHistoryItem::setVisualState(int state) {
    state_ = state;
    update();
}

void RemoteAssistHistoryItem::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->pos();
    if (favoriteBtn_->geometry().contains(pos) || removeBtn_->geometry().contains(pos)) {
        QWidget::mousePressEvent(event);
        return;
    }
    setVisualState(2);
    Q_EMIT sigClicked(id_, code_, publisherDeviceId_);
}

void RemoteAssistHistoryItem::mouseReleaseEvent(QMouseEvent*) { setVisualState(1); }

void RemoteAssistHistoryItem::enterEvent(QEvent*) { setVisualState(1); }

void RemoteAssistHistoryItem::leaveEvent(QEvent*) { setVisualState(0); }

}  // namespace client_ui::remote_assist
