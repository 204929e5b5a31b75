// The picture view of a starting session: web addresses load through the
// fetcher (only the latest request counts, a view gone ignores its answer),
// pictures are shared by address, and any other address fails without
// being read as a path.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "client_ui/shell/features/video_ui/image_view.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::video_ui {
namespace {

QByteArray pngBytes(QColor colour) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Addresses of their own for each run of a test: the view's cache by
// address lives as long as the process, so a repeated test would find its
// pictures from the earlier run.
QString pictureAt(const QString& run, const char* file) {
    return "https://pictures.invalid/" + run + "/" + file;
}

QString newRun() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

struct Request {
    QString url;
    ImageView::Completion done;
};

TEST(ImageView, OnlyTheLatestDownloadIsShownAndASecondViewUsesTheSharedPicture) {
    const QString run = newRun();
    ASSERT_TRUE(kit_test::display());
    std::vector<Request> requests;
    auto view = std::make_unique<ImageView>(nullptr);
    view->resize(40, 30);
    view->setFetcher([&](const QString& url, ImageView::Completion done) { requests.push_back({url, done}); });
    view->setUrl(pictureAt(run, "a.png"));
    view->setUrl(pictureAt(run, "b.png"));
    ASSERT_EQ(requests.size(), 2u);
    requests[0].done(true, pngBytes(Qt::red));
    requests[1].done(true, pngBytes(Qt::blue));
    ASSERT_TRUE(kit_test::waitUntil([&] { return view->loadState() == 1; }));
    EXPECT_EQ(view->loadedPicture().toImage().pixelColor(5, 5), QColor(Qt::blue)) << "the first answer is stale";
    EXPECT_EQ(view->loadedPicture().size(), QSize(40, 30)) << "kept at the view's size";

    {
        // The address shown again, or a new fetcher, leaves the picture as it is.
        QSignalSpy finished(view.get(), &ImageView::fetechPixmapFinished);
        view->setUrl(pictureAt(run, "b.png"));
        EXPECT_EQ(requests.size(), 2u) << "already shown";
        view->setFetcher([&](const QString& url, ImageView::Completion done) { requests.push_back({url, done}); });
        EXPECT_EQ(requests.size(), 2u);
        EXPECT_EQ(finished.count(), 0) << "a shown picture was shown again";
    }
    ImageView second(nullptr);
    bool fetched = false;
    second.setFetcher([&](const QString&, ImageView::Completion) { fetched = true; });
    second.setUrl(pictureAt(run, "b.png"));
    EXPECT_EQ(second.loadState(), 1);
    EXPECT_FALSE(fetched) << "the picture is shared by address";

    // A failed answer to an older request fails nothing: not while a newer
    // one for the same address runs, nor once the view shows a shared
    // picture instead.
    view->setUrl(pictureAt(run, "old.png"));
    const size_t older = requests.size() - 1;
    view->setUrl(pictureAt(run, "new.png"));
    view->setUrl(pictureAt(run, "old.png"));
    requests[older].done(false, {});
    QCoreApplication::sendPostedEvents(view.get(), QEvent::MetaCall);
    EXPECT_EQ(view->loadState(), 0) << "the older request's failure";
    ImageView::Completion pending = requests.back().done;
    view->setUrl(pictureAt(run, "b.png"));
    ASSERT_EQ(view->loadState(), 1);
    pending(false, {});
    QCoreApplication::sendPostedEvents(view.get(), QEvent::MetaCall);
    EXPECT_EQ(view->loadState(), 1) << "the replaced request's failure";

    // An answer for a view that is gone does nothing.
    view->setUrl(pictureAt(run, "c.png"));
    ImageView::Completion late = requests.back().done;
    view.reset();
    late(true, pngBytes(Qt::green));
    QTest::qWait(10);
}

// Only a shown picture keeps its address from loading again: one that
// failed is asked for anew when the same address comes back.
TEST(ImageView, AFailedAddressGivenAgainIsAskedForAnew) {
    const QString run = newRun();
    ASSERT_TRUE(kit_test::display());
    std::vector<Request> requests;
    ImageView view(nullptr);
    view.resize(40, 30);
    view.setFetcher([&](const QString& url, ImageView::Completion done) { requests.push_back({url, done}); });
    const QString address = pictureAt(run, "retry.png");
    view.setUrl(address);
    ASSERT_EQ(requests.size(), 1u);
    requests[0].done(false, {});
    ASSERT_TRUE(kit_test::waitUntil([&] { return view.loadState() == 2; }));

    view.setUrl(address);
    ASSERT_EQ(requests.size(), 2u) << "the failed address is asked for again";
    EXPECT_EQ(view.loadState(), 0);
    requests[1].done(true, pngBytes(Qt::red));
    ASSERT_TRUE(kit_test::waitUntil([&] { return view.loadState() == 1; }));
    EXPECT_EQ(view.loadedPicture().toImage().pixelColor(5, 5), QColor(Qt::red));
}

// A preview that announces more pixels than any screen has fails from its
// header and is not shared with later views; a large one is kept no larger
// than a screen.
TEST(ImageView, APreviewPastThePixelLimitFailsAndALargeOneIsKeptScreenSized) {
    const QString run = newRun();
    ASSERT_TRUE(kit_test::display());
    QImage huge(9000, 9000, QImage::Format_Mono);
    huge.fill(0);
    QByteArray hugeBytes;
    QBuffer hugeBuffer(&hugeBytes);
    hugeBuffer.open(QIODevice::WriteOnly);
    huge.save(&hugeBuffer, "PNG");
    QImage wide(6000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    QByteArray wideBytes;
    QBuffer wideBuffer(&wideBytes);
    wideBuffer.open(QIODevice::WriteOnly);
    wide.save(&wideBuffer, "JPEG");

    std::vector<Request> requests;
    ImageView view(nullptr);
    view.setFetcher([&](const QString& url, ImageView::Completion done) { requests.push_back({url, done}); });
    view.setUrl(pictureAt(run, "huge.png"));
    ASSERT_EQ(requests.size(), 1u);
    requests[0].done(true, hugeBytes);
    ASSERT_TRUE(kit_test::waitUntil([&] { return view.loadState() == 2; }));

    ImageView again(nullptr);
    bool fetched = false;
    again.setFetcher([&](const QString&, ImageView::Completion) { fetched = true; });
    again.setUrl(pictureAt(run, "huge.png"));
    EXPECT_TRUE(fetched) << "a refused picture is never shared";

    QSignalSpy shown(&view, &ImageView::fetechPixmapFinished);
    view.setUrl(pictureAt(run, "wide.jpg"));
    ASSERT_EQ(requests.size(), 2u);
    requests[1].done(true, wideBytes);
    ASSERT_TRUE(kit_test::waitUntil([&] { return view.loadState() == 1; }));
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).value<QPixmap>().size(), QSize(3840, 640));
}

TEST(ImageView, AnAddressThatIsNoWebAddressIsNeverReadAsAFile) {
    ASSERT_TRUE(kit_test::display());
    QTemporaryDir dir;
    const QString local = dir.filePath("desk.png");
    QImage(8, 6, QImage::Format_RGB32).save(local);
    bool fetched = false;
    for (const QString& url : {local, QString("file://") + local, QString("ftp://pictures.invalid/a.png"),
                               QString("HTTPS://pictures.invalid/a.png"), QString()}) {
        ImageView view(nullptr);
        view.setFetcher([&](const QString&, ImageView::Completion) { fetched = true; });
        QSignalSpy finished(&view, &ImageView::fetechPixmapFinished);
        view.setUrl(url);
        EXPECT_EQ(view.loadState(), 2) << url.toStdString();
        EXPECT_EQ(finished.count(), 1) << url.toStdString();
    }
    EXPECT_FALSE(fetched);

    // A view without an address stays loading when it gets its fetcher.
    {
        ImageView empty(nullptr);
        QSignalSpy finished(&empty, &ImageView::fetechPixmapFinished);
        empty.setFetcher([&](const QString&, ImageView::Completion) { fetched = true; });
        EXPECT_EQ(empty.loadState(), 0);
        EXPECT_EQ(finished.count(), 0);
    }

    // A web address waits for a fetcher and is tried once one is given.
    ImageView view(nullptr);
    view.setUrl("http://pictures.invalid/late.png");
    EXPECT_EQ(view.loadState(), 2);
    bool asked = false;
    view.setFetcher(
        [&](const QString& url, ImageView::Completion) { asked = url == "http://pictures.invalid/late.png"; });
    EXPECT_TRUE(asked);
}

// What the view paints is the picture of its state: the loading picture
// while the download runs, the downloaded one, the failure picture when the
// download fails or brings nothing; over its whole area, its corners cut
// round and left see-through.
TEST(ImageView, PaintsThePictureOfItsStateWithRoundCorners) {
    ASSERT_TRUE(kit_test::display());
    const QString run = newRun();
    QTemporaryDir dir;
    auto pictureFile = [&](const char* name, QColor colour) {
        const QString path = dir.filePath(run + name);
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path));
        return path;
    };
    std::vector<Request> requests;
    ImageView view(nullptr);
    view.resize(40, 30);
    view.setLoadingPicture(pictureFile("loading.png", Qt::red));
    view.setFailurePicture(pictureFile("failed.png", Qt::green));
    view.setFetcher([&](const QString& url, ImageView::Completion done) { requests.push_back({url, done}); });
    auto painted = [&](QPoint at) { return view.grab().toImage().pixelColor(at); };

    view.setUrl(pictureAt(run, "desk.png"));
    EXPECT_EQ(painted({20, 15}), QColor(Qt::red)) << "loading";
    EXPECT_EQ(painted({0, 15}), QColor(Qt::red)) << "the whole area";
    EXPECT_EQ(painted({0, 0}).alpha(), 0) << "a round corner";
    EXPECT_EQ(painted({39, 29}).alpha(), 0) << "a round corner";
    requests.back().done(true, pngBytes(Qt::blue));
    ASSERT_TRUE(kit_test::waitUntil([&] { return view.loadState() == 1; }));
    EXPECT_EQ(painted({20, 15}), QColor(Qt::blue)) << "loaded";
    EXPECT_EQ(painted({39, 15}), QColor(Qt::blue)) << "the whole area";

    struct Failure {
        const char* name;
        bool success;
        QByteArray bytes;
    };
    for (const Failure& f : {Failure{"refused.png", false, pngBytes(Qt::blue)}, Failure{"empty.png", true, {}}}) {
        SCOPED_TRACE(f.name);
        view.setUrl(pictureAt(run, f.name));
        EXPECT_EQ(view.loadState(), 0);
        EXPECT_EQ(painted({20, 15}), QColor(Qt::red)) << "loading again";
        requests.back().done(f.success, f.bytes);
        ASSERT_TRUE(kit_test::waitUntil([&] { return view.loadState() == 2; }));
        EXPECT_EQ(painted({20, 15}), QColor(Qt::green)) << "failed";
    }
}

// A picture of another shape than the view: cropped to the view's shape
// about its middle (mode 0), or padded with white about it (mode 1), each
// way for a wide and a tall picture; an overlay covers the stretched one
// (mode 2), whose round corners can be switched off.
TEST(ImageView, CropsOrPadsAPictureOfAnotherShapeAboutItsMiddle) {
    ASSERT_TRUE(kit_test::display());
    QTemporaryDir dir;
    // Red, blue and green bands across (wide: 25, 30 and 25) or down (tall:
    // 30, 20 and 30); a crop about the middle stays in the blue band, one
    // off the middle takes in red.
    auto bands = [&](const char* name, bool wide) {
        QImage image(wide ? QSize(80, 20) : QSize(20, 80), QImage::Format_RGB32);
        const int blueFrom = wide ? 25 : 30;
        for (int along = 0; along < 80; ++along) {
            const QColor colour = along < blueFrom ? Qt::red : along < 80 - blueFrom ? Qt::blue : Qt::green;
            for (int across = 0; across < 20; ++across) {
                image.setPixelColor(wide ? QPoint(along, across) : QPoint(across, along), colour);
            }
        }
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    };
    const QColor white = ui_kit::themeColor(client::theme::kFillSolidWhite);
    struct Case {
        const char* name;
        bool wide;
        int mode;
        std::vector<std::pair<QPoint, QColor>> painted;
    };
    const Case cases[] = {
        {"wide, cropped", true, 0, {{{2, 15}, Qt::blue}, {{37, 15}, Qt::blue}, {{20, 2}, Qt::blue}}},
        {"tall, cropped", false, 0, {{{20, 2}, Qt::blue}, {{20, 27}, Qt::blue}, {{2, 15}, Qt::blue}}},
        {"wide, padded", true, 1,
         {{{20, 3}, white}, {{20, 26}, white}, {{2, 15}, Qt::red}, {{20, 15}, Qt::blue}, {{37, 15}, Qt::green},
          {{20, 11}, Qt::blue}, {{20, 18}, Qt::blue}}},
        {"tall, padded", false, 1,
         {{{4, 15}, white}, {{35, 15}, white}, {{20, 2}, Qt::red}, {{20, 15}, Qt::blue}, {{20, 27}, Qt::green},
          {{15, 15}, white}, {{25, 15}, white}}},
        {"wide, stretched", true, 2,
         {{{4, 15}, Qt::red}, {{20, 15}, Qt::blue}, {{35, 15}, Qt::green}, {{20, 0}, Qt::blue}, {{20, 29}, Qt::blue}}},
    };
    for (const Case& c : cases) {
        ImageView view(nullptr);
        view.resize(40, 30);
        view.setScaleMode(c.mode);
        // Larger than the view on one side: kept at its own size.
        view.setLoadingPicture(bands(c.wide ? "wide.png" : "tall.png", c.wide));
        const QImage painted = view.grab().toImage();
        for (const auto& [at, colour] : c.painted) {
            EXPECT_EQ(painted.pixelColor(at), colour) << c.name << " at " << at.x() << "," << at.y();
        }
    }

    ImageView view(nullptr);
    view.resize(40, 30);
    view.setLoadingPicture(bands("wide.png", true));
    QPixmap overlay(40, 30);
    overlay.fill(Qt::yellow);
    view.setOverlay(overlay);
    EXPECT_EQ(view.grab().toImage().pixelColor(4, 15), QColor(Qt::yellow)) << "the overlay over the picture";
    view.clearOverlay();
    view.setRoundedClip(false);
    EXPECT_EQ(view.grab().toImage().pixelColor(0, 0), QColor(Qt::red)) << "square corners";

    // The pictures of the states are read once: a second view finds the
    // picture by its path even once the file is gone.
    const QString once = bands("once.png", true);
    ImageView first(nullptr);
    first.resize(40, 30);
    first.setLoadingPicture(once);
    ASSERT_TRUE(QFile::remove(once));
    ImageView second(nullptr);
    second.resize(40, 30);
    second.setLoadingPicture(once);
    EXPECT_EQ(second.grab().toImage().pixelColor(20, 15), QColor(Qt::blue));

    // A picture loaded while the view has no size yet is kept, and fills
    // the view once it has one.
    ImageView unsized(nullptr);
    unsized.resize(0, 0);
    QPixmap blue(8, 6);
    blue.fill(Qt::blue);
    unsized.setLoadedPicture(blue);
    unsized.resize(40, 30);
    EXPECT_EQ(unsized.grab().toImage().pixelColor(20, 15), QColor(Qt::blue));
    // A view a single pixel wide or high still shows it.
    unsized.resize(1, 30);
    EXPECT_EQ(unsized.grab().toImage().pixelColor(0, 15), QColor(Qt::blue)) << "one column";
    unsized.resize(40, 1);
    EXPECT_EQ(unsized.grab().toImage().pixelColor(20, 0), QColor(Qt::blue)) << "one row";
}

}  // namespace
}  // namespace client_ui::video_ui
