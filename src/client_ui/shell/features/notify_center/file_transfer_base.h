#pragma once

// The base of the file-transfer cards. A card gathers many transfer results:
// the box asks matchesTransfer/updateTransfer of it instead of
// matches/updateContent. Only the concrete cards are created and destroyed.
// GUI thread only.

#include "client_ui/shell/features/notify_center/notify_content_base.h"

#include <QString>

namespace client_ui::notify_center {

class FileTransferBase : public NotifyContentBase {
    Q_OBJECT
public:
    FileTransferBase(const NotifyMessage& request, QWidget* parent);

    // The text shortened in the middle to `width` pixels of the kit font at
    // 14 pixels, normal weight; a text that fits comes back unchanged.
    static QString elideText(const QString& text, int width);
    // "caption value": an ASCII colon ending the caption gets its space (a
    // full-width one carries its own).
    static QString captioned(const QString& caption, const QString& value);

public Q_SLOTS:
    virtual void updateTransfer(const NotifyMessage& request) = 0;
    virtual bool matchesTransfer(const NotifyMessage& request) = 0;

protected:
    QString device_name;
    int subtype = 0;
    int total_count = 0;
    int success_count = 0;
};

}  // namespace client_ui::notify_center
