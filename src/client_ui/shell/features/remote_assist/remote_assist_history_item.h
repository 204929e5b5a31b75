#pragma once

// One tile of the recent-connections card: a favourite star, the partner's
// name (or ID) and a remove cross. A press outside the two buttons asks to
// connect to the partner. GUI thread only.

#include <QWidget>

namespace client_core::remote_assist {
struct RemoteAssistHistoryItemData;
}
namespace ui_kit {
class SvgPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::remote_assist {

class RemoteAssistHistoryItem : public QWidget {
    Q_OBJECT
public:
    RemoteAssistHistoryItem(const client_core::remote_assist::RemoteAssistHistoryItemData& entry,
                            QWidget* parent = nullptr);

    void setEntry(const client_core::remote_assist::RemoteAssistHistoryItemData& entry);
    void setHighlighted(bool highlighted);
    // A non-empty publisher device id replaces the stored one.
    void setFavoriteState(bool favorite, const QString& publisherDeviceId);

    const QString& id() const { return id_; }
    const QString& code() const { return code_; }
    const QString& name() const { return name_; }
    const QString& publisherDeviceId() const { return publisherDeviceId_; }
    bool isFavorite() const { return favorite_; }
    bool isHighlighted() const { return highlighted_; }
    int visualState() const { return state_; }
    // The background picture for the current state and highlight.
    QString backgroundResource() const;

Q_SIGNALS:
    void sigClicked(QString id, QString code, QString publisher_device_id);
    void sigFavorite(QString id, QString name);
    void sigUnfavorite(QString id);
    void sigDelete(QString id);

public Q_SLOTS:
    void onFavBtnClicked();
    void onDelBtnClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setVisualState(int state);
    void updateLabel();

    QString publisherDeviceId_;
    QString id_;
    QString code_;
    QString name_;
    bool favorite_ = false;
    bool highlighted_ = false;
    int state_ = 0;  // 0 normal, 1 hovered, 2 pressed
    ui_kit::SvgPushButton* favoriteBtn_ = nullptr;
    ui_kit::ThemedLabel* nameLabel_ = nullptr;
    ui_kit::SvgPushButton* removeBtn_ = nullptr;
};

}  // namespace client_ui::remote_assist
