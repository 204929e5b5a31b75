// Feeds untrusted clipboard bytes to every converter of the channel: DIB,
// PNG, TIFF, BMP, HTML Format and UTF-16 text. The first byte picks the
// converter.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client_core/clipboard/model/clipboard_converter.h"
#include "client_core/clipboard/model/clipboard_html.h"
#include "client_core/clipboard/model/clipboard_image.h"
#include "client_core/clipboard/model/clipboard_text.h"

using namespace client_core::clipboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no selector byte, so it must leave before data[0] is read and before size
    // - 1 could wrap around.
    if (size == 0) return 0;
    // A one-byte input gives an empty view, so the converters get empty data too.
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    RgbaImage image;
    switch (data[0] % 8) {
        case 0:
            if (decodeDib(bytes, image)) encodePng(image);
            break;
        case 1:
            decodePng(bytes, image);
            break;
        case 2:
            if (decodeTiff(bytes, image)) encodeTiff(image);
            break;
        case 3:
            imageToPng(bytes, "image/bmp");
            break;
        case 4:
            htmlFormatToHtml(bytes);
            break;
        case 5:
            htmlToHtmlFormat(bytes);
            break;
        case 6:
            pngToBmpFile(bytes);
            pngToDibV5(bytes);
            break;
        default: {
            // Remainder 7 lands here, and bit 3 of the same byte sets the flag of utf16LeToUtf8: 7
            // gives false, 15 gives true. The unnamed format 13 keeps 13 as its local id, so both
            // convertData calls reach the Unicode text branch.
            ClipboardConverter converter;
            converter.addRemoteFormat(13, "");
            utf16LeToUtf8(bytes, data[0] & 8);
            converter.convertData(13, 13, bytes, false);
            converter.convertData(13, 13, bytes, true);
            break;
        }
    }
    return 0;
}
