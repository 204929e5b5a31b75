#pragma once

// Takes the addresses the code under test opens with QDesktopServices in
// place of a browser, for as long as it lives. One at a time per scheme.
//
// Threading: GUI thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kit_test {

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlRecorder(QString scheme = QStringLiteral("https"));
    ~UrlRecorder() override;

    QList<QUrl> urls;
    QStringList texts() const;

public Q_SLOTS:
    void open(const QUrl& url);

private:
    QString scheme_;
};

}  // namespace kit_test
