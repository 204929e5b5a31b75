// The quick-launch panel without a backend: tile keys and name lines, the
// blank and grid layouts, tiles kept by key across updates, and the
// requests its clicks make.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCursor>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_data/ui/quick_launch/quick_launch_item.h"
#include "client_ui/shell/features/device_data/ui/quick_launch/quick_launch_view.h"
#include "client_ui/shell/support/common/file_cache.h"
#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/utils/drawn_texts.h"
#include "tests/support/https_server.h"
#include "utils/log/log_test_util.h"

namespace {

namespace dd = client_core::device_detail;
using client_ui::device_data::QuickLaunchItem;
using client_ui::device_data::QuickLaunchView;

dd::DeviceDetailQuickLaunchApp app(const std::string& id, const std::string& name = "App",
                                   const std::string& icon = "") {
    dd::DeviceDetailQuickLaunchApp made;
    made.dapp_id = id;
    made.app_key = "key-" + id;
    made.app_name = name;
    made.icon_url = icon;
    made.available = true;
    return made;
}

dd::DeviceDetailViewState withApps(int count) {
    dd::DeviceDetailViewState state;
    state.deviceId = "pc";
    state.offline = false;
    state.controllable = true;
    state.showQuickLaunch = true;
    state.quickLaunchAvailable = true;
    state.quickLaunchActive = true;
    for (int i = 0; i < count; ++i) state.quickLaunchApps.push_back(app("a" + std::to_string(i)));
    return state;
}

TEST(QuickLaunch, TileKeysAndNameLines) {
    ASSERT_TRUE(kit_test::display());
    struct KeyCase {
        std::string path, key, id;
        QString expected;
    } keys[] = {
        {" C:/Apps/Edit.EXE ", "k", "d", QStringLiteral("p:c:/apps/edit.exe")},
        {"", " Key ", "d", QStringLiteral("k:key")},
        {"", "", " D1 ", QStringLiteral("d:d1")},
        {"", "", "", QString()},
    };
    for (const KeyCase& c : keys) {
        dd::DeviceDetailQuickLaunchApp a;
        a.launch_app_path = c.path;
        a.app_key = c.key;
        a.dapp_id = c.id;
        EXPECT_EQ(client_ui::device_data::quickLaunchTileKey(a), c.expected);
    }
    EXPECT_EQ(client_ui::device_data::quickLaunchNameLines(QStringLiteral("Edit")), QStringList{"Edit"});
    const QStringList wrapped = client_ui::device_data::quickLaunchNameLines(
        QStringLiteral("A very long application name that wraps onto more than two lines of text"));
    ASSERT_GE(wrapped.size(), 3);
    EXPECT_TRUE(wrapped[1].endsWith(QLatin1String("..."))) << wrapped.join('|').toStdString();
    // A name of two lines is shown whole: no dots on its second line.
    const QStringList twoLines = client_ui::device_data::quickLaunchNameLines(QStringLiteral("Remote Notes Editor"));
    ASSERT_EQ(twoLines.size(), 2) << twoLines.join('|').toStdString();
    EXPECT_EQ(twoLines.join(' '), QStringLiteral("Remote Notes Editor"));
    // A tile paints each line of its name.
    QuickLaunchItem tile(nullptr);
    tile.setupAddItem(QStringLiteral("device/devicelist/add_app.svg"), QStringLiteral("Remote Notes Editor"));
    QStringList painted;
    for (const ui_kit::DrawnText& drawn : ui_kit::drawnTexts(&tile)) painted << drawn.text;
    EXPECT_EQ(painted, twoLines);
    EXPECT_LE(QFontMetrics([] {
                  QFont f(QStringLiteral("Microsoft YaHei UI"));
                  f.setPixelSize(12);
                  return f;
              }())
                  .horizontalAdvance(wrapped[1]),
              84);
}

QByteArray encoded(const QSize& size, const char* format, QColor colour = Qt::darkCyan) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A one-bit picture: a few kilobytes however many pixels it has.
QByteArray mono(int width, int height) {
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Downloaded icon bytes: a picture fits the tile's square at either scale
// with its aspect kept; bytes that do not decode, are too many or announce
// more pixels than an icon has are a failure (the tile then shows its
// failure picture).
TEST(QuickLaunch, IconBytesDecodeIntoTheTilesSquareOrFail) {
    ASSERT_TRUE(kit_test::display());
    const QByteArray png = encoded({100, 50}, "PNG");
    struct Case {
        const char* what;
        QByteArray bytes;
        int scale;
        QSize expected;  // empty: refused
    } cases[] = {
        {"png", png, 1, {48, 24}},
        {"png at scale 2", png, 2, {96, 48}},
        {"jpeg", encoded({30, 60}, "JPEG"), 1, {24, 48}},
        {"tall at scale 2", encoded({24, 192}, "PNG"), 2, {12, 96}},
        {"truncated", png.left(png.size() / 2), 1, {}},
        {"an html page", QByteArray("<html><body>not found</body></html>"), 1, {}},
        {"over the size limit", png + QByteArray(QuickLaunchItem::kMaxIconBytes, '\0'), 1, {}},
        {"over the pixel limit", mono(3000, 3000), 1, {}},
    };
    for (const Case& c : cases) {
        const QImage icon = client_ui::device_data::decodeQuickLaunchIcon(c.bytes, c.scale);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(icon.isNull()) << c.what;
        } else {
            EXPECT_EQ(icon.size(), c.expected) << c.what;
        }
    }
}

TEST(QuickLaunch, LaysOutBlankAndGridAndKeepsTilesByKey) {
    ASSERT_TRUE(kit_test::display());
    QuickLaunchView view(withApps(0), nullptr);
    QSignalSpy resized(&view, &QuickLaunchView::sigResizeHeight);
    view.setDeviceData(withApps(0));
    ASSERT_NE(view.blankScene(), nullptr);
    EXPECT_EQ(view.height(), 214);
    EXPECT_EQ(view.blankScene()->addTile()->pos(), QPoint(264, 44));
    EXPECT_TRUE(view.managementButton()->isHidden()) << "nothing to manage yet";

    view.setDeviceData(withApps(5));
    ASSERT_NE(view.listScene(), nullptr);
    EXPECT_EQ(view.listScene()->height(), 196);
    EXPECT_EQ(view.listScene()->addTile()->pos(), QPoint(0, 102)) << "five fill the first row";
    EXPECT_FALSE(view.managementButton()->isHidden());

    view.setDeviceData(withApps(7));
    QPointer<QuickLaunchItem> kept = view.listScene()->findChild<QuickLaunchItem*>(QStringLiteral("k:key-a1"));
    QPointer<QuickLaunchItem> leaving = view.listScene()->findChild<QuickLaunchItem*>(QStringLiteral("k:key-a5"));
    ASSERT_TRUE(kept && leaving);
    resized.clear();
    view.setDeviceData(withApps(3));
    EXPECT_EQ(resized.count(), 1);
    EXPECT_EQ(resized.at(0).at(0).toInt(), -102);
    EXPECT_EQ(view.listScene()->findChild<QuickLaunchItem*>(QStringLiteral("k:key-a1")), kept.data())
        << "a kept key keeps its tile";
    EXPECT_TRUE(kit_test::waitUntil([&] { return leaving.isNull(); })) << "a gone key's tile is dismissed";
    EXPECT_EQ(view.listScene()->addTile()->pos(), QPoint(3 * 129, 0));

    // An application back before the event loop ran gets a live tile, not
    // the one still waiting to be deleted.
    view.setDeviceData(withApps(2));
    view.setDeviceData(withApps(3));
    EXPECT_TRUE(kit_test::waitUntil([&] { return leaving.isNull(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(view.listScene()->findChild<QuickLaunchItem*>(QStringLiteral("k:key-a2")), nullptr)
        << "the returning application keeps a tile";

    // One layout at a time: the grid goes when the last application does,
    // and the blank scene when applications come back.
    QPointer<QWidget> grid = view.listScene();
    view.setDeviceData(withApps(0));
    EXPECT_EQ(view.listScene(), nullptr);
    ASSERT_NE(view.blankScene(), nullptr);
    EXPECT_EQ(view.height(), 214);
    EXPECT_TRUE(kit_test::waitUntil([&] { return grid.isNull(); }));
    QPointer<QWidget> blank = view.blankScene();
    view.setDeviceData(withApps(2));
    EXPECT_EQ(view.blankScene(), nullptr);
    EXPECT_TRUE(kit_test::waitUntil([&] { return blank.isNull(); }));
}

TEST(QuickLaunch, ClicksBecomeRequestsAndOnlyWebIconsAreFetched) {
    ASSERT_TRUE(kit_test::display());
    auto state = withApps(0);
    state.quickLaunchApps = {app("a1", "Edit", "HTTP://icons.example/e.png"), app("a2", "", "file:///etc/passwd")};
    state.quickLaunchApps[1].launch_app_id = "launch-2";
    QuickLaunchView view(state, nullptr);
    view.setDeviceData(state);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* first = view.listScene()->findChild<QuickLaunchItem*>(QStringLiteral("k:key-a1"));
    auto* second = view.listScene()->findChild<QuickLaunchItem*>(QStringLiteral("k:key-a2"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->iconState(), 2) << "a capital scheme is no web address";
    EXPECT_EQ(second->iconState(), 2) << "never a local file";
    EXPECT_EQ(second->texts().appName, ui_text::kUnknown);
    EXPECT_EQ(first->texts().launchAppId, QStringLiteral("a1")) << "without its own launch id, the app's id";

    QSignalSpy requests(&view, &QuickLaunchView::sigQuickLaunchRequested);
    // A tile counts a release only under the pointer.
    auto clickTile = [](QuickLaunchItem* tile) {
        QCursor::setPos(tile->mapToGlobal(QPoint(46, 30)));
        if (!kit_test::waitUntil([&] { return tile->rect().contains(tile->mapFromGlobal(QCursor::pos())); })) return;
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(46, 30));
    };
    clickTile(second);
    clickTile(view.listScene()->addTile());
    Q_EMIT view.managementButton()->sigButtonClicked();
    ASSERT_EQ(requests.count(), 3);
    const auto launch = requests.at(0).at(0).value<dd::DeviceDetailQuickLaunchRequestData>();
    EXPECT_EQ(launch.action, 0);
    EXPECT_EQ(launch.device_id, "pc");
    EXPECT_EQ(launch.dapp_id, "a2");
    EXPECT_EQ(launch.launch_app_id, "launch-2");
    const auto add = requests.at(1).at(0).value<dd::DeviceDetailQuickLaunchRequestData>();
    EXPECT_EQ(add.action, 1);
    EXPECT_EQ(add.dapp_id, "addAppId");
    const auto manage = requests.at(2).at(0).value<dd::DeviceDetailQuickLaunchRequestData>();
    EXPECT_EQ(manage.action, 2);
    EXPECT_TRUE(manage.dapp_id.empty());

    state.quickLaunchApps[1].available = false;
    view.setDeviceData(state);
    clickTile(second);
    EXPECT_EQ(requests.count(), 3) << "an unavailable tile takes no click";

    // A device without applications offers the add tile alone.
    view.setDeviceData(withApps(0));
    ASSERT_NE(view.blankScene(), nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return view.blankScene()->addTile()->isVisible(); }));
    clickTile(view.blankScene()->addTile());
    ASSERT_EQ(requests.count(), 4);
    EXPECT_EQ(requests.at(3).at(0).value<dd::DeviceDetailQuickLaunchRequestData>().action, 1);
}

// A tile grows under the pointer, dims while held and is back to its size
// and ink when the pointer leaves; an unavailable tile stays faint.
TEST(QuickLaunch, ATileGrowsUnderThePointerAndDimsWhileHeld) {
    ASSERT_TRUE(kit_test::display());
    auto state = withApps(2);
    state.quickLaunchApps[1].available = false;
    QuickLaunchView view(state, nullptr);
    view.setDeviceData(state);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* tile = view.listScene()->findChild<QuickLaunchItem*>(QStringLiteral("k:key-a0"));
    auto* faint = view.listScene()->findChild<QuickLaunchItem*>(QStringLiteral("k:key-a1"));
    ASSERT_TRUE(tile && faint);
    const auto rests = [&](QuickLaunchItem* item, double scale, double opacity) {
        return kit_test::waitUntil([&] {
            return !item->isAnimating() && qFuzzyCompare(item->scaleRatio(), scale) &&
                   qFuzzyCompare(item->opacity(), opacity);
        });
    };
    QCursor::setPos(tile->mapToGlobal(QPoint(46, 30)));
    EXPECT_TRUE(rests(tile, 1.08, 1.0)) << "hovered: " << tile->scaleRatio() << " " << tile->opacity();
    QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(46, 30));
    EXPECT_TRUE(rests(tile, 1.0, 0.7)) << "held: " << tile->scaleRatio() << " " << tile->opacity();
    QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(46, 30));
    QCursor::setPos(view.mapToGlobal(QPoint(view.width() - 2, view.height() - 2)));
    EXPECT_TRUE(rests(tile, 1.0, 1.0)) << "left: " << tile->scaleRatio() << " " << tile->opacity();

    QCursor::setPos(faint->mapToGlobal(QPoint(46, 30)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return faint->rect().contains(faint->mapFromGlobal(QCursor::pos())); }));
    QTest::mousePress(faint, Qt::LeftButton, {}, QPoint(46, 30));
    EXPECT_TRUE(rests(faint, 1.0, 0.35)) << "unavailable: " << faint->scaleRatio() << " " << faint->opacity();
    QTest::mouseRelease(faint, Qt::LeftButton, {}, QPoint(46, 30));
}

QByteArray pngOf(QColor colour) { return encoded({64, 64}, "PNG", colour); }

// A tile's icon from the cache: a fresh copy shows without a download, a
// stale one shows and is fetched again, a fresh copy that cannot be read is
// fetched at once; a download past the size limit or an error answer
// (even one whose body is a picture) leaves the failed icon.
TEST(QuickLaunch, IconsComeFromAFreshCacheOrTheServer) {
    ASSERT_TRUE(kit_test::display());
    const QByteArray icon = pngOf(Qt::red);
    // Base64 of a body just past the icon limit (whole groups of four).
    const std::string big((QuickLaunchItem::kMaxIconBytes + 10 + 2) / 3 * 4, 'A');
    std::string routes = "{";
    for (const char* path : {"/fresh.png", "/stale.png", "/broken.png"}) {
        routes += std::string(routes.size() > 1 ? "," : "") + "\"" + path + R"(": {"status": 200, "body_base64": ")" +
                  icon.toBase64().toStdString() + "\"}";
    }
    routes += R"(, "/refused.png": {"status": 404, "body_base64": ")" + icon.toBase64().toStdString() + "\"}";
    routes += R"(, "/big.png": {"status": 200, "body_base64": ")" + big + "\"}}";
    orvo_test::HttpsServer server({routes, true});
    if (!server.ok()) GTEST_SKIP() << server.error();
    const auto fetched = [&](const std::string& path) {
        const auto log = server.requestLog();
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.find("\"path\": \"" + path + "\"") != std::string::npos;
        });
    };
    const auto cacheFile = [&](const std::string& path) {
        QString file;
        client_ui::common::cachedFileForKey(
            QStringLiteral("QuickLaunchItem") + QString::fromStdString(server.url(path)), &file);
        return file;
    };
    const auto writeCache = [&](const std::string& path, const QByteArray& bytes, qint64 ageSeconds) {
        QFile file(cacheFile(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.fileName().toStdString();
        file.write(bytes);
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    };
    writeCache("/fresh.png", pngOf(Qt::blue), 60);
    writeCache("/stale.png", pngOf(Qt::blue), 8 * 24 * 3600);
    writeCache("/broken.png", QByteArray("not a picture"), 60);
    QFile::remove(cacheFile("/big.png"));
    QFile::remove(cacheFile("/refused.png"));

    struct Case {
        const char* path;
        int fetches;  // at least
        int state;
    };
    for (const Case& c :
         {Case{"/fresh.png", 0, 1}, Case{"/stale.png", 1, 1}, Case{"/broken.png", 1, 1}, Case{"/big.png", 1, 2},
          Case{"/refused.png", 1, 2}}) {
        SCOPED_TRACE(c.path);
        orvo_test::StderrCapture capture;
        auto state = withApps(0);
        state.quickLaunchApps = {app("a1", "Edit", server.url(c.path))};
        QuickLaunchView view(state, nullptr);
        view.setDeviceData(state);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto* tile = view.listScene()->findChild<QuickLaunchItem*>(QStringLiteral("k:key-a1"));
        ASSERT_NE(tile, nullptr);
        ASSERT_TRUE(
            kit_test::waitUntil([&] { return tile->iconState() == c.state && fetched(c.path) >= c.fetches; }, 10000))
            << "state " << tile->iconState() << " fetches " << fetched(c.path);
        const std::string logged = capture.finish();
        if (std::string(c.path) == "/big.png") {
            EXPECT_NE(logged.find("quick_launch_icon_load result=failed reason=too_large"), std::string::npos)
                << "refused for its size, not for another failure";
        }
    }
    // Asked for, a download of the fresh icon would have arrived while the
    // later tiles fetched theirs.
    EXPECT_EQ(fetched("/fresh.png"), 0);

    // A reused tile keeps its icon for the same address, and only for it: a
    // tile whose application lost its icon shows the failed one.
    {
        auto state = withApps(0);
        state.quickLaunchApps = {app("a1", "Edit", server.url("/fresh.png"))};
        QuickLaunchView view(state, nullptr);
        view.setDeviceData(state);
        view.show();
        auto* tile = view.listScene()->findChild<QuickLaunchItem*>(QStringLiteral("k:key-a1"));
        ASSERT_NE(tile, nullptr);
        ASSERT_TRUE(kit_test::waitUntil([&] { return tile->iconState() == 1; }, 10000));
        tile->setAppData(app("a1", "Edit", server.url("/fresh.png")));
        EXPECT_EQ(tile->iconState(), 1);
        tile->setAppData(app("a1", "Edit", ""));
        EXPECT_EQ(tile->iconState(), 2);
        // An icon that failed is asked for again when its address comes back.
        const auto big = fetched("/big.png");
        tile->setAppData(app("a1", "Edit", server.url("/big.png")));
        ASSERT_TRUE(kit_test::waitUntil([&] { return tile->iconState() == 2 && fetched("/big.png") > big; }, 10000));
        tile->setAppData(app("a1", "Edit", server.url("/big.png")));
        EXPECT_TRUE(kit_test::waitUntil([&] { return fetched("/big.png") > big + 1; }, 10000));
    }

    // A tile whose application leaves cancels the icon download it waits on.
    const auto runningDownloads = [] {
        const auto replies = client_ui::common::sharedNetworkAccessManager()->findChildren<QNetworkReply*>();
        return std::count_if(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isRunning(); });
    };
    auto state = withApps(0);
    state.quickLaunchApps = {app("a1", "Edit", server.url("/announce/100"))};
    QuickLaunchView view(state, nullptr);
    view.setDeviceData(state);
    ASSERT_TRUE(kit_test::waitUntil([&] { return fetched("/announce/100") == 1; }, 10000));
    ASSERT_EQ(runningDownloads(), 1);
    view.setDeviceData(withApps(1));
    EXPECT_TRUE(kit_test::waitUntil([&] { return runningDownloads() == 0; }, 3000));

    // A closed view's tiles leave no icon download running behind them.
    {
        QuickLaunchView closing(state, nullptr);
        closing.setDeviceData(state);
        ASSERT_TRUE(kit_test::waitUntil([&] { return fetched("/announce/100") == 2; }, 10000));
        ASSERT_EQ(runningDownloads(), 1);
    }
    EXPECT_EQ(runningDownloads(), 0);
}

}  // namespace
