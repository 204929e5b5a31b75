#include "client_ui/shell/features/remote_assist/remote_assist_history_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client_core/homepage/remote_assist/presenter/remote_assist_page_view.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_assist/history_action_button.h"
#include "client_ui/shell/features/remote_assist/remote_assist_history_item.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/controls/loading_blocker_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::remote_assist {
namespace {

constexpr int kColumns = 4;
constexpr int kUnavailableHeight = 90;

ui_kit::ThemedLabel* makeLabel(QWidget* parent, const QString& text, int pixels, client::theme::ThemeColorToken color) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setTextColor(color);
    label->setTextPixelSize(pixels);
    label->setFontWeight(400);
    label->setText(text);
    return label;
}

}  // namespace

RemoteAssistHistoryPanel::RemoteAssistHistoryPanel(QWidget* parent) : QWidget(parent) {
    // The panel spans the card's full width: a painted background would
    // cover the card's border, so the card's own white shows through.
    setAttribute(Qt::WA_TranslucentBackground, false);
    setObjectName(QStringLiteral("RemoteAssistHistoryPanel"));
    setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("QWidget#RemoteAssistHistoryPanel{ background: @ThemeColor(kFillSolidWhite); }")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 12, 0, 18);
    outer->setSpacing(8);
    auto* title = new QHBoxLayout();
    title->setContentsMargins(16, 0, 16, 0);
    title->setSpacing(0);
    auto* titleLabel = makeLabel(this, ui_text::kRecentConnections, 14, client::theme::kTextBlackAlpha230);
    titleLabel->setObjectName(QStringLiteral("historyTitleLabel"));
    titleLabel->setFixedHeight(24);
    spinner_ = new ui_kit::SpinIconWidget(QSize(16, 16), this);
    spinner_->setObjectName(QStringLiteral("historyLoadingSpinner"));
    spinner_->setImageName(QStringLiteral("remote_assist/recent_loading"));
    spinner_->hide();
    clearBtn_ = new HistoryActionButton(this);
    clearBtn_->setObjectName(QStringLiteral("historyClearBtn"));
    clearBtn_->setIconName(QStringLiteral("remote_assist/collect_remove"));
    clearBtn_->setButtonText(ui_text::kClearHistory);
    title->addWidget(titleLabel);
    title->addSpacing(4);
    title->addWidget(spinner_, 0, Qt::AlignVCenter);
    title->addStretch();
    title->addWidget(clearBtn_);
    outer->addLayout(title);

    listArea_ = new QWidget(this);
    listArea_->setObjectName(QStringLiteral("historyListArea"));
    listArea_->setFixedHeight(68);
    unavailableLabel_ = makeLabel(listArea_, ui_text::kRecentConnectionsAreUnavailableInThisVersion, 12,
                                  client::theme::kTextBlackAlpha115);
    unavailableLabel_->setObjectName(QStringLiteral("historyUnavailableLabel"));
    unavailableLabel_->setFixedHeight(28);
    unavailableLabel_->setAlignment(Qt::AlignCenter);
    unavailableLabel_->hide();
    outer->addWidget(listArea_);

    cover_ = new ui_kit::LoadingBlockerWidget(this);
    setFixedHeight(kUnavailableHeight);
    connect(clearBtn_, &HistoryActionButton::sigClicked, this, &RemoteAssistHistoryPanel::sigClearAll);
}

RemoteAssistHistoryItem* RemoteAssistHistoryPanel::addTile(
    const client_core::remote_assist::RemoteAssistHistoryItemData& entry) {
    const int k = tiles_.size();
    auto* tile = new RemoteAssistHistoryItem(entry, listArea_);
    tile->move(16 + 145 * (k % kColumns), 40 * (k / kColumns));
    connect(tile, &RemoteAssistHistoryItem::sigClicked, this, &RemoteAssistHistoryPanel::sigItemClicked);
    connect(tile, &RemoteAssistHistoryItem::sigFavorite, this, &RemoteAssistHistoryPanel::sigFavoriteItem);
    connect(tile, &RemoteAssistHistoryItem::sigUnfavorite, this, &RemoteAssistHistoryPanel::sigUnfavoriteItem);
    connect(tile, &RemoteAssistHistoryItem::sigDelete, this, &RemoteAssistHistoryPanel::sigDeleteItem);
    tile->show();
    tiles_.append(tile);
    return tile;
}

void RemoteAssistHistoryPanel::removeLastTile() {
    RemoteAssistHistoryItem* tile = tiles_.takeLast();
    tile->hide();
    tile->deleteLater();
}

void RemoteAssistHistoryPanel::removeAllTiles() {
    while (!tiles_.isEmpty()) removeLastTile();
}

void RemoteAssistHistoryPanel::showUnavailable() {
    removeAllTiles();
    unavailableLabel_->show();
    setFixedHeight(kUnavailableHeight);
    fitLoadingCover();
    show();
}

void RemoteAssistHistoryPanel::setHistoryEntries(
    const std::vector<client_core::remote_assist::RemoteAssistHistoryItemData>& entries) {
    if (!available_) {
        showUnavailable();
        return;
    }
    unavailableLabel_->hide();
    if (entries.empty()) {
        removeAllTiles();
        hide();
        return;
    }
    const int n = std::min<int>(static_cast<int>(entries.size()), kMaxTiles);
    while (tiles_.size() < n) addTile(entries[static_cast<size_t>(tiles_.size())]);
    while (tiles_.size() > n) removeLastTile();
    for (int i = 0; i < n; ++i) {
        tiles_[i]->setEntry(entries[static_cast<size_t>(i)]);
        tiles_[i]->setHighlighted(tiles_[i]->id() == highlightKey_);
    }
    setFixedHeight((n + kColumns - 1) / kColumns * 40 + 50);
    fitLoadingCover();
    show();
}

void RemoteAssistHistoryPanel::setHistoryAvailable(bool available) {
    available_ = available;
    clearBtn_->setEnabled(available);
    if (available) {
        unavailableLabel_->hide();
        return;
    }
    showUnavailable();
}

void RemoteAssistHistoryPanel::setHighlightKey(const QString& id) {
    highlightKey_ = id;
    for (RemoteAssistHistoryItem* tile : tiles_) tile->setHighlighted(tile->id() == id);
}

void RemoteAssistHistoryPanel::setHistoryLoading(bool loading) {
    if (!loading) {
        spinner_->setSpinning(false);
        spinner_->hide();
        cover_->hide();
        return;
    }
    spinner_->show();
    spinner_->setSpinning(true);
    if (cover_->parentWidget() != this) cover_->setParent(this);
    cover_->setGeometry(rect());
    cover_->raise();
    cover_->show();
    spinner_->raise();
}

void RemoteAssistHistoryPanel::updateHistoryItem(const QString& id, const QString& publisherDeviceId, bool favorite) {
    for (RemoteAssistHistoryItem* tile : tiles_) {
        if (tile->id() == id) {
            tile->setFavoriteState(favorite, publisherDeviceId);
            return;
        }
    }
}

QString RemoteAssistHistoryPanel::publisherDeviceIdOf(const QString& id) const {
    for (RemoteAssistHistoryItem* tile : tiles_) {
        if (tile->id() == id) return tile->publisherDeviceId();
    }
    return QString();
}

void RemoteAssistHistoryPanel::fitLoadingCover() {
    if (!cover_->isHidden()) cover_->setGeometry(0, 0, width(), height());
}

void RemoteAssistHistoryPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitLoadingCover();
    unavailableLabel_->setGeometry(0, 0, listArea_->width(), unavailableLabel_->height());
}

}  // namespace client_ui::remote_assist
