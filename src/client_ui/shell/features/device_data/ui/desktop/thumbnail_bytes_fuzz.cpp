// Downloaded picture bytes (any format the image plugins take) through the
// page's two decoders: the desktop thumbnail under its limits with the
// card's cut, and the quick-launch icon at both asset scales. Never crashes; whatever decodes
// gives a card and a strip of the sizes the page draws, and an icon that
// fits its tile's square.

#include <QByteArray>
#include <QPixmap>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client_ui/shell/features/device_data/ui/desktop/desktop_thumbnail.h"
#include "client_ui/shell/features/device_data/ui/quick_launch/quick_launch_item.h"
#include "utils/log/log_line.h"
#include "utils/log/log_registry.h"
#include "tests/support/offscreen_fuzz_application.h"

namespace {

void decodeAsThumbnail(const QByteArray& bytes) {
    // As the page decodes a download or its cached file: what the limits
    // refuse never becomes a picture; anything they let through must cut
    // cleanly.
    const ui_kit::DecodedPicture decoded = ui_kit::decodePicture(bytes, client_ui::device_data::thumbnailLimits());
    if (!decoded.ok()) return;
    const auto parts = client_ui::device_data::cutThumbnail(QPixmap::fromImage(decoded.image), nullptr);
    if (parts.card.size() != QSize(1200, 480) || parts.strip.size() != QSize(1200, 104)) std::abort();
}

void decodeAsIcon(const QByteArray& bytes) {
    using client_ui::device_data::QuickLaunchItem;
    for (const int scale : {1, 2}) {
        const QImage icon = client_ui::device_data::decodeQuickLaunchIcon(bytes, scale);
        if (icon.isNull()) continue;
        const int side = QuickLaunchItem::kIconSize * scale;
        if (icon.width() > side || icon.height() > side || icon.width() < 1 || icon.height() < 1) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    utils::setLogLevel(::utils::kLogError);
    orvo_test::ensureOffscreenApplication("thumbnail_bytes_fuzz");
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    decodeAsThumbnail(bytes);
    decodeAsIcon(bytes);
    return 0;
}
