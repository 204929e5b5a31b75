#pragma once

// The recent-connections card of the partner card: a title row with a
// loading spinner and a "clear records" button over up to eight tiles in
// rows of four. It holds no data beyond its tiles; the content feeds it and
// turns its signals into the page's requests. While loading, a transparent
// cover takes the clicks meant for the tiles. GUI thread only.

#include <QList>
#include <QWidget>
#include <vector>

namespace client_core::remote_assist {
struct RemoteAssistHistoryItemData;
}
namespace ui_kit {
class LoadingBlockerWidget;
class SpinIconWidget;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::remote_assist {

class HistoryActionButton;
class RemoteAssistHistoryItem;

class RemoteAssistHistoryPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTiles = 8;

    explicit RemoteAssistHistoryPanel(QWidget* parent = nullptr);

    void setHistoryEntries(const std::vector<client_core::remote_assist::RemoteAssistHistoryItemData>& entries);
    void setHistoryAvailable(bool available);
    void setHighlightKey(const QString& id);
    void setHistoryLoading(bool loading);
    void updateHistoryItem(const QString& id, const QString& publisherDeviceId, bool favorite);
    QString publisherDeviceIdOf(const QString& id) const;

    const QList<RemoteAssistHistoryItem*>& tiles() const { return tiles_; }
    bool isHistoryAvailable() const { return available_; }

Q_SIGNALS:
    void sigItemClicked(QString id, QString code, QString publisher_device_id);
    void sigFavoriteItem(QString id, QString name);
    void sigUnfavoriteItem(QString id);
    void sigDeleteItem(QString id);
    void sigClearAll();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    RemoteAssistHistoryItem* addTile(const client_core::remote_assist::RemoteAssistHistoryItemData& entry);
    void removeLastTile();
    void removeAllTiles();
    void showUnavailable();
    void fitLoadingCover();

    QWidget* listArea_ = nullptr;
    ui_kit::SpinIconWidget* spinner_ = nullptr;
    ui_kit::LoadingBlockerWidget* cover_ = nullptr;
    ui_kit::ThemedLabel* unavailableLabel_ = nullptr;
    HistoryActionButton* clearBtn_ = nullptr;
    bool available_ = true;
    QString highlightKey_;
    QList<RemoteAssistHistoryItem*> tiles_;
};

}  // namespace client_ui::remote_assist
