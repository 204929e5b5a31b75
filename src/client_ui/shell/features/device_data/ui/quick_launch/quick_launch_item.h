#pragma once

// One tile of the quick-launch panel: an application of the remote device
// (its icon over its name) or the "Add" tile. It grows a little under the
// pointer and fades when pressed or unavailable; a click reports the tile's
// six texts.
//
// Icons come only from http or https addresses (backend input: nothing else
// is read), are cached on disk for seven days, and reach the cache only once
// they decode.
//
// Threading: GUI thread only; the icon download reports there. Icons are
// decoded on the picture queue's thread (picture_decode_queue.h); a result
// for an address the tile no longer shows is dropped.

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include "client_core/homepage/device_detail/presenter/device_detail_view.h"
#include "client_ui/uikit/widgets/animation/scale_animation_widget.h"

class QNetworkReply;

namespace ui_kit {
struct DecodedPicture;
}

namespace client_ui::device_data {

// The texts of a tile's click, in the order of the signal.
struct QuickLaunchTileTexts {
    QString dappId;
    QString appKey;
    QString launchAppId;
    QString launchAppPath;
    QString appName;
    QString cpcAppId;
};

// The tile's key: "p:" path, else "k:" key, else "d:" id (each lower-cased
// and trimmed), else empty.
QString quickLaunchTileKey(const client_core::device_detail::DeviceDetailQuickLaunchApp& app);
// The name's display lines in 84 pixels of 12-pixel text: one line when it
// fits, else up to two, the second ending in "..." when more would follow.
QStringList quickLaunchNameLines(const QString& name);
// Downloaded icon bytes as the tile shows and caches them: decoded, scaled
// into a square of 48 x assetScale pixels and given rounded corners. A null
// image for bytes over the size limit or that do not decode. Any thread.
QImage decodeQuickLaunchIcon(const QByteArray& bytes, int assetScale);

class QuickLaunchItem : public ui_kit::ScaleAnimationWidget {
    Q_OBJECT
    Q_PROPERTY(double scaleRatio READ scaleRatio WRITE setScaleRatio)

public:
    static constexpr int kWidth = 92;
    static constexpr int kHeight = 94;
    static constexpr int kIconSize = 48;
    // Larger icon replies are aborted while they arrive, never decoded.
    static constexpr qint64 kMaxIconBytes = 4 * 1024 * 1024;
    static constexpr const char* kAddAppId = "addAppId";

    explicit QuickLaunchItem(QWidget* parent);
    ~QuickLaunchItem() override;
    static QuickLaunchItem* createAddItem(QWidget* parent);

    void setAppData(const client_core::device_detail::DeviceDetailQuickLaunchApp& app);
    void setupAddItem(const QString& iconName, const QString& name);
    void setItemEnabled(bool enabled);
    // Leaves for good: no more input, closed and deleted later.
    void dismiss();
    // Dismissed tiles stay children of the grid until the deletion runs.
    bool dismissed() const { return dismissed_; }

    double scaleRatio() const { return scaleRatio_; }
    void setScaleRatio(double ratio);
    // 0 loading, 1 loaded, 2 failed.
    int iconState() const { return iconState_; }
    const QStringList& nameLines() const { return nameLines_; }
    const QuickLaunchTileTexts& texts() const { return texts_; }
    double opacity() const { return opacity_; }

Q_SIGNALS:
    void sigAppItemClicked(QString dapp_id, QString app_key, QString launch_app_id, QString launch_app_path,
                           QString app_name, QString cpc_app_id);

protected:
    void onClicked() override;
    void updateVisualState(int state) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setIconUrl(const QString& url);
    void onCachedIconDecoded(const QString& url, bool fresh, const ui_kit::DecodedPicture& decoded);
    void fetchIcon();
    // Aborts the icon download under way, if any, without its reply reaching this tile.
    void dropPendingReply();
    void onIconReply(QNetworkReply* reply);
    void onIconDecoded(const QString& url, int bytes, const QImage& rounded);
    void setName(const QString& name);

    QuickLaunchTileTexts texts_;
    QStringList nameLines_;
    double scaleRatio_ = 1.0;
    double opacity_ = 1.0;
    QPixmap loadingPixmap_;
    QPixmap iconPixmap_;
    QPixmap failedPixmap_;
    int iconState_ = 0;
    QString iconUrl_;
    QPointer<QNetworkReply> pendingReply_;
    int assetScale_ = 1;
    bool dismissed_ = false;
};

}  // namespace client_ui::device_data
