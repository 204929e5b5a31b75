// Downloaded thumbnail bytes (any format the image plugins take) through the
// decoder and the card's cut: never crashes, and whatever decodes gives a
// card and a strip of the sizes the page draws.

#include <QPixmap>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client_ui/shell/features/device_data/ui/desktop/desktop_thumbnail.h"
#include "utils/log/log_line.h"
#include "utils/log/log_registry.h"
#include "tests/support/offscreen_fuzz_application.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    utils::setLogLevel(::utils::kLogError);
    orvo_test::ensureOffscreenApplication("thumbnail_bytes_fuzz");
    if (size > static_cast<std::size_t>(client_ui::device_data::kMaxThumbnailBytes)) return 0;
    QPixmap picture;
    if (!picture.loadFromData(data, static_cast<uint>(size))) return 0;
    // Pictures of absurd sizes are the decoder's to refuse; anything it
    // returns must cut cleanly.
    const auto parts = client_ui::device_data::cutThumbnail(picture, nullptr);
    if (parts.card.size() != QSize(1200, 480) || parts.strip.size() != QSize(1200, 104)) std::abort();
    return 0;
}
