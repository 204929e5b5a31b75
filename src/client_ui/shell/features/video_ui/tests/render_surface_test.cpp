// The render surface against the engine stand-in on a real X server: the
// engine calls it makes (read back from the controller engine's log), their
// order through the close protocol, and the rules on transforms and sizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "client_core/video/model/submodel/video_privacy_screen_store.h"
#include "client_core/video/model/video_widget_model.h"
#include "client_core/video/presenter/video_widget_presenter.h"
#include "client_ui/shell/features/video_ui/boss_key_hook.h"
#include "client_ui/shell/features/video_ui/image_view.h"
#include "client_ui/shell/features/video_ui/mini_window/desktop_status_toast.h"
#include "client_ui/shell/features/video_ui/plain_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "zodizazuvov/zodizazuvov.h"

namespace client_ui::video_ui {
namespace {

// The controller engine runs for the test so that the render functions
// record their calls in its log.
class RenderSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit_test::display());
        ASSERT_TRUE(dir_.isValid());
        engine_ = ExchangeControllerInterface(&callbacks_);
        ASSERT_TRUE(engine_);
        ASSERT_EQ(engine_->Init(dir_.path().toUtf8().constData(), "", "surface"), 0);
        host_ = std::make_unique<QWidget>();
        host_->resize(400, 300);
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        widget_ = new VideoWidget("dev-1", QString(), host_.get());
        layout->addWidget(widget_);
        host_->show();
        ASSERT_TRUE(kit_test::waitUntil([&] { return widget_->isVisible() && widget_->width() == 400; }));
    }
    void TearDown() override {
        if (widget_ && !widget_->isRenderWindowDeinitialized()) {
            widget_->stopRenderSurface();
            widget_->deinitRenderWindow();
        }
        host_.reset();
        ZodizazuvovTestCommand("reset");
        if (engine_) engine_->Release();
    }

    // The log lines of one render function, in order.
    QStringList calls(const char* event) const {
        QFile file(dir_.path() + "/zodizazuvov_controller_surface.log");
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList found;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const int at = line.indexOf(event);
            if (at >= 0) found << QString::fromUtf8(line.mid(at));
        }
        return found;
    }

    QTemporaryDir dir_;
    StreamerControllerCallbacks callbacks_{};
    StreamerControllerInterface* engine_ = nullptr;
    std::unique_ptr<QWidget> host_;
    VideoWidget* widget_ = nullptr;
};

TEST_F(RenderSurfaceTest, BindsItsNativeWindowAndLeavesOnlyThroughTheCloseProtocol) {
    const QStringList inits = calls("linux_window_init");
    ASSERT_EQ(inits.size(), 1);
    EXPECT_TRUE(inits[0].startsWith("linux_window_init code=0 window=0x")) << inits[0].toStdString();
    ASSERT_NE(widget_->nativeRenderWindowId(), 0u);
    EXPECT_EQ(widget_->nativeRenderWindowId(), static_cast<uint64_t>(widget_->winId()));

    EXPECT_FALSE(widget_->deinitRenderWindow()) << "not stopped yet";
    EXPECT_TRUE(calls("linux_window_deinit").isEmpty());
    widget_->stopRenderSurface();
    EXPECT_EQ(widget_->nativeRenderWindowId(), 0u) << "a stopped surface names no window";
    EXPECT_TRUE(widget_->deinitRenderWindow());
    EXPECT_TRUE(widget_->deinitRenderWindow()) << "a second call makes no engine call";
    EXPECT_EQ(calls("linux_window_deinit").size(), 1);
    EXPECT_EQ(widget_->renderWindow(), nullptr);
}

TEST_F(RenderSurfaceTest, DestroyedWithoutTheProtocolNeverDeinitialises) {
    delete widget_;
    widget_ = nullptr;
    EXPECT_TRUE(calls("linux_window_deinit").isEmpty());
}

TEST_F(RenderSurfaceTest, TransformsReachTheEngineOnlyWhenValidAndChanged) {
    const int before = calls("linux_window_set_state").size();
    const VideoTransform half{0.5f, 0.5f, 10.0f, 20.0f};
    widget_->setVideoTransform(half, false);
    widget_->setVideoTransform(half, false);
    EXPECT_EQ(calls("linux_window_set_state").size(), before + 1) << "the same values make one call";
    EXPECT_TRUE(calls("linux_window_set_state").last().contains("size=400x300 transform=0.5,0.5,10,20"));

    widget_->setVideoTransform(half, true);
    const QStringList forced = calls("linux_window_set_state");
    ASSERT_EQ(forced.size(), before + 3) << "forced: an empty size first, then size and transform";
    EXPECT_TRUE(forced[before + 1].contains("size=0x0 transform=none"));

    // Each value on its own counts as a change, also to a value another
    // one holds.
    struct Step {
        VideoTransform t;
        const char* sent;
    };
    int expected = before + 3;
    for (const Step& step : {Step{{0.25f, 0.5f, 10.0f, 20.0f}, "transform=0.25,0.5,10,20"},
                             Step{{0.5f, 0.5f, 10.0f, 20.0f}, "transform=0.5,0.5,10,20"},
                             Step{{0.5f, 0.75f, 10.0f, 20.0f}, "transform=0.5,0.75,10,20"},
                             Step{{0.5f, 0.5f, 10.0f, 20.0f}, "transform=0.5,0.5,10,20"},
                             Step{{0.5f, 0.5f, 11.0f, 20.0f}, "transform=0.5,0.5,11,20"},
                             Step{{0.5f, 0.5f, 20.0f, 20.0f}, "transform=0.5,0.5,20,20"},
                             Step{{0.5f, 0.5f, 20.0f, 21.0f}, "transform=0.5,0.5,20,21"},
                             Step{{0.5f, 0.5f, 20.0f, 20.0f}, "transform=0.5,0.5,20,20"}}) {
        widget_->setVideoTransform(step.t, false);
        const QStringList sent = calls("linux_window_set_state");
        ASSERT_EQ(sent.size(), ++expected) << step.sent;
        EXPECT_TRUE(sent.last().contains(QLatin1String(step.sent))) << sent.last().toStdString();
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const VideoTransform& bad :
         {VideoTransform{0, 1, 0, 0}, VideoTransform{1, -1, 0, 0}, VideoTransform{1, 0, 0, 0},
          VideoTransform{nan, 1, 0, 0}, VideoTransform{1, 1, inf, 0}, VideoTransform{1, 1, 0, inf},
          VideoTransform{1, 1, 0, nan}}) {
        widget_->setVideoTransform(bad, false);
    }
    EXPECT_EQ(calls("linux_window_set_state").size(), expected);
    EXPECT_EQ(widget_->videoTransform().xScale, 0.5f) << "an ignored transform is not kept";
    EXPECT_EQ(widget_->videoTransform().transX, 20.0f);
}

TEST_F(RenderSurfaceTest, ARefusedTransformIsTriedAgainWithTheSameValues) {
    ASSERT_EQ(ZodizazuvovTestCommand("fail LinuxWindowSetState 7 times 1"), 0);
    const VideoTransform t{0.25f, 0.25f, 0, 0};
    widget_->setVideoTransform(t, false);
    EXPECT_TRUE(calls("linux_window_set_state").last().startsWith("linux_window_set_state code=7"));
    widget_->setVideoTransform(t, false);
    EXPECT_TRUE(calls("linux_window_set_state").last().startsWith("linux_window_set_state code=0"));
    EXPECT_EQ(widget_->videoTransform().xScale, 0.25f);
}

TEST_F(RenderSurfaceTest, AnEmptySurfaceMakesNoEngineCall) {
    for (const bool noWidth : {true, false}) {
        SCOPED_TRACE(noWidth ? "no width" : "no height");
        const int before = calls("linux_window_set_state").size();
        if (noWidth) {
            widget_->setFixedWidth(0);
        } else {
            widget_->setFixedHeight(0);
        }
        host_->layout()->activate();
        ASSERT_TRUE(kit_test::waitUntil([&] { return (noWidth ? widget_->width() : widget_->height()) == 0; }));
        const int resized = calls("linux_window_set_state").size();
        widget_->setVideoTransform(VideoTransform{0.5f, 0.5f, 0, 0}, false);
        EXPECT_EQ(calls("linux_window_set_state").size(), resized);
        EXPECT_GE(resized, before);
        widget_->setMinimumSize(0, 0);
        widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        host_->layout()->activate();
        ASSERT_TRUE(kit_test::waitUntil([&] { return widget_->size() == QSize(400, 300); }));
    }
}

// A surface outside any session window has no session to type into: its
// keys are left to the widgets around it.
TEST_F(RenderSurfaceTest, AKeyWithoutASessionIsLeftToTheHost) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0);
        QApplication::sendEvent(widget_, &key);
        EXPECT_FALSE(key.isAccepted()) << (type == QEvent::KeyPress ? "press" : "release");
    }
}

// The part of the 400x300 surface (or one a pixel wide) the remote picture
// covers, in the surface's pixels: centred where it is smaller, moved by
// the transform's translation, cut at the surface's edges.
TEST_F(RenderSurfaceTest, TheContentRectIsThePartThePictureCovers) {
    struct Case {
        const char* name;
        QSize view;
        VideoTransform transform;
        QRect expected;
        int width = 400;
    };
    const Case cases[] = {
        {"smaller: centred", {200, 100}, {1, 1, 0, 0}, {100, 100, 200, 100}},
        {"moved across only", {200, 100}, {1, 1, 50, 0}, {150, 100, 200, 100}},
        {"moved down only", {200, 100}, {1, 1, 0, -40}, {100, 60, 200, 100}},
        {"cut at the right edge", {200, 100}, {1, 1, 150, 0}, {250, 100, 150, 100}},
        {"moved wholly off to the right", {200, 100}, {1, 1, 300, 0}, {0, 0, 0, 0}},
        {"moved wholly off below", {200, 100}, {1, 1, 0, 200}, {0, 0, 0, 0}},
        {"larger: scrolled to its middle", {800, 600}, {1, 1, -200, -150}, {0, 0, 400, 300}},
        {"the surface's size", {400, 300}, {1, 1, 0, 0}, {0, 0, 400, 300}},
        {"no picture yet: the whole surface", {0, 0}, {1, 1, 30, 30}, {0, 0, 400, 300}},
        {"a picture of no height: the whole surface", {200, 0}, {1, 1, 0, 0}, {0, 0, 400, 300}},
        {"a picture of no width: the whole surface", {0, 100}, {1, 1, 0, 0}, {0, 0, 400, 300}},
        {"a pixel wide: centred down only", {200, 100}, {1, 1, 0, 0}, {0, 100, 1, 100}, 1},
        {"a pixel wide: moved wholly off", {200, 100}, {1, 1, 300, 0}, {0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (widget_->width() != c.width) {
            widget_->setFixedWidth(c.width);
            host_->layout()->activate();
            ASSERT_TRUE(kit_test::waitUntil([&] { return widget_->width() == c.width; }));
        }
        widget_->updateViewResolution(c.view.width(), c.view.height());
        widget_->setVideoTransform(c.transform, false);
        ASSERT_EQ(widget_->videoTransform().transX, c.transform.transX);
        EXPECT_EQ(widget_->videoContentRect(), c.expected);
    }
}

TEST_F(RenderSurfaceTest, ACaptureErrorCoversTheSurfaceOnceAndThePreviewGoes) {
    QPointer<QWidget> preview = widget_->previewImageView();
    ASSERT_TRUE(preview) << "a preview shows until the first frame";
    EXPECT_EQ(preview->size(), widget_->size());
    EXPECT_TRUE(preview->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the pointer's events are the surface's";
    EXPECT_FALSE(widget_->showNoSupportErrorWidget(true, true, 2)) << "both flags: nothing changes";
    EXPECT_TRUE(preview);
    EXPECT_EQ(widget_->captureErrorWidget(), nullptr);

    widget_->statusToast()->show();
    EXPECT_TRUE(widget_->showNoSupportErrorWidget(true, false, 2));
    EXPECT_FALSE(widget_->statusToast()->isVisible()) << "the cover takes the status card's place";
    QWidget* cover = widget_->captureErrorWidget();
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->isVisible());
    EXPECT_EQ(cover->geometry(), widget_->rect());
    ASSERT_TRUE(kit_test::waitUntil([&] { return preview.isNull(); })) << "the preview is gone";
    EXPECT_TRUE(widget_->showNoSupportErrorWidget(true, false, 2));
    EXPECT_EQ(widget_->captureErrorWidget(), cover) << "a second error reuses the cover";
    host_->resize(520, 360);
    ASSERT_TRUE(kit_test::waitUntil([&] { return cover->size() == QSize(520, 360); })) << "it follows the surface";
    EXPECT_FALSE(widget_->showNoSupportErrorWidget(false, false, 2));
    EXPECT_FALSE(widget_->showNoSupportErrorWidget(false, true, 2));
}

// The peer's platform named in the log is the only trace a support engineer
// has of which system refused the capture: its device platform code, named
// as every log names one.
TEST_F(RenderSurfaceTest, TheCaptureErrorLogNamesThePeersPlatform) {
    const std::pair<int, const char*> cases[] = {{1, "Windows"}, {4, "macOS"},   {8, "Linux"},
                                                 {2, "Android"}, {0, "Unknown"}, {6, "Unknown(6)"}};
    for (const auto& [platform, name] : cases) {
        orvo_test::StderrCapture capture;
        EXPECT_FALSE(widget_->showNoSupportErrorWidget(true, true, platform));
        const std::string text = capture.finish();
        EXPECT_NE(text.find(std::string("platform:") + name + " "), std::string::npos)
            << platform << ": " << text;
    }
}

TEST_F(RenderSurfaceTest, TheBossKeyInASessionRunsTheShellsToggle) {
    int toggled = 0;
    setBossKeyToggle([&toggled] { ++toggled; });
    widget_->handlerFunctionShortcut();
    setBossKeyToggle(nullptr);
    EXPECT_EQ(toggled, 1);
}

// The preview picture comes through the widget presenter: from the preview
// folder when it is there, else downloaded; no presenter means no picture.
TEST(RenderSurfacePreview, ShowsTheCachedPictureAndTheFailurePictureWhenItCannotLoad) {
    ASSERT_TRUE(kit_test::display());
    orvo_test::TempDir data{"orvo-preview-"};
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());
    client_core::video::VideoWidgetPresenter presenter;
    QWidget surface;
    surface.resize(320, 200);

    const std::string cachedUrl = "http://127.0.0.1:1/previews/cached.png";
    const std::filesystem::path folder = client_core::video::videoImageCacheDirectory();
    std::filesystem::create_directories(folder);
    QImage picture(16, 10, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / client_core::video::cachedImageName(cachedUrl)).string()),
                             "PNG"));
    std::unique_ptr<ImageView> cached(
        createPreviewImageView(&surface, &presenter, QString::fromStdString(cachedUrl)));
    EXPECT_EQ(cached->size(), surface.size());
    EXPECT_TRUE(kit_test::waitUntil([&] { return cached->loadState() == 1; })) << "the cached preview shows";

    // Nothing listens on port 1 of the loopback: the download fails at once.
    std::unique_ptr<ImageView> unreachable(
        createPreviewImageView(&surface, &presenter, QStringLiteral("http://127.0.0.1:1/previews/missing.png")));
    EXPECT_TRUE(kit_test::waitUntil([&] { return unreachable->loadState() == 2; })) << "a failed download";

    std::unique_ptr<ImageView> noPresenter(
        createPreviewImageView(&surface, nullptr, QStringLiteral("http://127.0.0.1:1/previews/other.png")));
    EXPECT_TRUE(kit_test::waitUntil([&] { return noPresenter->loadState() == 2; })) << "no presenter to ask";
}

TEST(RenderSurfaceRules, EngineSizesAndButtonCodes) {
    struct SizeCase {
        QSize logical;
        double ratio;
        QSize engine;
    };
    for (const SizeCase& c : {SizeCase{{101, 51}, 1.5, {152, 77}}, SizeCase{{400, 300}, 1.0, {400, 300}},
                              SizeCase{{0, 10}, 2.0, {0, 20}}, SizeCase{{-5, 3}, 1.0, {0, 3}}}) {
        EXPECT_EQ(VideoWidget::engineSize(c.logical, c.ratio), c.engine) << c.logical.width() << "x" << c.ratio;
    }
    EXPECT_EQ(VideoWidget::remoteButtonCode(Qt::LeftButton), 1);
    EXPECT_EQ(VideoWidget::remoteButtonCode(Qt::RightButton), 2);
    EXPECT_EQ(VideoWidget::remoteButtonCode(Qt::MiddleButton), 16);
    EXPECT_EQ(VideoWidget::remoteButtonCode(Qt::BackButton), 32);
    EXPECT_EQ(VideoWidget::remoteButtonCode(Qt::ForwardButton), 64);
    EXPECT_EQ(VideoWidget::remoteButtonCode(Qt::ExtraButton3), 0);
}

TEST(RenderSurfaceRules, TheRemotePictureIsFittedWholeAndCentred) {
    QRect picture;
    VideoTransform t = PlainContentWindow::fitTransform({1280, 720}, {1920, 1080}, &picture);
    EXPECT_FLOAT_EQ(t.xScale, 1280.0f / 1920.0f);
    EXPECT_EQ(picture, QRect(0, 0, 1280, 720));
    t = PlainContentWindow::fitTransform({1000, 1000}, {2000, 1000}, &picture);
    EXPECT_FLOAT_EQ(t.yScale, 0.5f);
    EXPECT_FLOAT_EQ(t.transY, 250.0f);
    EXPECT_FLOAT_EQ(t.transX, 0.0f);
    EXPECT_EQ(picture, QRect(0, 250, 1000, 500));
    // A tall picture: bands left and right.
    t = PlainContentWindow::fitTransform({1000, 800}, {1000, 2000}, &picture);
    EXPECT_FLOAT_EQ(t.xScale, 0.4f);
    EXPECT_FLOAT_EQ(t.yScale, 0.4f);
    EXPECT_FLOAT_EQ(t.transX, 300.0f);
    EXPECT_FLOAT_EQ(t.transY, 0.0f);
    EXPECT_EQ(picture, QRect(300, 0, 400, 800));
    t = PlainContentWindow::fitTransform({1000, 1000}, {0, 0}, &picture);
    EXPECT_FLOAT_EQ(t.xScale, 1.0f) << "no remote size: the neutral transform";
}

// The plain content lays the shown screen's picture into its surface, and
// again when it is resized or another screen is shown. The first screen has
// id 0.
TEST(RenderSurfaceRules, ThePlainContentFitsTheShownScreenIntoItsSurface) {
    ASSERT_TRUE(kit_test::display());
    VideoMainWindow window("dev-1", "", 1);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    auto* content = new PlainContentWindow(&window, "dev-1");
    content->setGeometry(0, 0, 640, 480);
    content->show();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    VideoWidget* surface = content->videoWidget();
    QSize remote(1920, 1080);
    const auto fitted = [&] {
        QRect picture;
        const VideoTransform t = PlainContentWindow::fitTransform(surface->size(), remote, &picture);
        return surface->contentRect() == picture && surface->videoTransform().xScale == t.xScale;
    };
    EXPECT_TRUE(surface->contentRect().isEmpty()) << "nothing before a screen is shown";
    content->showScreen(0, 1920, 1080);
    EXPECT_EQ(surface->videoResolution(), QSize(1920, 1080));
    EXPECT_TRUE(kit_test::waitUntil(fitted)) << surface->contentRect().width() << "x" << surface->contentRect().height();
    content->resize(800, 800);
    EXPECT_TRUE(kit_test::waitUntil([&] { return surface->width() == 800 && fitted(); }));
    EXPECT_EQ(surface->contentRect(), QRect(0, 175, 800, 450));

    // A portrait second screen: bands left and right.
    remote = QSize(1080, 1920);
    content->showScreen(1, 1080, 1920);
    EXPECT_TRUE(kit_test::waitUntil(fitted));
    EXPECT_EQ(surface->contentRect(), QRect(175, 0, 450, 800));
}

}  // namespace
}  // namespace client_ui::video_ui
