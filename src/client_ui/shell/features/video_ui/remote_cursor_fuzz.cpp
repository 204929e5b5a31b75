// A peer's cursor shape (size, hot spot, image bytes) into the image build:
// never crashes, whatever comes out is within the shown limit, and the hot
// spot lies on the image.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client_ui/shell/features/video_ui/remote_cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 17) return 0;
    client_ui::video_ui::CustomCursorShape shape;
    int32_t fields[4];
    std::memcpy(fields, data, sizeof fields);
    shape.width = fields[0];
    shape.height = fields[1];
    shape.posX = fields[2];
    shape.posY = fields[3];
    shape.id = 1;
    const double scale = 0.25 + (data[16] % 16) * 0.25;
    shape.byteValue.assign(reinterpret_cast<const char*>(data + 17), size - 17);
    const QImage image = client_ui::video_ui::buildCursorImage(shape, scale);
    if (!image.isNull() &&
        (image.width() > client_ui::video_ui::kMaxCursorSide || image.height() > client_ui::video_ui::kMaxCursorSide)) {
        std::abort();
    }
    if (!image.isNull()) {
        const QPoint hotSpot = client_ui::video_ui::cursorHotSpot(shape, image.size(), 1.0 + (data[16] >> 4));
        if (hotSpot.x() < 0 || hotSpot.y() < 0 || hotSpot.x() >= image.width() || hotSpot.y() >= image.height()) {
            std::abort();
        }
    }
    return 0;
}
