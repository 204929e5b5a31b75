#pragma once

// Fetches a device's desktop picture for its card. Only http and https
// addresses are fetched (anything else, a local path included, is refused);
// a picture enters the disk cache only after it decoded, and a cached file
// that no longer decodes is fetched again.
//
// Threading: GUI thread only; replies arrive on it.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace client_ui::device_data {

class DesktopImageLoader : public QObject {
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 10000;

    // `cacheDir` holds the decoded pictures (created on first store).
    explicit DesktopImageLoader(const QString& cacheDir, QObject* parent = nullptr);

    // One picture at a time: a new load drops the previous reply.
    void load(const QString& address);
    QString cachePath(const QString& address) const;

Q_SIGNALS:
    void loaded(const QImage& image);
    void failed(const QString& reason);

private:
    void onFinished(QNetworkReply* reply, const QString& address);

    QString cacheDir_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> pending_;
};

}  // namespace client_ui::device_data
