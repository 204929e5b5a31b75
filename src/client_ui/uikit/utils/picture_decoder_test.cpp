#include "client_ui/uikit/utils/picture_decoder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/resource.h>

#include <utility>
#include <vector>

#include "client_ui/uikit/tests/lying_pictures.h"
#include "tests/support/file_open_watch.h"
#include "tests/support/peak_in_child.h"

namespace ui_kit {
namespace {

using kit_test::fullColour;
using kit_test::gifWithFrame;
using kit_test::inComponentScans;
using kit_test::progressiveJpeg;
using kit_test::withBaselineFrameLast;
using kit_test::withTemFirst;
using kit_test::iconCarrying;
using kit_test::pngWithTextBombs;
using kit_test::sixteenBitPng;

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(QSize size, QImage::Format format = QImage::Format_RGB32) {
    QImage image(size, format);
    image.fill(Qt::darkCyan);
    return image;
}

// One-bit pictures stay small to make and to encode, however many pixels
// they announce: a few kilobytes for 81 million pixels.
QByteArray monoPng(int width, int height) {
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    return encoded(image, "PNG");
}

TEST(PictureDecoder, BytesThenAnnouncedPixelsThenTheDecodeAreBounded) {
    const QByteArray png = encoded(filled({100, 50}), "PNG");
    struct Case {
        const char* what;
        PictureUse use;
        QByteArray bytes;
        PictureError error;
        QSize decoded;  // the image's size when decoded
    };
    const Case cases[] = {
        {"an icon at its own size", PictureUse::Icon, png, PictureError::None, {100, 50}},
        {"a large icon, decoded scaled", PictureUse::Icon, encoded(filled({1000, 500}), "PNG"), PictureError::None,
         {512, 256}},
        {"a screen photo, decoded scaled", PictureUse::ScreenPicture, encoded(filled({4000, 2000}), "JPEG"),
         PictureError::None, {3840, 1920}},
        {"a thumbnail, decoded scaled", PictureUse::Thumbnail, encoded(filled({3000, 1500}), "JPEG"),
         PictureError::None, {2400, 1200}},
        {"a thumbnail at its own size", PictureUse::Thumbnail, encoded(filled({2400, 600}), "JPEG"),
         PictureError::None, {2400, 600}},
        {"a tall icon, decoded scaled", PictureUse::Icon, encoded(filled({500, 1000}), "PNG"), PictureError::None,
         {256, 512}},
        {"a tall screen photo, decoded scaled", PictureUse::ScreenPicture, encoded(filled({2000, 4000}), "JPEG"),
         PictureError::None, {1920, 3840}},
        {"an icon past its pixel limit", PictureUse::Icon, monoPng(3000, 3000), PictureError::TooManyPixels, {}},
        {"a thumbnail past 8K", PictureUse::Thumbnail, monoPng(9000, 9000), PictureError::TooManyPixels, {}},
        {"a thin strip past the longest side", PictureUse::ScreenPicture, monoPng(20000, 1),
         PictureError::TooManyPixels, {}},
        {"a tall strip past the longest side", PictureUse::ScreenPicture, monoPng(1, 20000),
         PictureError::TooManyPixels, {}},
        {"more bytes than the use takes", PictureUse::Icon, png + QByteArray(4 * 1024 * 1024, '\0'),
         PictureError::TooManyBytes, {}},
        {"a truncated picture", PictureUse::Icon, png.left(png.size() / 2), PictureError::Unreadable, {}},
        {"a web page", PictureUse::Icon, QByteArray("<html><body>not found</body></html>"), PictureError::Unreadable,
         {}},
        {"nothing", PictureUse::Icon, QByteArray(), PictureError::Unreadable, {}},
    };
    for (const Case& c : cases) {
        const DecodedPicture picture = decodePicture(c.bytes, pictureLimits(c.use));
        EXPECT_EQ(picture.error, c.error) << c.what << ": " << pictureErrorText(picture.error);
        EXPECT_EQ(picture.image.isNull(), !c.decoded.isValid()) << c.what;
        if (c.decoded.isValid()) {
            EXPECT_EQ(picture.image.size(), c.decoded) << c.what;
        }
    }
}

// Only deeper pictures are brought down to 8 bits a channel; an 8-bit one
// keeps the format its reader gave it, straight alpha and all.
TEST(PictureDecoder, AnEightBitPictureKeepsItsReadersFormat) {
    QImage translucent(40, 20, QImage::Format_ARGB32);
    translucent.fill(QColor(10, 200, 30, 100));
    for (const QImage& image : {translucent, filled({40, 20})}) {
        const QByteArray png = encoded(image, "PNG");
        const DecodedPicture picture = decodePicture(png, pictureLimits(PictureUse::Icon));
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(picture.image.format(), QImage::fromData(png).format());
        EXPECT_EQ(picture.image.pixelColor(5, 5), image.pixelColor(5, 5));
    }
}

// A PNG whose text chunk, after the pixels, announces 2,046,820,389 bytes in
// a picture of a few hundred: libpng would allocate and zero all of them
// before finding them missing (the error alone is the same either way).
// Refused, as bytes and as a file, before anything is allocated; a picture
// whose chunks all fit still decodes, its text chunk and all.
QByteArray withChunkBeforeTheEnd(const QByteArray& png, quint32 announced, const QByteArray& data) {
    const qsizetype end = png.lastIndexOf("IEND") - 4;
    QByteArray chunk(4, '\0');
    qToBigEndian(announced, chunk.data());
    chunk += "tEXt" + data + QByteArray(4, '\0');  // the CRC is not what is judged
    return png.left(end) + chunk + png.mid(end);
}

// The largest this process has been resident so far, in KiB.
long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(PictureDecoder, APngChunkLongerThanThePictureIsRefusedBeforeDecoding) {
    const QByteArray strip = monoPng(400, 1);
    const QByteArray lying = withChunkBeforeTheEnd(strip, 2046820389u, "date:create");
    const long before = peakResidentKiB();
    EXPECT_EQ(decodePicture(lying, pictureLimits(PictureUse::Thumbnail)).error, PictureError::Unreadable);
    EXPECT_LT(peakResidentKiB() - before, 256 * 1024) << "the announced 2 GB were allocated";
    for (const PictureUse use : {PictureUse::Icon, PictureUse::ScreenPicture}) {
        EXPECT_EQ(decodePicture(lying, pictureLimits(use)).error, PictureError::Unreadable);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("lying.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(lying);
    file.close();
    EXPECT_EQ(decodePictureFile(path, pictureLimits(PictureUse::Thumbnail)).error, PictureError::Unreadable);

    QImage texted(400, 1, QImage::Format_Mono);
    texted.fill(0);
    texted.setText(QStringLiteral("date:create"), QStringLiteral("2026-12-19T12:54:20+00:00"));
    const QByteArray honest = encoded(texted, "PNG");
    ASSERT_TRUE(honest.contains("tEXt"));
    EXPECT_TRUE(decodePicture(honest, pictureLimits(PictureUse::Icon)).ok());
    EXPECT_TRUE(decodePicture(strip, pictureLimits(PictureUse::Icon)).ok());
}

// From outside only PNG and JPEG, told by their content whatever a file's
// name says. Containers whose header check sees another size than the
// pictures inside (an icon's directory, a GIF's screen) are refused before
// anything is decoded, as is every other format Qt can write here.
TEST(PictureDecoder, OnlyPngAndJpegComeInFromOutsideWhateverTheNameSays) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&dir](const QString& name, const QByteArray& bytes) {
        const QString path = QDir(dir.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    struct Case {
        QString what;
        QByteArray bytes;
        bool accepted;
    };
    std::vector<Case> cases = {
        {QStringLiteral("an icon whose 16 x 16 carries a 6000 x 6000 PNG"), iconCarrying(monoPng(6000, 6000)), false},
        {QStringLiteral("an honest icon"), iconCarrying(monoPng(16, 16)), false},
        {QStringLiteral("a 16 x 16 GIF with a 4000 x 4000 frame"), gifWithFrame({4000, 4000}), false},
        {QStringLiteral("an honest GIF"), gifWithFrame({16, 16}), false},
    };
    const QImage picture = filled({64, 32});
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        const QByteArray bytes = encoded(picture, format.constData());
        if (bytes.isEmpty()) continue;
        const bool accepted = format == "png" || format == "jpeg" || format == "jpg";
        cases.push_back({QString::fromLatin1(format), bytes, accepted});
    }
    ASSERT_GT(cases.size(), 12u) << "Qt's image plugins are missing";
    for (const Case& c : cases) {
        const std::string what = c.what.toStdString();
        const DecodedPicture decoded = decodePicture(c.bytes, pictureLimits(PictureUse::Thumbnail));
        EXPECT_EQ(decoded.ok(), c.accepted) << what << ": " << pictureErrorText(decoded.error);
        if (!c.accepted) {
            EXPECT_EQ(decoded.error, PictureError::Unreadable) << what;
        }
        // A file named as a PNG and as a JPEG: the name changes nothing.
        for (const char* name : {"picture.png", "picture.jpg"}) {
            const QString path = write(QString::fromLatin1(name), c.bytes);
            const DecodedPicture header = readPictureSize(path, pictureLimits(PictureUse::Thumbnail));
            EXPECT_EQ(header.ok(), c.accepted) << what << " as " << name;
            EXPECT_EQ(decodePictureFile(path, pictureLimits(PictureUse::Thumbnail)).ok(), c.accepted)
                << what << " as " << name;
        }
    }
}

// The last scan of a JPEG repeated until it has `scans` more.
QByteArray withScansRepeated(const QByteArray& jpeg, int scans) {
    const qsizetype last = jpeg.lastIndexOf("\xff\xda");
    const qsizetype end = jpeg.lastIndexOf("\xff\xd9");
    return jpeg.left(end) + jpeg.mid(last, end - last).repeated(scans) + jpeg.mid(end);
}

// libjpeg holds all coefficients of a progressive JPEG whatever size it is
// scaled to, and passes over them for every scan: such a picture gets the
// coefficients of a full-colour picture of a quarter of its use's pixels,
// which a photo with the usual half-size colour (4:2:0) has at half of
// them, and a hundred scans. A baseline one past the quarter decodes, but
// not in two scans: libjpeg then holds its coefficients too.
TEST(PictureDecoder, AProgressiveJpegIsBoundedByWhatLibjpegHoldsAndItsScans) {
    const PictureLimits screen = pictureLimits(PictureUse::ScreenPicture);
    struct Case {
        const char* what;
        QByteArray bytes;
        PictureError error;
    };
    const Case cases[] = {
        {"progressive, a quarter of 8K", progressiveJpeg({3840, 2160}), PictureError::None},
        {"progressive, a 12-megapixel photo", progressiveJpeg({4000, 3000}), PictureError::None},
        {"progressive, past half of 8K", progressiveJpeg({6000, 3000}), PictureError::TooManyPixels},
        {"progressive in full colour, past a quarter of 8K", fullColour(progressiveJpeg({4000, 2200})),
         PictureError::TooManyPixels},
        {"baseline, past a quarter of 8K", encoded(filled({4000, 2200}), "JPEG"), PictureError::None},
        {"baseline, past half of 8K", encoded(filled({6000, 3000}), "JPEG"), PictureError::None},
        {"the same in two scans of all its components", withScansRepeated(encoded(filled({6000, 3000}), "JPEG"), 1),
         PictureError::TooManyPixels},
        {"progressive, 150 more scans", withScansRepeated(progressiveJpeg({64, 64}), 150), PictureError::Unreadable},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        EXPECT_EQ(decodePicture(c.bytes, screen).error, c.error) << c.what;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("picture.jpg"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        EXPECT_EQ(decodePictureFile(path, screen).error, c.error) << c.what << " as a file";
    }
}

// A progressive JPEG cut after its first scan, with its frame marker set to
// `marker`: one scan only, so the frame's kind alone says whether libjpeg
// keeps the coefficients.
QByteArray firstScanOnly(const QByteArray& jpeg, char marker) {
    const qsizetype second = jpeg.indexOf("\xff\xda", jpeg.indexOf("\xff\xda") + 2);
    QByteArray cut = jpeg.left(second) + QByteArray("\xff\xd9", 2);
    cut[cut.indexOf("\xff\xc2") + 1] = marker;
    return cut;
}

// The same progressive JPEG with a frame header whose luma is sampled at
// twice the chroma across and at the same down (4:2:2).
QByteArray halfWidthColour(QByteArray jpeg) {
    const int frame = int(jpeg.indexOf("\xff\xc2"));
    jpeg[frame + 11] = 0x21;
    jpeg[frame + 14] = 0x11;
    jpeg[frame + 17] = 0x11;
    return jpeg;
}

// Each limit of a use at its last accepted value and its first refused
// one, as the header check sees them.
TEST(PictureDecoder, EachLimitTakesItsLastValueAndRefusesTheNext) {
    const QByteArray smallProgressive = progressiveJpeg({64, 64});
    const int scans = int(smallProgressive.count("\xff\xda"));
    ASSERT_LT(scans, 100);
    struct Case {
        const char* what;
        PictureUse use;
        QByteArray bytes;
        PictureError error;
    };
    const Case cases[] = {
        {"an icon of its most pixels", PictureUse::Icon, monoPng(2048, 2048), PictureError::None},
        {"an icon of one more column", PictureUse::Icon, monoPng(2049, 2048), PictureError::TooManyPixels},
        {"an icon of one pixel more (1985 x 2113)", PictureUse::Icon, monoPng(1985, 2113), PictureError::TooManyPixels},
        {"an icon as wide as it may be", PictureUse::Icon, monoPng(4096, 1), PictureError::None},
        {"an icon a pixel wider", PictureUse::Icon, monoPng(4097, 1), PictureError::TooManyPixels},
        {"an icon as tall as it may be", PictureUse::Icon, monoPng(1, 4096), PictureError::None},
        {"an icon a pixel taller", PictureUse::Icon, monoPng(1, 4097), PictureError::TooManyPixels},
        {"a thumbnail of 8K", PictureUse::Thumbnail, monoPng(7680, 4320), PictureError::None},
        {"a thumbnail a row past 8K", PictureUse::Thumbnail, monoPng(7680, 4321), PictureError::TooManyPixels},
        {"a strip of the longest side", PictureUse::Thumbnail, monoPng(16384, 1), PictureError::None},
        {"a strip a pixel longer", PictureUse::Thumbnail, monoPng(16385, 1), PictureError::TooManyPixels},
        {"a tall strip of the longest side", PictureUse::ScreenPicture, monoPng(1, 16384), PictureError::None},
        {"a tall strip a pixel longer", PictureUse::ScreenPicture, monoPng(1, 16385), PictureError::TooManyPixels},
        {"a 16-bit PNG of half of 8K", PictureUse::ScreenPicture, sixteenBitPng({7680, 2160}), PictureError::None},
        {"a 16-bit PNG a row more", PictureUse::ScreenPicture, sixteenBitPng({7680, 2161}),
         PictureError::TooManyPixels},
        {"a 4:4:4 progressive JPEG of a quarter of 8K", PictureUse::ScreenPicture,
         fullColour(progressiveJpeg({3840, 2160})), PictureError::None},
        {"the same a row taller", PictureUse::ScreenPicture, fullColour(progressiveJpeg({3840, 2161})),
         PictureError::TooManyPixels},
        {"a 4:2:0 progressive JPEG of half of 8K", PictureUse::ScreenPicture, progressiveJpeg({3840, 4320}),
         PictureError::None},
        {"the same a row taller", PictureUse::ScreenPicture, progressiveJpeg({3840, 4321}),
         PictureError::TooManyPixels},
        // 457 x 565 luma blocks, kept as 458 x 566 for the 2 x 2 sampling.
        {"a 4:2:0 progressive JPEG past the bound by its rounded blocks", PictureUse::ScreenPicture,
         progressiveJpeg({3656, 4520}), PictureError::TooManyPixels},
        {"a 4:2:2 progressive JPEG at the bound", PictureUse::ScreenPicture,
         halfWidthColour(progressiveJpeg({3840, 3240})), PictureError::None},
        {"the same a block row taller", PictureUse::ScreenPicture, halfWidthColour(progressiveJpeg({3840, 3241})),
         PictureError::TooManyPixels},
        {"a progressive JPEG of 100 scans", PictureUse::ScreenPicture, withScansRepeated(smallProgressive, 100 - scans),
         PictureError::None},
        {"one of 101 scans", PictureUse::ScreenPicture, withScansRepeated(smallProgressive, 101 - scans),
         PictureError::Unreadable},
        // A scan's marker and length with the file's end right behind them count as a scan.
        {"100 scans and the head of one more ending the file", PictureUse::ScreenPicture,
         withScansRepeated(smallProgressive, 100 - scans).chopped(2) + QByteArray("\xff\xda\x00\x0c", 4),
         PictureError::Unreadable},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("picture"));
    for (const Case& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        const DecodedPicture header = readPictureSize(path, pictureLimits(c.use));
        EXPECT_EQ(header.error, c.error) << c.what << ": " << pictureErrorText(header.error);
    }
}

// A progressive frame of a single scan is held as any progressive one,
// whichever of the four progressive frame kinds announces it; a sequential
// frame of one scan is not.
TEST(PictureDecoder, EveryProgressiveFrameKindIsBoundedEvenWithOneScan) {
    const QByteArray wide = progressiveJpeg({6000, 3000});
    struct Case {
        char marker;
        PictureError error;
    };
    const Case cases[] = {
        {'\xc2', PictureError::TooManyPixels}, {'\xc6', PictureError::TooManyPixels},
        {'\xca', PictureError::TooManyPixels}, {'\xce', PictureError::TooManyPixels},
        {'\xc1', PictureError::None},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("picture.jpg"));
    for (const Case& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(firstScanOnly(wide, c.marker));
        file.close();
        const DecodedPicture header = readPictureSize(path, pictureLimits(PictureUse::ScreenPicture));
        EXPECT_EQ(header.error, c.error) << std::hex << int(uchar(c.marker)) << ": " << pictureErrorText(header.error);
    }
}

// The component sampled most densely sets the block grid, wherever it
// stands in the frame: here the last one, at twice the others each way.
TEST(PictureDecoder, TheDensestComponentSetsTheGridWhereverItStands) {
    QByteArray bytes = progressiveJpeg({4000, 2000});
    const int frame = int(bytes.indexOf("\xff\xc2"));
    ASSERT_GT(frame, 0);
    bytes[frame + 11] = 0x11;
    bytes[frame + 14] = 0x11;
    bytes[frame + 17] = 0x22;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("picture.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const DecodedPicture header = readPictureSize(path, pictureLimits(PictureUse::ScreenPicture));
    EXPECT_EQ(header.error, PictureError::None) << pictureErrorText(header.error);
    EXPECT_EQ(header.size, QSize(4000, 2000));
}

// A frame cut inside its list of components counts as full colour; with the
// whole list, its own sampling (4:2:0 here) counts, and the cut picture is
// merely unreadable.
TEST(PictureDecoder, AFrameCutInsideItsComponentsCountsAsFullColour) {
    const QByteArray jpeg = progressiveJpeg({4000, 3000});
    const int frame = int(jpeg.indexOf("\xff\xc2"));
    ASSERT_GT(frame, 0);
    const int count = uchar(jpeg[frame + 9]);
    ASSERT_EQ(count, 3);
    const PictureLimits screen = pictureLimits(PictureUse::ScreenPicture);
    ASSERT_EQ(decodePicture(jpeg, screen).error, PictureError::None);
    const struct {
        int kept;  // bytes of the frame segment
        PictureError error;
    } cases[] = {
        {10 + 3 * count, PictureError::Unreadable},
        {9 + 3 * count, PictureError::TooManyPixels},
        {10, PictureError::TooManyPixels},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodePicture(jpeg.left(frame + c.kept), screen).error, c.error) << c.kept;
    }
}

// Any number of 0xFF fill bytes may stand before a marker's code: the frame
// behind them is the one that is bounded.
TEST(PictureDecoder, FillBytesBeforeAMarkerHideNoFrame) {
    for (const int fill : {1, 2, 5}) {
        QByteArray bytes = progressiveJpeg({6000, 3000});
        const int frame = int(bytes.indexOf("\xff\xc2"));
        ASSERT_GT(frame, 0);
        bytes.insert(frame, QByteArray(fill, '\xff'));
        EXPECT_EQ(decodePicture(bytes, pictureLimits(PictureUse::ScreenPicture)).error, PictureError::TooManyPixels)
            << fill;
    }
}

// The markers that stand alone (TEM, the restarts, a stray start of image)
// carry no length: walked as if they had one, the walk would jump past the
// frame behind them.
TEST(PictureDecoder, MarkersWithoutALengthHideNoFrame) {
    const QByteArray jpeg = progressiveJpeg({6000, 3000});
    for (const uchar marker : {0x01, 0xd0, 0xd7, 0xd8}) {
        const QByteArray bytes = jpeg.left(2) + QByteArray("\xff", 1) + char(marker) + jpeg.mid(2);
        EXPECT_EQ(decodePicture(bytes, pictureLimits(PictureUse::ScreenPicture)).error, PictureError::TooManyPixels)
            << std::hex << int(marker);
    }
}

// libjpeg fails at a second frame only after decoding every scan before
// it, so a second frame of any kind is refused before the decode; the
// markers between the frame kinds (tables, the reserved JPG code) and those
// either side of them start no frame.
TEST(PictureDecoder, ASecondFrameOfEveryKindIsRefusedAndOtherMarkersAreNot) {
    const QByteArray twoFrames = withBaselineFrameLast(progressiveJpeg({64, 64}));
    const int second = int(twoFrames.lastIndexOf("\xff\xc0"));
    ASSERT_GT(second, 0);
    struct Case {
        uchar marker;
        PictureError error;
    };
    const Case cases[] = {
        {0xbf, PictureError::None},       {0xc0, PictureError::Unreadable}, {0xc3, PictureError::Unreadable},
        {0xc4, PictureError::None},       {0xc7, PictureError::Unreadable}, {0xc8, PictureError::None},
        {0xc9, PictureError::Unreadable}, {0xcc, PictureError::None},       {0xcf, PictureError::Unreadable},
        {0xdb, PictureError::None},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("picture.jpg"));
    for (const Case& c : cases) {
        QByteArray bytes = twoFrames;
        bytes[second + 1] = char(c.marker);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const DecodedPicture header = readPictureSize(path, pictureLimits(PictureUse::ScreenPicture));
        EXPECT_EQ(header.error, c.error) << std::hex << int(c.marker) << ": " << pictureErrorText(header.error);
    }
}

// The byte limit takes a picture of exactly its size, as bytes and as a
// file; a use without a size to decode within keeps the picture's own.
TEST(PictureDecoder, TheByteLimitTakesItsLastByteAndNoSizeToFitDecodesWhole) {
    const QByteArray png = encoded(filled({1000, 500}), "PNG");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("picture.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    PictureLimits limits = pictureLimits(PictureUse::Icon);
    struct Case {
        qint64 maxBytes;
        PictureError error;
    };
    for (const Case& c : {Case{png.size(), PictureError::None}, Case{png.size() - 1, PictureError::TooManyBytes}}) {
        limits.maxBytes = c.maxBytes;
        EXPECT_EQ(decodePicture(png, limits).error, c.error) << c.maxBytes;
        EXPECT_EQ(readPictureSize(path, limits).error, c.error) << c.maxBytes;
        EXPECT_EQ(decodePictureFile(path, limits).error, c.error) << c.maxBytes;
    }
    limits = pictureLimits(PictureUse::Icon);
    EXPECT_EQ(decodePicture(png, limits).image.size(), QSize(512, 256));
    limits.decodeWithin = QSize();
    EXPECT_EQ(decodePicture(png, limits).image.size(), QSize(1000, 500));
    // Decoded at exactly its most pixels and its longest side, it is kept.
    limits.maxPixels = 1000 * 500;
    limits.maxSide = 1000;
    const DecodedPicture atTheLimits = decodePicture(png, limits);
    EXPECT_EQ(atTheLimits.error, PictureError::None) << pictureErrorText(atTheLimits.error);
    EXPECT_EQ(atTheLimits.image.size(), QSize(1000, 500));
}

TEST(PictureDecoder, EachErrorHasItsOwnLogWord) {
    const std::pair<PictureError, const char*> cases[] = {
        {PictureError::None, "none"},
        {PictureError::TooManyBytes, "too_many_bytes"},
        {PictureError::TooManyPixels, "too_many_pixels"},
        {PictureError::Unreadable, "unreadable"},
        {PictureError(99), "unreadable"},
    };
    for (const auto& [error, word] : cases) EXPECT_STREQ(pictureErrorText(error), word) << int(error);
}

// Small pictures that cost far more than they weigh, each read in a child
// of its own: refused, or decoded within their use's bound, and the process
// survives. Memory over 64 MB is what a 1 MB picture may not cost beyond
// its final picture.
TEST(PictureDecoder, WorstSmallPicturesCostNoMoreThanTheirBound) {
    decodePicture(encoded(filled({8, 8}), "JPEG"), pictureLimits(PictureUse::Icon));  // loads the plugins
    const PictureLimits screen = pictureLimits(PictureUse::ScreenPicture);
    struct Case {
        const char* what;
        QByteArray bytes;
        PictureLimits limits;
        PictureError error;
        double maxMb;
    };
    const Case cases[] = {
        {"a 1 x 1 PNG with 200 compressed text chunks", pngWithTextBombs(200), screen, PictureError::None, 64},
        {"the same as an icon", pngWithTextBombs(50), pictureLimits(PictureUse::Icon), PictureError::None, 64},
        {"a 16-bit PNG of 8K", sixteenBitPng({7680, 4320}), screen, PictureError::TooManyPixels, 64},
        {"a 16-bit PNG of half of 8K", sixteenBitPng({7680, 2160}), screen, PictureError::Unreadable, 64 + 132},
        {"a progressive JPEG past its bound behind a TEM marker",
         withTemFirst(fullColour(progressiveJpeg({6000, 3000}))), screen, PictureError::TooManyPixels, 64},
        {"a progressive JPEG past its bound with a baseline frame last",
         withBaselineFrameLast(fullColour(progressiveJpeg({6000, 3000}))), screen, PictureError::Unreadable, 64},
        {"a JPEG past the bound in scans of one component", inComponentScans({6000, 3000}), screen,
         PictureError::TooManyPixels, 64},
    };
    for (const Case& c : cases) {
        const orvo_test::ChildPeak peak = orvo_test::peakInChild(1024, [&c] {
            const DecodedPicture picture = decodePicture(c.bytes, c.limits);
            return int(picture.error);
        });
        if (!peak.survived) {
            ADD_FAILURE() << c.what << ": the decode ended the process";
            continue;
        }
        EXPECT_EQ(PictureError(peak.result), c.error) << c.what << ": " << pictureErrorText(PictureError(peak.result));
        EXPECT_LT(peak.peakMb, c.maxMb) << c.what << " (" << c.bytes.size() << " bytes)";
    }
    // A 16-bit picture in the bound decodes, kept at 8 bits a channel.
    QImage deep(64, 32, QImage::Format_RGBA64);
    deep.fill(Qt::darkCyan);
    const QByteArray deepPng = encoded(deep, "PNG");
    ASSERT_EQ(uchar(deepPng[24]), 16);
    const DecodedPicture decoded = decodePicture(deepPng, screen);
    ASSERT_TRUE(decoded.ok()) << pictureErrorText(decoded.error);
    EXPECT_EQ(decoded.image.depth(), 32);
    EXPECT_EQ(decoded.image.pixelColor(5, 5).rgb(), QColor(Qt::darkCyan).rgb());
}

// A 20000 x 20000 picture in a few kilobytes is refused from its header:
// decoding it would take 1.6 GB.
TEST(PictureDecoder, FilesAreCheckedTheSameWayAndTheSizeAloneIsReadWithoutPixels) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&dir](const char* name, const QByteArray& bytes) {
        const QString path = QDir(dir.path()).filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    const QString huge = write("huge.png", monoPng(20000, 20000));
    const QString photo = write("photo.jpg", encoded(filled({1600, 900}), "JPEG"));

    const DecodedPicture refused = decodePictureFile(huge, pictureLimits(PictureUse::ScreenPicture));
    EXPECT_EQ(refused.error, PictureError::TooManyPixels);
    EXPECT_EQ(refused.size, QSize(20000, 20000));
    EXPECT_TRUE(refused.image.isNull());

    const DecodedPicture decoded = decodePictureFile(photo, pictureLimits(PictureUse::ScreenPicture));
    EXPECT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.image.size(), QSize(1600, 900));

    const DecodedPicture header = readPictureSize(photo, pictureLimits(PictureUse::ScreenPicture));
    EXPECT_TRUE(header.ok());
    EXPECT_EQ(header.size, QSize(1600, 900));
    EXPECT_TRUE(header.image.isNull());

    PictureLimits few = pictureLimits(PictureUse::ScreenPicture);
    few.maxBytes = 100;
    EXPECT_EQ(readPictureSize(photo, few).error, PictureError::TooManyBytes);
    EXPECT_EQ(decodePictureFile(QDir(dir.path()).filePath(QStringLiteral("missing.png")), few).error,
              PictureError::Unreadable);
}

// The program's own pictures are read by name, an SVG as well, and held to
// the same byte limit; the same SVG from outside is refused.
TEST(PictureDecoder, OwnResourcesAreReadByTheirNameAndOutsideCopiesAreNot) {
    const QString own = QStringLiteral(":/test_pictures/square.svg");
    const PictureLimits icon = pictureLimits(PictureUse::Icon);
    const DecodedPicture decoded = decodePictureFile(own, icon);
    EXPECT_EQ(decoded.error, PictureError::None) << pictureErrorText(decoded.error);
    EXPECT_EQ(decoded.image.size(), QSize(24, 16));
    const DecodedPicture header = readPictureSize(own, icon);
    EXPECT_EQ(header.error, PictureError::None) << pictureErrorText(header.error);
    EXPECT_EQ(header.size, QSize(24, 16));
    EXPECT_TRUE(header.image.isNull());

    PictureLimits few = icon;
    few.maxBytes = QFile(own).size() - 1;
    EXPECT_EQ(decodePictureFile(own, few).error, PictureError::TooManyBytes);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = QDir(dir.path()).filePath(QStringLiteral("square.svg"));
    ASSERT_TRUE(QFile::copy(own, copy));
    EXPECT_EQ(decodePictureFile(copy, icon).error, PictureError::Unreadable);
}

// A vector picture is no picture with a size of its own: it may name other
// files to draw, or carry a picture inside that its header does not
// announce. One from outside (bytes, or a file in a cache) is refused.
TEST(PictureDecoder, AVectorPictureFromOutsideIsRefusedAndReadsNothingItNames) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString probe = QDir(dir.path()).filePath(QStringLiteral("probe.png"));
    ASSERT_TRUE(filled({64, 64}).save(probe));
    const auto svg = [](const QByteArray& href) {
        return QByteArray("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                          "width='64' height='64'><image width='64' height='64' xlink:href='") +
               href + "'/></svg>";
    };
    const QByteArray namesAFile = svg(probe.toUtf8());
    // 400 million pixels inside a picture that announces 4096.
    const QByteArray carriesAHugeOne = svg("data:image/png;base64," + monoPng(20000, 20000).toBase64());
    const QString cached = QDir(dir.path()).filePath(QStringLiteral("cached.png"));
    QFile file(cached);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(namesAFile);
    file.close();

    orvo_test::FileOpenWatch watch(probe.toStdString());
    ASSERT_TRUE(watch.ok());
    struct Case {
        const char* what;
        DecodedPicture picture;
    };
    const Case cases[] = {
        {"bytes naming a file", decodePicture(namesAFile, pictureLimits(PictureUse::Thumbnail))},
        {"bytes carrying a huge picture", decodePicture(carriesAHugeOne, pictureLimits(PictureUse::Thumbnail))},
        {"a cached file naming a file", decodePictureFile(cached, pictureLimits(PictureUse::Icon))},
        {"the size of a cached file naming a file", readPictureSize(cached, pictureLimits(PictureUse::Icon))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.picture.error, PictureError::Unreadable) << c.what << ": " << pictureErrorText(c.picture.error);
        EXPECT_TRUE(c.picture.image.isNull()) << c.what;
    }
    EXPECT_FALSE(watch.opened()) << "a picture from outside read a file it names";

}

}  // namespace
}  // namespace ui_kit
