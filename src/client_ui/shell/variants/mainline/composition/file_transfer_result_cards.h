#pragma once

// Shows the file-transfer results that orvo_server reports as the
// notification centre's cards: files sent from or received on this machine,
// named with the other device (the connected controller).
//
// Threading: GUI thread; the server's reports are queued to it.

#include <QObject>
#include <QString>

namespace shared::business_api {
struct FileTransferResult;
}
namespace client_ui::notify_center {
struct NotifyMessage;
}

namespace client_ui::mainline {

// The card request for one result: type 13, subtype 7 sent or 8 received.
notify_center::NotifyMessage fileTransferResultRequest(const shared::business_api::FileTransferResult& result,
                                                       const QString& deviceName);

class FileTransferResultCards : public QObject {
    Q_OBJECT
public:
    FileTransferResultCards();
    ~FileTransferResultCards() override;

private:
    void onResult(const void* sender, const shared::business_api::FileTransferResult& result);
    void show(const shared::business_api::FileTransferResult& result);

    bool subscribed_ = false;
};

}  // namespace client_ui::mainline
