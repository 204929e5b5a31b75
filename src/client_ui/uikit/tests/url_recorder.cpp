/*
 * Registers the recorder with Qt for one scheme; Qt calls open by its slot name, urls keeps call
 * order and repeats, and the destructor unregisters it.
 */
#include "client_ui/uikit/tests/url_recorder.h"

#include <QDesktopServices>

namespace kit_test {

UrlRecorder::UrlRecorder(QString scheme) : scheme_(std::move(scheme)) {
    QDesktopServices::setUrlHandler(scheme_, this, "open");
}

UrlRecorder::~UrlRecorder() { QDesktopServices::unsetUrlHandler(scheme_); }

QStringList UrlRecorder::texts() const {
    QStringList list;
    for (const QUrl& url : urls) list << url.toString();
    return list;
}

void UrlRecorder::open(const QUrl& url) { urls.append(url); }

}  // namespace kit_test
