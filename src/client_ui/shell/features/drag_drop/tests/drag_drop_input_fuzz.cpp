// What outside parties hand the drag-and-drop code: any X client's TARGETS
// property (format, type, leftover count and atoms) and a drop's URI list.
// A TARGETS answer counts only when it is a whole list of at most 4096
// atoms holding the file-list atom; a drop yields only absolute local paths
// without NUL.

#include "client_ui/shell/features/drag_drop/drag_targets.h"

#include <QDir>
#include <QMimeData>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using client_ui::drag_drop::kMaxTargetAtoms;
using client_ui::drag_drop::localDropPaths;
using client_ui::drag_drop::targetsOfferFileList;

namespace {

void checkTargets(const uint8_t* data, size_t size) {
    if (size < 6) return;
    const uint8_t format = data[0];
    const uint32_t type = data[1] % 8;
    const uint32_t bytesAfter = data[2] % 2;
    uint32_t uriList = 0;
    std::memcpy(&uriList, data + 2, 4);
    // Stretch small inputs so the 4096-atom cap is crossed too.
    std::string value(reinterpret_cast<const char*>(data + 6), size - 6);
    if (!value.empty() && (data[1] & 0x80)) {
        while (value.size() < (kMaxTargetAtoms + 2) * 4) value += value;
    }
    const bool offered = targetsOfferFileList(format, type, bytesAfter, value.data(), value.size(), uriList);
    if (!offered) return;
    if (format != 32 || type != 4 || bytesAfter != 0 || value.size() % 4 != 0 || value.size() / 4 > kMaxTargetAtoms) {
        std::abort();
    }
    bool found = false;
    for (size_t i = 0; i + 4 <= value.size(); i += 4) found = found || std::memcmp(value.data() + i, &uriList, 4) == 0;
    if (!found) std::abort();
}

void checkDrop(const uint8_t* data, size_t size) {
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"),
                 QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    for (const QString& path : localDropPaths(&mime)) {
        if (path.isEmpty() || path.contains(QChar(0)) || QDir::isRelativePath(path)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        checkTargets(data + 1, size - 1);
    } else {
        checkDrop(data + 1, size - 1);
    }
    return 0;
}
