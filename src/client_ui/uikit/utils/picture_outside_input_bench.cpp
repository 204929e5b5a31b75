// The readers of outside pictures, each fed its worst input of at most 1 MB
// and beside it an ordinary picture of about its size: the picture decoder
// (wallpapers, icons, a peer's cursor, quick-launch icons) and the
// clipboard's image conversions (a peer's DIB and TIFF, an X program's PNG
// asked for as image/bmp).

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>

#include <string>
#include <vector>

#include "client_core/clipboard/model/clipboard_image.h"
#include "client_core/clipboard/tests/lying_clipboard_images.h"
#include "client_ui/uikit/tests/lying_pictures.h"
#include "client_ui/uikit/utils/picture_decoder.h"
#include "tests/support/offscreen_fuzz_application.h"
#include "tests/support/outside_input_bench.h"

namespace {

using namespace client_core::clipboard;
using orvo_bench::OutsideInput;
using orvo_bench::OutsideInputCase;

std::string bytesOf(const QByteArray& bytes) { return bytes.toStdString(); }

// A picture of noise, which no encoder shrinks: `side` x `side` pixels
// take about 3 bytes each as a PNG, fewer as a JPEG.
QByteArray noise(int side, const char* format) {
    // Format_RGB32 keeps each pixel in one 32-bit word, which is what lets the loop below write a
    // whole pixel at a time through a quint32 pointer.
    QImage image(side, side, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run, so an ordinary picture does not change in
    // size or content from one run to the next.
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        // The top byte of an RGB32 pixel is expected to be 0xff, so it is forced on and only the
        // lower 24 bits stay random: those are the 3 bytes a pixel costs.
        for (int x = 0; x < side; ++x) line[x] = random.generate() | 0xff000000u;
    }
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which is declared first so that it outlives the
    // buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Noise written by the clipboard's own encoder instead of Qt's. A side of 580 gives 580 x 580 x 4
// = 1,345,600 bytes of pixels, of which the three colour bytes, 1,009,200 in all, are random and
// hardly shrink. That puts the file near 1 MB.
std::string noiseRgbaPng(uint32_t side) {
    RgbaImage image{side, side, std::vector<uint8_t>(size_t(side) * side * 4)};
    QRandomGenerator random(9);
    // Offsets 3, 7, 11 and so on are alpha and stay at 255, so the picture is opaque. The
    // generator is asked for colour bytes only.
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = i % 4 == 3 ? 255 : uint8_t(random.generate());
    return encodePng(image);
}

// Ties an input pair to the picture decoder under the limits of one use. `use` is captured by
// value because the case is run long after this call has returned. The bytes are copied into a
// QByteArray inside the reader, so that copy is part of each run, and the decoded picture is
// dropped.
OutsideInputCase pictureCase(const char* reader, ui_kit::PictureUse use, OutsideInput worst, OutsideInput ordinary) {
    return {reader, std::move(worst), std::move(ordinary), [use](const std::string& bytes) {
                ui_kit::decodePicture(QByteArray::fromStdString(bytes), ui_kit::pictureLimits(use));
            }};
}

// The inputs are given as functions, so building this table makes none of the large pictures; each
// is made when its function is called. Picture cases go through pictureCase, while clipboard cases
// name their conversion in a lambda of their own.
std::vector<OutsideInputCase> cases() {
    using ui_kit::PictureUse;
    // 2 x 2 pixels of 4 bytes are the 16 bytes here, alpha included. The lambdas below capture the
    // image by copy, since they outlive this function.
    RgbaImage small{2, 2, std::vector<uint8_t>(16, 200)};
    std::vector<OutsideInputCase> all = {
        pictureCase("picture.png_text_chunks", PictureUse::ScreenPicture,
                    {"a 1 x 1 PNG with 120 compressed text chunks of 8 MB of text",
                     [] { return bytesOf(kit_test::pngWithTextBombs(120)); }},
                    {"a PNG of noise, 580 x 580", [] { return bytesOf(noise(580, "PNG")); }}),
        pictureCase("picture.png_16bit", PictureUse::ScreenPicture,
                    {"a 16-bit RGBA PNG announcing 7680 x 4320",
                     [] { return bytesOf(kit_test::sixteenBitPng({7680, 4320})); }},
                    {"a PNG of noise, 16 x 16", [] { return bytesOf(noise(16, "PNG")); }}),
        pictureCase("picture.jpeg_tem_first", PictureUse::ScreenPicture,
                    {"a full-colour progressive JPEG of 6000 x 3000 behind a TEM marker",
                     [] { return bytesOf(kit_test::withTemFirst(kit_test::fullColour(kit_test::progressiveJpeg({6000, 3000})))); }},
                    {"a JPEG of noise, 200 x 200", [] { return bytesOf(noise(200, "JPEG")); }}),
        pictureCase("picture.jpeg_second_frame", PictureUse::ScreenPicture,
                    {"a full-colour progressive JPEG of 6000 x 3000 with a baseline frame last",
                     [] { return bytesOf(kit_test::withBaselineFrameLast(kit_test::fullColour(kit_test::progressiveJpeg({6000, 3000})))); }},
                    {"a JPEG of noise, 200 x 200", [] { return bytesOf(noise(200, "JPEG")); }}),
        pictureCase("picture.jpeg_component_scans", PictureUse::ScreenPicture,
                    {"a baseline JPEG of 6000 x 3000 in scans of one component",
                     [] { return bytesOf(kit_test::inComponentScans({6000, 3000})); }},
                    {"a JPEG of noise, 16 x 16", [] { return bytesOf(noise(16, "JPEG")); }}),
        pictureCase("picture.png_cursor_text_chunks", PictureUse::Icon,
                    {"a 1 x 1 PNG with 50 compressed text chunks", [] { return bytesOf(kit_test::pngWithTextBombs(50)); }},
                    {"a PNG of noise, 290 x 290", [] { return bytesOf(noise(290, "PNG")); }}),
        {"clipboard.dib_rle8",
         {"a 52-byte run-length DIB announcing 8192 x 8192", [] { return clipboard_test::runLengthEndingAtOnce(8192, 8192); }},
         {"a DIB of 2 x 2", [small] { return rgbaToDibV5(small); }},
         [](const std::string& bytes) {
             // An accepted DIB is also encoded as PNG, so the run covers both steps; a refused one
             // ends after decoding. At 4 bytes a pixel, 8192 x 8192 comes to 268,435,456 bytes of
             // RGBA.
             RgbaImage image;
             if (decodeDib(bytes, image)) encodePng(image);
         }},
        {"clipboard.tiff_1bit",
         {"a 1-bit TIFF announcing 8192 x 8192", [] { return clipboard_test::oneBitTiff(8192, 8192); }},
         {"a TIFF of 2 x 2", [small] { return encodeTiff(small); }},
         [](const std::string& bytes) {
             // Takes the same two steps as the DIB case: encoding follows only when decoding
             // succeeds.
             RgbaImage image;
             if (decodeTiff(bytes, image)) encodePng(image);
         }},
        {"clipboard.png_text_chunks",
         {"a 1 x 1 PNG with 120 compressed text chunks", [] { return clipboard_test::pngWithTextBombs(120); }},
         {"a PNG of noise, 580 x 580", [] { return noiseRgbaPng(580); }},
         [](const std::string& bytes) {
             // Decoding is the whole run here: nothing is encoded afterwards, so the result does
             // not matter.
             RgbaImage image;
             decodePng(bytes, image);
         }},
        {"clipboard.png_to_bmp",
         {"a 1-bit PNG of 8192 x 8192", [] { return clipboard_test::oneBitPng(8192, 8192); }},
         {"a PNG of noise, 48 x 48", [] { return noiseRgbaPng(48); }},
         [](const std::string& bytes) { pngToBmpFile(bytes); }},
        {"clipboard.png_to_dib",
         {"a 1-bit PNG of 8192 x 8192", [] { return clipboard_test::oneBitPng(8192, 8192); }},
         {"a PNG of noise, 48 x 48", [] { return noiseRgbaPng(48); }},
         [](const std::string& bytes) { pngToDibV5(bytes); }},
    };
    return all;
}

}  // namespace

// The order matters: the application has to exist before the first decode, and that decode has to
// come before the cases run.
int main() {
    orvo_test::ensureOffscreenApplication("orvo_picture_outside_input_bench");
    // Qt's image plugins are loaded before the children fork.
    ui_kit::decodePicture(noise(8, "JPEG"), ui_kit::pictureLimits(ui_kit::PictureUse::Icon));
    // The table is built in this process before the runner starts, and the runner's result becomes
    // the exit code.
    return orvo_bench::runOutsideInputCases(cases());
}
