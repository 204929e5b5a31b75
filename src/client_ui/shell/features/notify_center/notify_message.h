#pragma once

// One notification request, as callers hand it to the notification box
// manager. Callers set only the fields they need; the rest keep their
// defaults. Copyable; carries no thread affinity of its own.

#include <QString>
#include <QStringList>

namespace client_ui::notify_center {

struct NotifyMessage {
    // 0 show (or update), 1 close the box whose id equals `id`, 2 close all.
    int operate_type = 0;
    // 1 remote-assistance request, 2 upgrade, 3 controlled session,
    // 11 drop confirmation, 12 drop overlay, 13 file transfer.
    int type = 0;
    int subtype = 0;
    // The key text; on close requests the box id.
    QString id;
    QString text;
    bool success = false;
    // The other device's name on file-transfer requests; the download folder
    // on the drop confirmation.
    QString device_name;
    // The dropped files on the drop confirmation, as a list: a file name may
    // hold a line break, so they are never joined into `id`.
    QStringList file_paths;
    // A sent-files result standing for a whole batch: how many files it
    // counts and how many of them arrived (-1: one file, as `success` says).
    int file_count = 1;
    int success_count = -1;
};

}  // namespace client_ui::notify_center
