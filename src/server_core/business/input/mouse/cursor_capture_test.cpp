#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <future>
#include <thread>

#include "server_core/business/input/input_test_fakes.h"
#include "server_core/business/input/mouse/cursor_arbitrator_linux.h"
#include "server_core/business/input/mouse/cursor_capture_module_linux.h"
#include "server_core/business/input/mouse/cursor_snapshot_queue.h"
#include "server_core/business/input/mouse/cursor_state_sender.h"
#include "utils/log/log_test_util.h"

namespace host::business::input {
namespace {

using platform::testing::TestMainRunner;

CursorPublication publication(int32_t handle, int32_t width) {
    CursorPublication p;
    p.handle = handle;
    p.cursor.width = width;
    return p;
}

// Decodes a PNG into RGBA rows (empty on any error).
std::string decodePng(const std::string& png, uint32_t& width, uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::string rgba(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
    width = image.width;
    height = image.height;
    return rgba;
}

// The bytes the image data of a PNG inflates to (a filter byte and the
// pixels of each row); 0 when anything follows its end.
std::size_t pngImageDataSize(const std::string& png) {
    std::string compressed;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
        const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (png.compare(at + 4, 4, "IDAT") == 0) compressed += png.substr(at + 8, length);
        at += 12 + length;
    }
    std::string inflated(1 << 16, '\0');
    uLongf size = inflated.size();
    uLong read = compressed.size();
    if (uncompress2(reinterpret_cast<Bytef*>(inflated.data()), &size,
                    reinterpret_cast<const Bytef*>(compressed.data()), &read) != Z_OK ||
        read != compressed.size()) {
        return 0;
    }
    return size;
}

TEST(CursorArbitratorTest, OnlyTheNewestOfABurstIsPublished) {
    TestMainRunner main;
    std::vector<CursorPublication> published;
    CursorArbitrator arbitrator(&main, [&](CursorPublication p) { published.push_back(std::move(p)); });

    arbitrator.submitNativeCursor(publication(5, 1), false);
    main.runAll();
    EXPECT_TRUE(published.empty()) << "no session";

    arbitrator.setSession(true, 5);
    arbitrator.submitNativeCursor(publication(5, 1), false);
    arbitrator.submitNativeCursor(publication(5, 2), true);
    arbitrator.submitNativeCursor(publication(6, 3), false);  // taken for another controller
    main.runAll();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].cursor.width, 2);
    EXPECT_EQ(published[0].cursor.cursorType, -1) << "hidden";
    EXPECT_TRUE(published[0].hidden);

    arbitrator.submitNativeCursor(publication(0, 4), false);
    arbitrator.setSession(false, 0);
    main.runAll();
    EXPECT_EQ(published.size(), 1u) << "a session change drops what was posted";

    arbitrator.setSession(true, 5);
    arbitrator.submitNativeCursor(publication(5, 5), false);
    arbitrator.setCursorCapturedInVideo(true);
    arbitrator.submitNativeCursor(publication(5, 6), false);
    main.runAll();
    EXPECT_EQ(published.size(), 1u) << "cursor in the video: nothing published";

    arbitrator.setCursorCapturedInVideo(false);
    arbitrator.submitNativeCursor(publication(5, 7), false);
    arbitrator.reset();
    main.runAll();
    EXPECT_EQ(published.size(), 1u);

    // A cursor-in-video setting given between sessions holds when the next one starts.
    arbitrator.setSession(true, 5);
    arbitrator.setCursorCapturedInVideo(true);
    arbitrator.setSession(false, 0);
    arbitrator.setCursorCapturedInVideo(true);
    arbitrator.setSession(true, 5);
    arbitrator.submitNativeCursor(publication(5, 8), false);
    main.runAll();
    EXPECT_EQ(published.size(), 1u) << "cursor in the video from the session's start";

    // After the reset a new session publishes again; a snapshot taken
    // without a current controller (handle 0) is the session's.
    arbitrator.setCursorCapturedInVideo(false);
    arbitrator.submitNativeCursor(publication(0, 9), false);
    main.runAll();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[1].cursor.width, 9);
    EXPECT_FALSE(published[1].hidden);

    // A session whose controller has no handle yet takes any snapshot.
    arbitrator.setSession(true, 0);
    arbitrator.submitNativeCursor(publication(6, 10), false);
    main.runAll();
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published[2].cursor.width, 10);
}

TEST(CursorSnapshotQueueTest, KeepsEightAndHandsOutTheNewest) {
    CursorSnapshotQueue queue;
    CursorRecord record;
    EXPECT_FALSE(queue.takeLatest(record));
    for (int i = 1; i <= 9; ++i) queue.push(publication(1, i));
    EXPECT_EQ(queue.size(), 8u);
    EXPECT_TRUE(queue.takeLatest(record));
    EXPECT_EQ(record.width, 9);
    EXPECT_FALSE(queue.takeLatest(record));
    queue.push(publication(1, 10));
    queue.clear();
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(queue.takeLatest(record));
}

TEST(CursorStateSenderTest, PngCarriesTheImageAsRgba) {
    std::string bgra;
    for (int i = 0; i < 3 * 2; ++i) bgra += std::string{char(10 + i), char(20 + i), char(30 + i), char(200 + i)};
    uint32_t width = 0, height = 0;
    const std::string rgba = decodePng(encodeCursorPng(bgra, 3, 2), width, height);
    ASSERT_EQ(width, 3u);
    ASSERT_EQ(height, 2u);
    EXPECT_EQ(pngImageDataSize(encodeCursorPng(bgra, 3, 2)), 2u * (1 + 3 * 4)) << "exactly two rows";
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        EXPECT_EQ(rgba[i], bgra[i + 2]);
        EXPECT_EQ(rgba[i + 1], bgra[i + 1]);
        EXPECT_EQ(rgba[i + 2], bgra[i]);
        EXPECT_EQ(rgba[i + 3], bgra[i + 3]);
    }
    EXPECT_TRUE(encodeCursorPng(bgra, 3, 3).empty()) << "pixels short of width x height x 4";
    EXPECT_TRUE(encodeCursorPng(bgra, 0, 2).empty());
    width = height = 0;
    const std::string onePixel = decodePng(encodeCursorPng(bgra.substr(0, 4), 1, 1), width, height);
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 1u);
    EXPECT_EQ(onePixel, (std::string{bgra[2], bgra[1], bgra[0], bgra[3]}));
}

TEST(CursorStateSenderTest, ShapeFieldsAndTheSendLog) {
    struct Case {
        const char* name;
        CursorRecord record;
        bool built;
        const char* log;
    };
    // Taller than wide, so rows and columns cannot stand in for each other.
    CursorRecord bordered;
    bordered.width = 24;
    bordered.height = 40;
    bordered.pixels.assign(24 * 40 * 4, '\0');
    for (int row = 0; row <= 15; ++row) {
        for (int column = 3; column <= 10; ++column) bordered.pixels[(row * 24 + column) * 4 + 3] = 17;
    }
    bordered.pixels[(20 * 24 + 20) * 4 + 3] = 16;  // not opaque
    CursorRecord transparent = bordered;
    std::fill(transparent.pixels.begin(), transparent.pixels.end(), '\0');
    // One pixel in the last column, one in the last row further left.
    CursorRecord edges = transparent;
    edges.pixels[(5 * 24 + 23) * 4 + 3] = 17;
    edges.pixels[(39 * 24 + 2) * 4 + 3] = 17;
    CursorRecord hidden;
    hidden.cursorType = -1;
    CursorRecord shortPixels = bordered;
    shortPixels.pixels.resize(100);
    CursorRecord noWidth = bordered;
    noWidth.width = 0;
    CursorRecord noPixels = bordered;
    noPixels.pixels.clear();
    const Case cases[] = {
        {"opaque box", bordered, true, "opaque_bbox=3,0-10,15 opaque_width=8 opaque_height=16 bgra_bytes=3840"},
        {"opaque at the edges", edges, true, "opaque_bbox=2,5-23,39 opaque_width=22 opaque_height=35 bgra_bytes=3840"},
        {"transparent", transparent, true, "opaque_bbox=none opaque_width=0 opaque_height=0"},
        {"no image", hidden, true, ""},
        {"short pixels", shortPixels, false, "cursor_shape_encode result=failed reason=png_conversion"},
        {"no width: no image", noWidth, true, ""},
        {"a size without pixels: no image", noPixels, true, ""},
    };
    for (const Case& c : cases) {
        qz_pb::CursorShape shape;
        orvo_test::StderrCapture capture;
        // The send line is counted per thread (first and every 100th), so each case gets a fresh thread.
        std::thread([&] { EXPECT_EQ(buildCursorShape(c.record, CursorLayout{}, shape), c.built) << c.name; }).join();
        EXPECT_NE(capture.finish().find(c.log), std::string::npos) << c.name;
        EXPECT_EQ(shape.cursor_type(), c.built ? c.record.cursorType : 0) << c.name;
        EXPECT_EQ(shape.byte_value().empty(), !c.built || c.record.width == 0 || c.record.pixels.empty()) << c.name;
    }
    // The image's size and hot spot go in their own fields.
    CursorRecord wide;
    wide.width = 3;
    wide.height = 2;
    wide.hotspotX = 2;
    wide.hotspotY = 1;
    wide.pixels.assign(3 * 2 * 4, '\x40');
    qz_pb::CursorShape shape;
    ASSERT_TRUE(buildCursorShape(wide, CursorLayout{}, shape));
    EXPECT_EQ(std::vector<int64_t>({shape.width(), shape.height(), shape.pos_x(), shape.pos_y()}),
              std::vector<int64_t>({3, 2, 2, 1}));
}

TEST(CursorStateSenderTest, PointerMapsIntoTheCapturedScreens) {
    CursorLayout two;
    two.screenIds = {0, 1};
    two.screens.resize(2);
    two.screens[0].id = 0;
    two.screens[0].current = {0, 0, 1920, 1080, 1920, 1080};
    two.screens[1].id = 1;
    two.screens[1].current = {1920, 0, 1920, 1080, 1920, 1080};
    // A landscape screen beside a portrait one: each bounds x by its width
    // and y by its height.
    CursorLayout mixed = two;
    mixed.screens[1].current = {1920, 0, 1080, 1920, 1080, 1920};
    // A screen without an id takes the pointer but gives it no place; a
    // screen above the first one does not take negative coordinates.
    CursorLayout unnamed = two;
    unnamed.screens[1].id = -1;
    CursorLayout above = two;
    above.screens[1].current = {-100, -1080, 1920, 1080, 1920, 1080};
    CursorLayout one;
    one.screenIds = {0};
    one.captureRect = {100, 0, 800, 600, 800, 600};
    CursorLayout noArea = one;
    noArea.captureRect = {100, 0, 0, 600, 0, 600};
    struct Case {
        const CursorLayout* layout;
        int64_t x, y;
        int32_t screen;
        double xScale, yScale;
    };
    const Case cases[] = {
        {&two, 1920, 540, 0, 1.0, 0.5},  // the shared edge: the first screen wins
        {&two, 2000, 540, 1, 80.0 / 1920, 0.5},
        {&two, -1, -1, -1, 0, 0},
        {&two, 5000, 10, -1, 0, 0},
        {&one, 500, 300, 0, 0.5, 0.5},
        {&one, 50, 300, 0, 0, 0},
        {&mixed, 100, 1080, 0, 100.0 / 1920, 1.0},            // the bottom edge is still on the screen
        {&mixed, 100, 1081, -1, 0, 0},                        // below the landscape screen, within its width
        {&mixed, 2000, 1500, 1, 80.0 / 1080, 1500.0 / 1920},  // low on the portrait screen, past its width
        {&mixed, 3001, 100, -1, 0, 0},                        // right of the portrait screen, within its height
        {&one, 500, 700, 0, 0, 0},                            // below the captured area, within its width
        {&one, 850, 300, 0, 750.0 / 800, 0.5},                // right on the area, past its height
        {&one, 500, 600, 0, 0.5, 1.0},
        {&one, 100, 300, 0, 0, 0.5},  // the left edge
        {&one, 500, 0, 0, 0.5, 0},    // the top edge
        {&noArea, 100, 300, 0, 0, 0},  // a captured area without a width maps nothing
        {&unnamed, 2000, 540, -1, 0, 0},
        {&above, 100, -10, -1, 0, 0},
        {&above, -10, 0, -1, 0, 0},  // on the upper screen's bottom edge
        {&above, 100, 10, 0, 100.0 / 1920, 10.0 / 1080},
    };
    for (const Case& c : cases) {
        qz_pb::CursorShape shape;
        mapCursorPosition(*c.layout, c.x, c.y, shape);
        EXPECT_EQ(shape.screen_id(), c.screen) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(shape.coordinate_x_scale(), c.xScale) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(shape.coordinate_y_scale(), c.yScale) << c.x << "," << c.y;
    }
}

struct CaptureHarness {
    CaptureHarness()
        : module([] { return CursorLayout{}; },
                 [this](platform::LinuxCursorCallback callback, std::error_code& error) {
                     ++starts;
                     if (failStart) {
                         error = std::make_error_code(std::errc::operation_not_supported);
                         return false;
                     }
                     observer = std::move(callback);
                     return true;
                 },
                 [this] { observer = nullptr; }) {
        module.initialize(test.context);
    }

    void snapshot(uint32_t width, std::optional<bool> visible = true) {
        platform::LinuxCursorSnapshot s;
        s.width = width;
        s.height = 1;
        s.bgra = std::string(width * 4, '\x40');
        s.visible = visible;
        observer(s);
    }
    // Runs the main loop, then waits until the control runner has done what was posted to it.
    std::vector<qz_pb::CursorShape> settledShapes() {
        test.runtime.main.runAll();
        host::business::testing::WorkerRuntime::settle(*test.runtime.control);
        return test.controller.shapes();
    }
    std::vector<qz_pb::CursorShape> waitShapes(std::size_t count) {
        test.runtime.main.runUntil([&] { return test.controller.shapes().size() >= count; }, std::chrono::seconds(2));
        return test.controller.shapes();
    }

    testing::TestContext test;
    platform::LinuxCursorCallback observer;
    int starts = 0;
    bool failStart = false;
    CursorCaptureModule module;
};

TEST(CursorCaptureModuleTest, SendsTheNewestCursorOnceThePeerIsReady) {
    CaptureHarness h;
    h.test.controller.handle_ = 2;
    h.module.setControllerActive(true, 2);
    ASSERT_TRUE(h.observer);
    h.snapshot(1);
    h.snapshot(2, std::nullopt);
    EXPECT_TRUE(h.settledShapes().empty()) << "not armed before the display peer is ready";
    h.module.onDisplayPeerReady();
    auto shapes = h.waitShapes(1);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].width(), 2);
    EXPECT_EQ(shapes[0].cursor_type(), 0);

    h.snapshot(3, false);
    shapes = h.waitShapes(2);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[1].cursor_type(), -1) << "visible false: hidden";

    // Drawn into the video: remembered only, and what was on its way is
    // dropped; drawn by the controller again: sent at once.
    h.snapshot(6);
    h.module.setCursorCapturedInVideo(true);
    h.snapshot(4);
    EXPECT_EQ(h.settledShapes().size(), 2u);
    h.module.setCursorCapturedInVideo(false);
    shapes = h.waitShapes(3);
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[2].width(), 4);

    h.module.setControllerActive(false, 2);
    EXPECT_FALSE(h.observer);

    // The next session waits for its own display peer.
    h.module.setControllerActive(true, 2);
    ASSERT_TRUE(h.observer);
    h.snapshot(5);
    EXPECT_EQ(h.settledShapes().size(), 3u) << "not armed before the new session's peer is ready";
    h.module.onDisplayPeerReady();
    shapes = h.waitShapes(4);
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[3].width(), 5);
}

// Between one controller's leaving and the next one's coming the cursor has
// nowhere to go: it is dropped, and the next controller gets its own.
TEST(CursorCaptureModuleTest, ACursorWithNoControllerConnectedIsDropped) {
    CaptureHarness h;
    h.module.setControllerActive(true, 2);
    h.snapshot(1);
    h.module.onDisplayPeerReady();
    h.snapshot(2);
    EXPECT_TRUE(h.settledShapes().empty());
    h.test.controller.handle_ = 2;
    h.snapshot(3);
    const auto shapes = h.waitShapes(1);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].width(), 3);
}

// A session starts with nothing of the last one: no queued or remembered
// cursor, no cursor-in-video state; after a runtime stop the next session
// observes again and the stopped observation's callbacks do nothing.
TEST(CursorCaptureModuleTest, ANewSessionKeepsNothingOfTheLastOne) {
    CaptureHarness h;
    h.test.controller.handle_ = 2;
    h.module.setControllerActive(true, 2);
    h.module.setControllerActive(true, 2);
    EXPECT_EQ(h.starts, 1) << "one observation per session";
    h.module.setControllerActive(false, 2);
    h.module.setControllerActive(true, 2);
    EXPECT_EQ(h.starts, 2);
    h.snapshot(1);
    EXPECT_TRUE(h.settledShapes().empty()) << "queued: the display peer is not ready";
    h.module.setCursorCapturedInVideo(true);
    h.module.setControllerActive(false, 2);

    h.module.setControllerActive(true, 2);
    h.module.onDisplayPeerReady();
    EXPECT_TRUE(h.settledShapes().empty()) << "the last session's queued cursor";
    h.snapshot(2);
    auto shapes = h.waitShapes(1);
    ASSERT_EQ(shapes.size(), 1u) << "the cursor is not in the new session's video";
    EXPECT_EQ(shapes[0].width(), 2);
    h.module.setControllerActive(false, 2);

    h.module.setControllerActive(true, 2);
    h.module.onDisplayPeerReady();
    h.module.setCursorCapturedInVideo(true);
    h.module.setCursorCapturedInVideo(false);
    EXPECT_EQ(h.settledShapes().size(), 1u) << "the last session's remembered cursor";

    const platform::LinuxCursorCallback stale = h.observer;
    h.module.stop();
    EXPECT_FALSE(h.observer);
    platform::LinuxCursorSnapshot late;
    late.width = 7;
    late.height = 1;
    late.bgra = std::string(7 * 4, '\x40');
    late.visible = true;
    stale(late);
    h.module.setControllerActive(true, 2);
    ASSERT_TRUE(h.observer) << "a session after the stop observes again";
    EXPECT_EQ(h.starts, 5);
    h.module.onDisplayPeerReady();
    h.module.setCursorCapturedInVideo(true);
    h.module.setCursorCapturedInVideo(false);
    EXPECT_EQ(h.settledShapes().size(), 1u) << "a callback of the stopped observation";
    h.snapshot(3);
    shapes = h.waitShapes(2);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[1].width(), 3);
}

// A second "active" while a session runs keeps its observation: the
// cursors it reports still reach the controller.
TEST(CursorCaptureModuleTest, ASecondActiveKeepsTheRunningObservation) {
    CaptureHarness h;
    h.test.controller.handle_ = 2;
    h.module.setControllerActive(true, 2);
    h.module.setControllerActive(true, 2);
    ASSERT_EQ(h.starts, 1);
    h.module.onDisplayPeerReady();
    h.snapshot(4);
    const auto shapes = h.waitShapes(1);
    ASSERT_EQ(shapes.size(), 1u) << "the running observation's cursor";
    EXPECT_EQ(shapes[0].width(), 4);
}

// A second initialize keeps the first set-up, an armed sender included.
TEST(CursorCaptureModuleTest, ASecondInitializeKeepsTheFirst) {
    CaptureHarness h;
    h.test.controller.handle_ = 2;
    h.module.setControllerActive(true, 2);
    h.module.onDisplayPeerReady();
    h.module.initialize(h.test.context);
    h.snapshot(2);
    const auto shapes = h.waitShapes(1);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].width(), 2);
}

TEST(CursorCaptureModuleTest, FailedObservationStartIsNotRetried) {
    CaptureHarness h;
    h.failStart = true;
    orvo_test::StderrCapture capture;
    h.module.setControllerActive(true, 1);
    h.module.setCursorCapturedInVideo(true);
    h.module.setCursorCapturedInVideo(false);
    EXPECT_EQ(h.starts, 1);
    EXPECT_NE(capture.finish().find("linux_cursor_observation result=failed code=95"), std::string::npos);
    h.module.setControllerActive(false, 1);
    h.module.setControllerActive(true, 1);
    EXPECT_EQ(h.starts, 2) << "the next activation tries again";
}

TEST(CursorCaptureModuleTest, DeinitializeStopsTheObservation) {
    CaptureHarness h;
    h.module.setControllerActive(true, 2);
    ASSERT_TRUE(h.observer);
    h.module.deinitialize();
    EXPECT_FALSE(h.observer) << "the observation outlived the module";
    h.module.setControllerActive(true, 2);
    EXPECT_EQ(h.starts, 1) << "a torn-down module starts nothing";
}

}  // namespace
}  // namespace host::business::input
