/*
 * Draws one quick-launch tile and gets its icon. setAppData fills in the texts and calls
 * setIconUrl, which answers from the disk cache, the network or both; pictures are decoded on
 * another thread and handed back to a callback of the tile. iconState_ decides which of three
 * pixmaps paintEvent draws. The callbacks compare their address or reply with the current one, so
 * a tile given new data ignores late results. Clicks leave through sigAppItemClicked unless
 * setItemEnabled or dismiss has switched them off.
 */
#include "client_ui/shell/features/device_data/ui/quick_launch/quick_launch_item.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTextLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_thumbnail.h"
#include "client_ui/shell/support/common/bounded_reply.h"
#include "client_ui/shell/support/common/file_cache.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/image_render.h"
#include "client_ui/uikit/utils/picture_decode_queue.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log_line.h"

namespace client_ui::device_data {
namespace {

using client::theme::ThemeColorToken;
using client_core::device_detail::DeviceDetailQuickLaunchApp;

constexpr const char* kTag = "Client.Device";
constexpr int kNameWidth = 84;
constexpr qint64 kCacheSeconds = 7 * 24 * 3600;
constexpr int kScaleMs = 80;

QFont nameFont() {
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(12);
    return font;
}

QString keyPart(const std::string& text) { return QString::fromStdString(text).trimmed().toLower(); }

// pixels counts device pixels while the SVG renderer takes a logical size: 96 at scale 2 is asked
// for as 48. A null result falls back to loading the path as an ordinary image.
QPixmap scaledAsset(const QString& path, int pixels, int scale) {
    QPixmap pixmap = ui_kit::renderSvgPixmap(path, QSize(pixels / scale, pixels / scale), scale);
    if (pixmap.isNull()) pixmap = QPixmap(path).scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

}  // namespace

// The trimmed text decides, so a path of blanks counts as empty and the next field is tried. The
// prefixes keep equal texts from different fields apart: " C:\App.EXE " gives p:c:\app.exe.
QString quickLaunchTileKey(const DeviceDetailQuickLaunchApp& app) {
    if (const QString path = keyPart(app.launch_app_path); !path.isEmpty()) return QStringLiteral("p:") + path;
    if (const QString key = keyPart(app.app_key); !key.isEmpty()) return QStringLiteral("k:") + key;
    if (const QString id = keyPart(app.dapp_id); !id.isEmpty()) return QStringLiteral("d:") + id;
    return {};
}

QStringList quickLaunchNameLines(const QString& name) {
    const QFont font = nameFont();
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(name) <= kNameWidth) return {name};
    QStringList lines;
    QTextLayout layout(name, font);
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Up to three lines are laid out though two are drawn: the third shows that the name goes on.
    // It stays in the returned list, and paintEvent ignores it.
    while (lines.size() < 3) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(kNameWidth);
        lines << name.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (lines.size() > 2) {
        // The dots go on first, then the character before them is removed until the line fits:
        // "Controller..." has 13 characters, index 9 goes, and "Controlle..." is left. The size
        // check stops the loop at the bare dots.
        QString second = lines[1] + QStringLiteral("...");
        while (second.size() > 3 && metrics.horizontalAdvance(second) > kNameWidth) second.remove(second.size() - 4, 1);
        lines[1] = second;
    } else if (!lines.isEmpty()) {
        lines[0] = metrics.elidedText(lines[0], Qt::ElideRight, kNameWidth);
    }
    return lines;
}

namespace {

// Icons come from any device of the account: bounded like every outside
// picture, and decoded no larger than the tile shows them.
ui_kit::PictureLimits quickLaunchIconLimits(int pixels) {
    ui_kit::PictureLimits limits = ui_kit::pictureLimits(ui_kit::PictureUse::Icon);
    limits.maxBytes = QuickLaunchItem::kMaxIconBytes;
    limits.decodeWithin = QSize(pixels, pixels);
    return limits;
}

}  // namespace

// The aspect ratio is kept, so a 200 x 100 picture at assetScale 2 comes out as 96 x 48. The work
// stays on QImage because QPixmap belongs to the GUI thread and this runs on the decoding thread.
QImage decodeQuickLaunchIcon(const QByteArray& bytes, int assetScale) {
    const int pixels = QuickLaunchItem::kIconSize * assetScale;
    const ui_kit::DecodedPicture decoded = ui_kit::decodePicture(bytes, quickLaunchIconLimits(pixels));
    if (!decoded.ok()) return {};
    const QImage scaled = decoded.image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) return {};
    QImage rounded(scaled.size(), QImage::Format_ARGB32_Premultiplied);
    rounded.fill(ui_kit::themeColor(ThemeColorToken::kFillTransparent));
    QPainter painter(&rounded);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rounded.rect()), 2 * assetScale, 2 * assetScale);
    painter.setClipPath(clip);
    painter.drawImage(0, 0, scaled);
    painter.end();
    return rounded;
}

QuickLaunchItem::QuickLaunchItem(QWidget* parent) : ui_kit::ScaleAnimationWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

// The shared network manager owns the replies: a download must not outlive its tile.
QuickLaunchItem::~QuickLaunchItem() { dropPendingReply(); }

QuickLaunchItem* QuickLaunchItem::createAddItem(QWidget* parent) {
    auto* item = new QuickLaunchItem(parent);
    item->setupAddItem(QStringLiteral("device/devicelist/add_app.svg"), ui_text::kAdd);
    return item;
}

void QuickLaunchItem::setName(const QString& name) {
    texts_.appName = name;
    if (texts_.appName.isEmpty()) {
        ORVO_LOG_INFO(kTag) << "App name is empty, set to unknown";
        texts_.appName = ui_text::kUnknown;
    }
    nameLines_ = quickLaunchNameLines(texts_.appName);
    if (nameLines_.isEmpty()) {
        ORVO_LOG_INFO(kTag) << "app_name is empty";
        nameLines_ << texts_.appName;
    }
}

// setIconUrl can return without scheduling a repaint; the update in setItemEnabled at the end
// covers that. An empty launch_app_id is replaced by the dapp_id, so the click then carries that
// id twice.
void QuickLaunchItem::setAppData(const DeviceDetailQuickLaunchApp& app) {
    texts_.dappId = QString::fromStdString(app.dapp_id);
    texts_.cpcAppId = QString::fromStdString(app.cpc_app_id);
    texts_.appKey = QString::fromStdString(app.app_key);
    texts_.launchAppPath = QString::fromStdString(app.launch_app_path);
    texts_.launchAppId = QString::fromStdString(app.launch_app_id.empty() ? app.dapp_id : app.launch_app_id);
    setObjectName(quickLaunchTileKey(app));
    setIconUrl(QString::fromStdString(app.icon_url));
    setName(QString::fromStdString(app.app_name));
    setItemEnabled(app.available);
}

void QuickLaunchItem::setupAddItem(const QString& iconName, const QString& name) {
    assetScale_ = ui_kit::assetScaleFactor(this, false);
    iconPixmap_ = ui_kit::renderSvgPixmapForWidget(QStringLiteral(":/") + iconName, QSize(kIconSize, kIconSize), this);
    // Both ids carry the marker, so the receiver of a click can tell this tile from an
    // application.
    texts_.dappId = texts_.launchAppId = QLatin1String(kAddAppId);
    texts_.appKey.clear();
    setObjectName(QLatin1String(kAddAppId));
    setName(name);
    iconState_ = 1;
    update();
}

void QuickLaunchItem::setItemEnabled(bool enabled) {
    if (enabled) {
        interactionDisabled_ = false;
        mouseStatus_ = ui_kit::kMouseNormal;
        opacity_ = 1.0;
        setCursor(Qt::PointingHandCursor);
    } else {
        // The animation has to stop before the ratio is reset, or its next step would overwrite
        // 1.0 through setScaleRatio.
        stopAnimation();
        mouseStatus_ = ui_kit::kMouseDisabled;
        interactionDisabled_ = true;
        scaleRatio_ = 1.0;
        opacity_ = 0.35;
        setCursor(Qt::ArrowCursor);
    }
    update();
}

// Clicks and the download end at once, because the tile lives on until the event loop runs the
// deferred deletion.
void QuickLaunchItem::dismiss() {
    dismissed_ = true;
    interactionDisabled_ = true;
    stopAnimation();
    dropPendingReply();
    close();
    deleteLater();
}

void QuickLaunchItem::setScaleRatio(double ratio) {
    scaleRatio_ = ratio;
    update();
}

void QuickLaunchItem::onClicked() {
    if (interactionDisabled_) return;
    Q_EMIT sigAppItemClicked(texts_.dappId, texts_.appKey, texts_.launchAppId, texts_.launchAppPath, texts_.appName,
                             texts_.cpcAppId);
}

// Opacity changes at once, the scale over 80 ms. Hover aims at 1.08; pressed aims at 1.0 with
// opacity 0.7.
void QuickLaunchItem::updateVisualState(int state) {
    double target = 1.0;
    double opacity = 1.0;
    switch (state) {
        case ui_kit::kMouseHover:
            target = 1.08;
            break;
        case ui_kit::kMousePressed:
            opacity = 0.7;
            break;
        case ui_kit::kMouseDisabled:
            opacity_ = 0.35;
            update();
            return;
        default:
            break;
    }
    opacity_ = opacity;
    if (qFuzzyCompare(scaleRatio_, target)) {
        ORVO_LOG_INFO(kTag) << (target > 1.0 ? "scale ratio is max" : "scale ratio is min");
        update();
        return;
    }
    if (!animationGroup()) {
        setScaleRatio(target);
        return;
    }
    // Starts at the current ratio, so a reversal halfway does not jump: leaving at 1.04 runs from
    // 1.04 to 1.0. The group takes ownership. The name must match the Q_PROPERTY.
    auto* animation = new QPropertyAnimation(this, "scaleRatio");
    animation->setDuration(kScaleMs);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setStartValue(scaleRatio_);
    animation->setEndValue(target);
    animationGroup()->addAnimation(animation);
}

void QuickLaunchItem::setIconUrl(const QString& url) {
    assetScale_ = ui_kit::assetScaleFactor(this, false);
    const int pixels = kIconSize * assetScale_;
    loadingPixmap_ = scaledAsset(QStringLiteral(":/apps_manager/app_loading.svg"), pixels, assetScale_);
    failedPixmap_ = scaledAsset(QStringLiteral(":/apps_manager/app_icon_failed.svg"), pixels, assetScale_);
    // Reuse needs a loaded icon: the same address in state 0 or 2 starts over, which gives a
    // failed icon another try.
    if (url == iconUrl_ && iconState_ == 1) return;  // a reused tile keeps its icon
    iconUrl_ = url;
    iconPixmap_ = QPixmap();
    dropPendingReply();
    if (url.isEmpty()) {
        iconState_ = 2;
        return;
    }
    if (!isFetchableThumbnailAddress(url)) {
        ORVO_LOG_WARN(kTag) << "quick_launch_icon_load result=failed reason=invalid_url_scheme";
        iconState_ = 2;
        return;
    }
    iconState_ = 0;
    QString path;
    if (common::cachedFileForKey(QStringLiteral("QuickLaunchItem") + url, &path)) {
        const QDateTime modified = QFileInfo(path).lastModified();
        // The limit is 604800 seconds. A file 6 days old is decoded without a download; one 8 days
        // old is decoded while a new download runs beside it.
        const bool fresh = modified.isValid() && modified.secsTo(QDateTime::currentDateTime()) <= kCacheSeconds;
        ui_kit::queuePictureFileDecode(this, path, quickLaunchIconLimits(kIconSize * assetScale_),
                                       [this, url, fresh](const ui_kit::DecodedPicture& decoded) {
                                           onCachedIconDecoded(url, fresh, decoded);
                                       });
        if (fresh) return;
    }
    fetchIcon();
}

// Cache and download can finish in either order. A cached icon gives way to a downloaded one but
// fills in after a failed download, which leaves iconPixmap_ null. If the cached file does not
// decode, just the fresh case starts a download; for a stale file setIconUrl has already done so.
void QuickLaunchItem::onCachedIconDecoded(const QString& url, bool fresh, const ui_kit::DecodedPicture& decoded) {
    if (url != iconUrl_) return;
    if (!decoded.ok()) {
        ORVO_LOG_WARN(kTag) << "quick_launch_icon_load result=failed reason=cache_read_failed";
        if (fresh) fetchIcon();
        update();
        return;
    }
    // A download that finished first brought the newer icon.
    if (!iconPixmap_.isNull()) return;
    iconPixmap_ = QPixmap::fromImage(decoded.image);
    iconPixmap_.setDevicePixelRatio(assetScale_);
    iconState_ = 1;
    update();
}

// pendingReply_ is cleared first: should abandoning finish the reply at once, onIconReply sees
// that it is not the pending one and stops. Without a download under way, a null reply is passed
// on.
void QuickLaunchItem::dropPendingReply() {
    QNetworkReply* reply = pendingReply_;
    pendingReply_ = nullptr;
    common::abandonReply(reply, this);
}

void QuickLaunchItem::fetchIcon() {
    QNetworkRequest request{QUrl(iconUrl_, QUrl::TolerantMode)};
    request.setTransferTimeout(10000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = common::getBounded(common::sharedNetworkAccessManager(), request, kMaxIconBytes);
    pendingReply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onIconReply(reply); });
}

void QuickLaunchItem::onIconReply(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != pendingReply_) return;
    pendingReply_ = nullptr;
    // Asked before error(), because a reply aborted for its size also reports an error. Here and
    // below, state 2 is set only without a pixmap, so a stale cached icon stays visible.
    if (common::bodyTooLarge(reply)) {
        ORVO_LOG_WARN(kTag) << "quick_launch_icon_load result=failed reason=too_large limit=" << kMaxIconBytes;
        if (iconPixmap_.isNull()) iconState_ = 2;
        update();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        ORVO_LOG_WARN(kTag) << "quick_launch_icon_load result=failed code=" << static_cast<int>(reply->error());
        if (iconPixmap_.isNull()) iconState_ = 2;
        update();
        return;
    }
    // Reading one byte past the limit, 4194305 in all, keeps an oversized body oversized, so the
    // decoder refuses it instead of getting a cut-off picture.
    const QByteArray bytes = reply->read(kMaxIconBytes + 1);
    const int scale = assetScale_;
    // The first function runs on the decoding thread, so it works on copies of the bytes and the
    // scale and leaves the tile's members alone. The second carries the address for the check in
    // onIconDecoded.
    ui_kit::queuePictureWork(
        this,
        [bytes, scale] {
            ui_kit::DecodedPicture rounded;
            rounded.image = decodeQuickLaunchIcon(bytes, scale);
            rounded.size = rounded.image.size();
            rounded.error = rounded.image.isNull() ? ui_kit::PictureError::Unreadable : ui_kit::PictureError::None;
            return rounded;
        },
        [this, url = iconUrl_, size = bytes.size()](const ui_kit::DecodedPicture& rounded) {
            onIconDecoded(url, size, rounded.image);
        });
}

void QuickLaunchItem::onIconDecoded(const QString& url, int bytes, const QImage& rounded) {
    if (url != iconUrl_) return;
    if (rounded.isNull()) {
        ORVO_LOG_WARN(kTag) << "quick_launch_icon_load result=failed reason=decode bytes=" << bytes;
        if (iconPixmap_.isNull()) iconState_ = 2;
        update();
        return;
    }
    iconPixmap_ = QPixmap::fromImage(rounded);
    iconPixmap_.setDevicePixelRatio(assetScale_);
    iconState_ = 1;
    // Stored already scaled and rounded, with PNG keeping the transparent corners. The key must
    // stay the same as the one setIconUrl looks up, or the cache would miss.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    rounded.save(&buffer, "PNG");
    common::writeFileAsync(QStringLiteral("QuickLaunchItem") + iconUrl_, png);
    update();
}

void QuickLaunchItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The origin moves to the middle of the 92 x 94 tile so that it grows evenly. The unscaled
    // icon lies at 22, 4 and the text rows at y 58 and 74. At 1.08 a name line of 84 pixels is
    // about 91 wide and still fits.
    painter.translate(46, 47);
    painter.scale(scaleRatio_, scaleRatio_);
    painter.setOpacity(opacity_);
    const QPixmap& icon = iconState_ == 1 ? iconPixmap_ : iconState_ == 2 ? failedPixmap_ : loadingPixmap_;
    if (!icon.isNull()) painter.drawPixmap(QRect(-24, -43, 48, 48), icon);
    painter.setFont(nameFont());
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kBorderBlackAlpha230));
    if (!nameLines_.isEmpty()) painter.drawText(QRect(-44, 11, 88, 16), Qt::AlignCenter, nameLines_[0]);
    if (nameLines_.size() >= 2) painter.drawText(QRect(-44, 27, 88, 16), Qt::AlignCenter, nameLines_[1]);
}

}  // namespace client_ui::device_data
