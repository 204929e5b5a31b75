#pragma once

// Reading what a drag source offers. Pure functions, any thread.

#include <QStringList>
#include <cstddef>
#include <cstdint>

class QMimeData;

namespace client_ui::drag_drop {

// The most atoms a TARGETS answer may hold.
inline constexpr uint32_t kMaxTargetAtoms = 4096;

// Whether a TARGETS property offers a file list: format 32, type ATOM (4),
// nothing left unread, 1 to kMaxTargetAtoms atoms in `valueBytes` bytes
// (whole atoms only), one of them `uriListAtom`.
bool targetsOfferFileList(uint8_t format, uint32_t type, uint32_t bytesAfter, const void* value, size_t valueBytes,
                          uint32_t uriListAtom);

// The local paths of a drop's URLs, in order, duplicates kept: only file
// URLs on this machine (no host or "localhost"), absolute, non-empty and
// without NUL.
QStringList localDropPaths(const QMimeData* mime);

// The name a dropped path is shown by: its last component, so a folder
// given with a trailing "/" is named by the folder.
QString droppedItemName(const QString& path);

}  // namespace client_ui::drag_drop
