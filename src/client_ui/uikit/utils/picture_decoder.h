#pragma once

// The one road from outside bytes to pixels: every picture that comes from a
// download, a peer, the backend or a file the user picked is decoded here.
// A picture is checked in three steps before its pixels take any memory:
// its byte count, then the size its header announces (QImageReader::size())
// against the pixel limits of its use, and only then is it decoded, scaled
// down while decoding where the use shows it smaller than it is. A small
// file can announce a huge picture (a 1 MB PNG of 20000 x 20000 pixels
// decodes to 1.6 GB), so the byte cap alone bounds nothing; the pixel limit
// is counted in the bytes the reader takes (a 16-bit PNG takes twice an
// 8-bit one's), a PNG loses its metadata chunks before the reader sees them
// and a JPEG's segments are walked as libjpeg reads them. A picture from
// outside must be a PNG or a JPEG by its signature (each decodes to the size
// its header announces); every other format, and a vector picture above all,
// is refused unless it is one of the program's own resources.
//
// Threading: any thread; the functions share no state (QImage and
// QImageReader only, no QPixmap). A decode of the largest picture a use
// allows takes a good part of a second: the GUI thread has downloaded and
// cached pictures decoded through picture_decode_queue.h.

#include <QImage>
#include <QSize>
#include <QtGlobal>

class QByteArray;
class QString;

namespace ui_kit {

// What a picture's use allows.
struct PictureLimits {
    qint64 maxBytes = 0;   // encoded bytes
    qint64 maxPixels = 0;  // width x height as the header announces them
    int maxSide = 0;       // either side
    QSize decodeWithin;    // larger pictures are decoded scaled to fit (aspect kept); empty: own size
};

// The uses of pictures from outside, each with its limits.
enum class PictureUse {
    Icon,           // an application's icon on a tile
    Thumbnail,      // a device's wallpaper on its card
    ScreenPicture,  // a screen-sized picture: desktop preview, privacy screensaver
};
PictureLimits pictureLimits(PictureUse use);

enum class PictureError {
    None,
    TooManyBytes,
    TooManyPixels,
    Unreadable,  // not PNG or JPEG (from outside), no size in the header, or broken data
};

struct DecodedPicture {
    QImage image;  // null unless error is None (and for readPictureSize)
    QSize size;    // as the header announced it; invalid when unreadable
    PictureError error = PictureError::None;
    bool ok() const { return error == PictureError::None; }
};

// Decodes `bytes` within `limits`.
DecodedPicture decodePicture(const QByteArray& bytes, const PictureLimits& limits);
// The same for a file (a local path or a Qt resource).
DecodedPicture decodePictureFile(const QString& path, const PictureLimits& limits);
// Only the checks, for callers that draw the file themselves: the image
// stays null; the size is the header's.
DecodedPicture readPictureSize(const QString& path, const PictureLimits& limits);

// A stable word for log lines: "none", "too_many_bytes", "too_many_pixels",
// "unreadable".
const char* pictureErrorText(PictureError error);

}  // namespace ui_kit
