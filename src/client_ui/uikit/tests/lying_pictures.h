#pragma once

// Pictures whose container names another size than the pictures inside,
// or whose metadata weighs far more than its bytes, for the tests and
// benchmarks of the picture decoder and its callers.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QSize>
#include <QtEndian>

#include <array>

namespace kit_test {

// An icon file carrying one PNG picture, its directory saying 16 x 16
// whatever the PNG holds.
inline QByteArray iconCarrying(const QByteArray& png) {
    QByteArray icon(6 + 16, '\0');
    qToLittleEndian<quint16>(1, icon.data() + 2);  // an icon, not a cursor
    qToLittleEndian<quint16>(1, icon.data() + 4);  // one picture
    char* entry = icon.data() + 6;
    entry[0] = entry[1] = 16;
    qToLittleEndian<quint16>(1, entry + 4);   // planes
    qToLittleEndian<quint16>(32, entry + 6);  // bits a pixel
    qToLittleEndian<quint32>(quint32(png.size()), entry + 8);
    qToLittleEndian<quint32>(quint32(icon.size()), entry + 12);
    return icon + png;
}

// A GIF whose screen is 16 x 16 and whose one frame is `frame` large: two
// colours, and image data that clears and ends at once.
inline QByteArray gifWithFrame(QSize frame) {
    QByteArray gif("GIF89a");
    const auto word = [&gif](int value) {
        gif += char(value & 0xff);
        gif += char((value >> 8) & 0xff);
    };
    word(16);
    word(16);
    gif += QByteArray("\x80\x00\x00", 3);              // a global table of two colours
    gif += QByteArray("\x00\x00\x00\xff\xff\xff", 6);  // black, white
    gif += '\x2c';
    word(0);
    word(0);
    word(frame.width());
    word(frame.height());
    gif += QByteArray("\x00\x02\x01\x2c\x00\x3b", 6);  // no local table; clear, end; trailer
    return gif;
}

// A PNG chunk with its length and CRC.
inline QByteArray pngChunk(const char* type, const QByteArray& data) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    chunk += QByteArray(type, 4) + data;
    quint32 crc = 0xffffffffu;
    for (int i = 4; i < chunk.size(); ++i) crc = table[(crc ^ uchar(chunk[i])) & 0xff] ^ (crc >> 8);
    QByteArray tail(4, '\0');
    qToBigEndian(crc ^ 0xffffffffu, tail.data());
    return chunk + tail;
}

// A PNG of `size` at `bitDepth` and `colourType` whose image data is the
// zlib stream of `rows` (whole or not), with `before` between the header
// and the data.
inline QByteArray rawPng(QSize size, int bitDepth, int colourType, const QByteArray& rows,
                         const QByteArray& before = {}) {
    QByteArray header(13, '\0');
    qToBigEndian(quint32(size.width()), header.data());
    qToBigEndian(quint32(size.height()), header.data() + 4);
    header[8] = char(bitDepth);
    header[9] = char(colourType);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + before +
           pngChunk("IDAT", qCompress(rows, 9).mid(4)) + pngChunk("IEND", {});
}

// A 1 x 1 grey PNG carrying `count` compressed text chunks of nearly 8 MB
// of text each (what libpng inflates at most), some 8 KB apiece.
inline QByteArray pngWithTextBombs(int count) {
    const QByteArray text = qCompress(QByteArray(7900000, 'a'), 9).mid(4);
    QByteArray chunks;
    for (int i = 0; i < count; ++i) chunks += pngChunk("zTXt", QByteArray("Comment\0\0", 9) + text);
    return rawPng({1, 1}, 8, 0, QByteArray(2, '\0'), chunks);
}

// A 16-bit RGBA PNG announcing `size`, with the data of its first row only.
inline QByteArray sixteenBitPng(QSize size) {
    return rawPng(size, 16, 6, QByteArray(1 + size.width() * 8, '\0'));
}

// A plain picture of `size` as a JPEG, progressive or baseline.
inline QByteArray plainJpeg(QSize size, bool progressive) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

inline QByteArray progressiveJpeg(QSize size) { return plainJpeg(size, true); }

// The same progressive JPEG with a frame header that says every component
// is sampled at full size (4:4:4), as the encoder writes at top quality.
inline QByteArray fullColour(QByteArray jpeg) {
    const int frame = jpeg.indexOf("\xff\xc2");
    const int components = static_cast<uchar>(jpeg[frame + 9]);
    for (int i = 0; i < components; ++i) jpeg[frame + 11 + 3 * i] = 0x11;
    return jpeg;
}

// A JPEG with a TEM marker (which has no length) first: walked as if it had
// one, a walk jumps past the frame header.
inline QByteArray withTemFirst(const QByteArray& jpeg) {
    return jpeg.left(2) + QByteArray("\xff\x01", 2) + jpeg.mid(2);
}

// A progressive JPEG with a second, baseline frame of 16 x 16 after its
// scans: libjpeg decodes the first frame's scans before it fails there.
inline QByteArray withBaselineFrameLast(const QByteArray& jpeg) {
    const QByteArray frame("\xff\xc0\x00\x0b\x08\x00\x10\x00\x10\x01\x01\x11\x00", 13);
    const qsizetype end = jpeg.lastIndexOf("\xff\xd9");
    return jpeg.left(end) + frame + jpeg.mid(end);
}

// A baseline frame of `size` in three scans of one component each, with
// no data: libjpeg keeps every coefficient as for a progressive one, and
// allocates them before it reads any data.
inline QByteArray inComponentScans(QSize size) {
    const QByteArray jpeg = plainJpeg(size, false);
    const qsizetype scan = jpeg.indexOf("\xff\xda");
    const qsizetype end = jpeg.lastIndexOf("\xff\xd9");
    QByteArray scans;
    for (char component = 1; component <= 3; ++component) {
        scans += QByteArray("\xff\xda\x00\x08\x01", 5) + component + QByteArray("\x00\x00\x3f\x00", 4);
        scans += QByteArray(64, '\0');
    }
    return jpeg.left(scan) + scans + jpeg.mid(end);
}

}  // namespace kit_test
