#include "client_ui/uikit/utils/picture_decoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <string_view>

#include "utils/image/png_chunks.h"

namespace ui_kit {
namespace {

constexpr qint64 kMiB = 1024 * 1024;
// Wide enough for an 8K screen, and no side longer than any real picture.
constexpr qint64 kScreenPixels = 7680LL * 4320LL;
constexpr int kMaxSide = 16384;

// Outside pictures may only be PNG or JPEG, told by their signature. Both
// decode to exactly the size their header announces. The other formats Qt
// reads say too little in what the header check sees: an icon's directory
// and a GIF's screen name a size that the pictures inside ignore (a 16 x 16
// icon carrying a 20000 x 20000 PNG, a 16 x 16 GIF with one 65535 x 32768
// frame), a vector picture draws the files it names, and a few formats have
// no signature at all.
QByteArray outsideFormat(const QByteArray& head) {
    if (head.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n"))) return QByteArrayLiteral("png");
    if (head.startsWith(QByteArrayLiteral("\xff\xd8\xff"))) return QByteArrayLiteral("jpeg");
    return {};
}

bool isOwnResource(const QString& path) {
    return path.startsWith(QLatin1String(":/")) || path.startsWith(QLatin1String("qrc:"));
}

// What the segments of a JPEG say: the frame's size, whether libjpeg keeps
// all its coefficients (progressive, or components in scans of their own)
// and how many scans it has.
struct JpegLayout {
    QSize size;
    bool progressive = false;
    bool componentScans = false;  // a scan carries fewer components than the frame
    bool secondFrame = false;
    int scans = 0;
    qint64 coefficientBytes = 0;  // what libjpeg holds for a multi-scan decode
    bool keepsCoefficients() const { return progressive || componentScans || scans > 1; }
};

bool isStartOfFrame(uchar marker) {
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// The coefficients libjpeg keeps for the whole picture, 64 of two bytes in
// each 8 x 8 block of each component, counted as libjpeg lays them out:
// components sampled below the largest factor (the chroma of nearly every
// photo, 4:2:0) have fewer blocks. A frame whose components cannot be read
// counts as three at full size.
qint64 coefficientBytes(const uchar* frame, qint64 available, QSize size) {
    constexpr qint64 kBlockBytes = 64 * 2;
    const auto blocksOver = [](qint64 length, int factor, int maxFactor, int roundTo) {
        const qint64 blocks = (length * factor + qint64(maxFactor) * 8 - 1) / (qint64(maxFactor) * 8);
        return (blocks + roundTo - 1) / roundTo * roundTo;
    };
    const int count = available >= 10 ? frame[9] : 0;
    if (count == 0 || available < 10 + 3 * qint64(count)) {
        return 3 * blocksOver(size.width(), 1, 1, 1) * blocksOver(size.height(), 1, 1, 1) * kBlockBytes;
    }
    const auto factor = [](uchar value) { return std::max(1, int(value)); };
    int maxH = 1;
    int maxV = 1;
    for (int i = 0; i < count; ++i) {
        maxH = std::max(maxH, factor(frame[11 + 3 * i] >> 4));
        maxV = std::max(maxV, factor(frame[11 + 3 * i] & 15));
    }
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        const int h = factor(frame[11 + 3 * i] >> 4);
        const int v = factor(frame[11 + 3 * i] & 15);
        bytes += blocksOver(size.width(), h, maxH, h) * blocksOver(size.height(), v, maxV, v) * kBlockBytes;
    }
    return bytes;
}

bool isProgressiveFrame(uchar marker) { return marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce; }

// Markers that stand alone, without a length: the start and end of image,
// the restart markers and TEM.
bool isParameterless(uchar marker) { return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd9); }

// Walks the segments as libjpeg reads them: a marker is 0xFF, any number of
// 0xFF fill bytes and a code; bytes between segments are scan data, where
// 0xFF 0x00 is a stuffed data byte. libjpeg takes the first frame and fails
// at a second one, after decoding every scan before it.
JpegLayout jpegLayout(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 size = bytes.size();
    JpegLayout layout;
    int frameComponents = 0;
    qint64 at = 2;  // past the start of image
    while (at + 2 <= size) {
        const uchar marker = data[at + 1];
        if (data[at] != 0xff || marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0xd9) break;  // end of image
        if (marker == 0x00 || isParameterless(marker)) {
            at += 2;
            continue;
        }
        if (at + 4 > size) break;
        const int length = (data[at + 2] << 8) | data[at + 3];
        if (isStartOfFrame(marker) && at + 9 <= size) {
            if (layout.size.isValid()) {
                layout.secondFrame = true;
                break;
            }
            layout.progressive = isProgressiveFrame(marker);
            layout.size = QSize((data[at + 7] << 8) | data[at + 8], (data[at + 5] << 8) | data[at + 6]);
            layout.coefficientBytes = coefficientBytes(data + at, size - at, layout.size);
            frameComponents = at + 10 <= size ? data[at + 9] : 0;
        }
        if (marker == 0xda) {
            ++layout.scans;
            if (at + 5 <= size && data[at + 4] < frameComponents) layout.componentScans = true;
        }
        at += 2 + length;
    }
    return layout;
}

// libjpeg holds every coefficient of a progressive JPEG while it decodes
// (up to six bytes a pixel, whatever the scaled size: 200 MB at 8K), and
// runs over all of them for each scan, of which a file may have thousands.
// Such a picture may hold the coefficients of a full-colour picture of a
// quarter of its use's pixels (a 4:2:0 photo of half of them: 12 and 16
// megapixel photos saved for the web pass) and have 100 scans; encoders
// write about ten.
//
// A frame of several scans that are not progressive (each component in a
// scan of its own) is held the same way.
PictureError checkJpeg(const QByteArray& bytes, const PictureLimits& limits, QSize& size) {
    constexpr int kMaxProgressiveScans = 100;
    constexpr qint64 kFullColourBytesPerPixel = 3 * 2;
    const JpegLayout layout = jpegLayout(bytes);
    if (layout.secondFrame) return PictureError::Unreadable;
    if (!layout.keepsCoefficients()) return PictureError::None;
    size = layout.size;
    if (layout.coefficientBytes > limits.maxPixels / 4 * kFullColourBytesPerPixel) return PictureError::TooManyPixels;
    return layout.scans > kMaxProgressiveScans ? PictureError::Unreadable : PictureError::None;
}

// Outside bytes ready for the reader: the metadata of a PNG dropped, and
// what each pixel takes while the reader decodes.
struct CheckedBytes {
    QByteArray bytes;
    QByteArray format;
    int bytesPerPixel = 4;
    DecodedPicture refused;  // ok() when the bytes may be read
};

// What the bytes must pass before a decode.
CheckedBytes checkBeforeDecode(const QByteArray& bytes, const PictureLimits& limits) {
    CheckedBytes checked;
    checked.format = outsideFormat(bytes);
    if (checked.format == "png") {
        // Its metadata dropped (see png_chunks.h): nothing here reads a
        // picture's text.
        const std::string_view png(bytes.constData(), size_t(bytes.size()));
        checked.bytes = QByteArray::fromStdString(utils::image::pngWithoutMetadata(png));
        checked.bytesPerPixel = utils::image::pngDecodedBytesPerPixel(png);
        if (checked.bytes.isEmpty()) checked.refused.error = PictureError::Unreadable;
    } else if (checked.format == "jpeg") {
        checked.bytes = bytes;
        checked.refused.error = checkJpeg(bytes, limits, checked.refused.size);
    } else {
        checked.refused.error = PictureError::Unreadable;
    }
    return checked;
}

// The bytes of a file already checked against the byte limit; a file grown
// since is read no further than the limit.
QByteArray fileBytes(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(maxBytes);
}

// Checks the size `reader` announces, and the bytes the reader takes for it
// at `bytesPerPixel` against those of the allowed pixels at 8 bits a
// channel, and prepares a scaled decode where the use is smaller.
PictureError checkHeader(QImageReader& reader, const PictureLimits& limits, int bytesPerPixel, QSize& size) {
    constexpr qint64 kEightBitBytesPerPixel = 4;
    size = reader.size();
    if (!size.isValid() || size.isEmpty()) return PictureError::Unreadable;
    const qint64 pixels = qint64(size.width()) * qint64(size.height());
    if (size.width() > limits.maxSide || size.height() > limits.maxSide || pixels > limits.maxPixels ||
        pixels * bytesPerPixel > limits.maxPixels * kEightBitBytesPerPixel) {
        return PictureError::TooManyPixels;
    }
    const QSize within = limits.decodeWithin;
    if (within.isValid() && !within.isEmpty() && (size.width() > within.width() || size.height() > within.height())) {
        reader.setScaledSize(size.scaled(within, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    return PictureError::None;
}

DecodedPicture readFrom(QImageReader& reader, const PictureLimits& limits, int bytesPerPixel, bool decode) {
    DecodedPicture result;
    result.error = checkHeader(reader, limits, bytesPerPixel, result.size);
    if (!result.ok() || !decode) return result;
    result.image = reader.read();
    if (result.image.isNull()) {
        result.error = PictureError::Unreadable;
        return result;
    }
    // A scaled size may be ignored: the picture itself is held to the same
    // limits.
    const QSize decoded = result.image.size();
    if (decoded.width() > limits.maxSide || decoded.height() > limits.maxSide ||
        qint64(decoded.width()) * qint64(decoded.height()) > limits.maxPixels) {
        result.image = QImage();
        result.error = PictureError::TooManyPixels;
        return result;
    }
    const QSize within = limits.decodeWithin;
    if (within.isValid() && !within.isEmpty() && (decoded.width() > within.width() || decoded.height() > within.height())) {
        result.image = result.image.scaled(within, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Kept and drawn at 8 bits a channel, as every other picture.
    if (result.image.depth() > 32) result.image = result.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return result;
}

// An outside picture's reader reads its one allowed format and no other,
// whatever the bytes or the file name say.
void pinFormat(QImageReader& reader, const QByteArray& format) {
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
}

DecodedPicture fromBytes(const QByteArray& bytes, const PictureLimits& limits, bool decode) {
    const CheckedBytes checked = checkBeforeDecode(bytes, limits);
    if (!checked.refused.ok()) return checked.refused;
    QBuffer buffer;
    buffer.setData(checked.bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {QImage(), QSize(), PictureError::Unreadable};
    QImageReader reader(&buffer);
    pinFormat(reader, checked.format);
    return readFrom(reader, limits, checked.bytesPerPixel, decode);
}

// A file from outside is read as its bytes, checked as any others: the size
// alone too, since the caller then draws the same file.
DecodedPicture fromFile(const QString& path, const PictureLimits& limits, bool decode) {
    const QFileInfo file(path);
    if (!file.isFile()) return {QImage(), QSize(), PictureError::Unreadable};
    if (file.size() > limits.maxBytes) return {QImage(), QSize(), PictureError::TooManyBytes};
    if (isOwnResource(path)) {
        // By name, so that the suffix picks the format (an SVG resource has
        // no signature every reader knows), and the content where it does not.
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        return readFrom(reader, limits, 4, decode);
    }
    return fromBytes(fileBytes(path, limits.maxBytes), limits, decode);
}

}  // namespace

PictureLimits pictureLimits(PictureUse use) {
    switch (use) {
        case PictureUse::Icon:
            return {4 * kMiB, 2048LL * 2048LL, 4096, QSize(512, 512)};
        // A card shows 1200 x 584 at most: a picture that fits 2400 x 2400
        // still covers it at any aspect a screen has.
        case PictureUse::Thumbnail:
            return {16 * kMiB, kScreenPixels, kMaxSide, QSize(2400, 2400)};
        case PictureUse::ScreenPicture:
            return {16 * kMiB, kScreenPixels, kMaxSide, QSize(3840, 3840)};
    }
    return {};
}

DecodedPicture decodePicture(const QByteArray& bytes, const PictureLimits& limits) {
    if (bytes.size() > limits.maxBytes) return {QImage(), QSize(), PictureError::TooManyBytes};
    return fromBytes(bytes, limits, true);
}

DecodedPicture decodePictureFile(const QString& path, const PictureLimits& limits) {
    return fromFile(path, limits, true);
}

DecodedPicture readPictureSize(const QString& path, const PictureLimits& limits) {
    return fromFile(path, limits, false);
}

const char* pictureErrorText(PictureError error) {
    switch (error) {
        case PictureError::None:
            return "none";
        case PictureError::TooManyBytes:
            return "too_many_bytes";
        case PictureError::TooManyPixels:
            return "too_many_pixels";
        case PictureError::Unreadable:
            return "unreadable";
    }
    return "unreadable";
}

}  // namespace ui_kit
