// Outside bytes through the picture decoder under small limits: whatever the
// bytes announce, a decoded picture is never larger than the limits allow
// and a refused one has no pixels.
#include "client_ui/uikit/utils/picture_decoder.h"
#include "tests/support/offscreen_fuzz_application.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvo_test::ensureOffscreenApplication("orvo_picture_decoder_fuzz");
    // Small limits keep every run cheap. The input's length (not its bytes,
    // which stay a whole picture) picks whether it is decoded at its own
    // size or scaled down, and to what.
    ui_kit::PictureLimits limits{64 * 1024, 256 * 256, 512, QSize()};
    if ((size & 1) != 0) limits.decodeWithin = QSize(1 + int(size % 61), 1 + int(size % 37));
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const ui_kit::DecodedPicture picture = ui_kit::decodePicture(bytes, limits);
    if (!picture.ok()) {
        if (!picture.image.isNull()) std::abort();
        return 0;
    }
    const QSize shown = picture.image.size();
    if (picture.image.isNull() || qint64(shown.width()) * shown.height() > limits.maxPixels ||
        shown.width() > limits.maxSide || shown.height() > limits.maxSide) {
        std::abort();
    }
    if (limits.decodeWithin.isValid() &&
        (shown.width() > limits.decodeWithin.width() || shown.height() > limits.decodeWithin.height())) {
        std::abort();
    }
    return 0;
}
