#pragma once

// Pictures whose container names another size than the pictures inside,
// for the tests and benchmarks of the picture decoder's callers.

#include <QByteArray>
#include <QSize>
#include <QtEndian>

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

}  // namespace kit_test
