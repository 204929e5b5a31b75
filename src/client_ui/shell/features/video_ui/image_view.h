#pragma once

// A picture view with three pictures: loading, loaded and failed. The render
// surface puts one over itself while a session starts and loads the device's
// desktop picture into it by its web address; until then, and when the
// download fails, the loading or failure picture shows. Pictures are kept in
// one process-wide cache by address, of at most kPictureCacheBytes of pixels
// (the least recently shown go first).
//
// Only web addresses ("https://", "http://") are loaded, through the
// fetcher; any other address fails: an address that comes from outside
// never names a file of this machine. The loading and failure pictures are
// set by path (resources of the program).
//
// Threading: GUI thread; a fetcher may complete on any thread. Downloaded
// bytes are decoded on the picture queue's thread (picture_decode_queue.h).

#include <QPixmap>
#include <QWidget>
#include <functional>

namespace client_ui::video_ui {

class ImageView : public QWidget {
    Q_OBJECT

public:
    using Completion = std::function<void(bool success, const QByteArray& bytes)>;
    using Fetcher = std::function<void(const QString& url, Completion done)>;

    static constexpr qint64 kPictureCacheBytes = 64 * 1024 * 1024;

    explicit ImageView(QWidget* parent);

    void setUrl(const QString& url);
    void setLoadingPicture(const QString& path);
    void setFailurePicture(const QString& path);
    // Replaces the fetcher and tries an address that is not loaded yet again.
    void setFetcher(Fetcher fetcher);
    void setScaleMode(int mode) { scaleMode_ = mode; }  // 0 crop, 1 pad, 2 stretch
    void setRoundedClip(bool on) { roundedClip_ = on; }
    void setRadius(int radius) { radius_ = radius; }
    void setOverlay(const QPixmap& picture) { overlay_ = picture; }
    void clearOverlay() { overlay_ = QPixmap(); }
    QPixmap loadedPicture() const { return loaded_; }
    void setLoadedPicture(const QPixmap& picture);
    void markFailed();
    int loadState() const { return loadState_; }  // 0 loading, 1 loaded, 2 failed
    QString url() const { return url_; }

Q_SIGNALS:
    void fetechPixmapFinished(QPixmap pixmap);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap pictureFromPath(const QString& path) const;
    void showLoaded(const QPixmap& picture);
    void onFetched(const QString& url, int serial, bool success, const QByteArray& bytes);

    QPixmap overlay_;
    QPixmap loading_;
    QPixmap loaded_;
    QPixmap failure_;
    int loadState_ = 0;
    int scaleMode_ = 2;
    QString url_;
    bool roundedClip_ = true;
    int radius_ = 6;
    int requestSerial_ = 0;
    Fetcher fetcher_;
};

}  // namespace client_ui::video_ui
