/*
 * Exercises the process-wide window registry through init, setState, withWindow and deinit,
 * checking both the returned codes and the state read back. The tests share the one
 * `RenderWindows::instance()`, so each removes the records it registered before it ends.
 * Generations are compared only with earlier readings, never with fixed numbers, because the
 * counter belongs to the shared registry and other tests move it too.
 */
#include "media/render_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zodizazuvov::media {
namespace {

// The registry never reads the Display behind the record, so any non-null
// pointer stands in for one.
LinuxWindow windowRecord(std::uint64_t id, int width, int height) {
    // Static, because the record keeps this address after the function returns. Records made here
    // share one display and differ by id, size and their own address.
    static int fakeDisplay;
    LinuxWindow window{};
    window.kind = 1;
    window.display = &fakeDisplay;
    window.windowId = id;
    window.width = width;
    window.height = height;
    window.scaleX = window.scaleY = 1.f;
    return window;
}

// Copies the state out, since the reference is meant for use only while `withWindow` holds the
// lock. For an unknown window the expectation fails without stopping the test, and the default
// state with id 0 comes back.
RenderWindowState stateOf(const LinuxWindow& window) {
    RenderWindowState state;
    EXPECT_TRUE(RenderWindows::instance().withWindow(&window, [&](const RenderWindowState& s) { state = s; }));
    return state;
}

TEST(RenderWindows, InitKeepsTheRecordsIdAndSizeWithAPlainTransform) {
    auto& windows = RenderWindows::instance();
    // The registry's map is keyed by the record's address, so the same object has to go to every
    // call. It is a local: left registered, its key would outlive it and could match a later
    // record at the same address.
    LinuxWindow window = windowRecord(0x4a01, 640, 360);
    ASSERT_EQ(windows.init(&window), kZodOk);
    EXPECT_TRUE(windows.known(&window));
    const RenderWindowState state = stateOf(window);
    EXPECT_EQ(state.windowId, 0x4a01u);
    EXPECT_EQ(state.size.width, 640);
    EXPECT_EQ(state.size.height, 360);
    EXPECT_EQ(state.transform.xScale, 1.f);
    EXPECT_EQ(state.transform.yScale, 1.f);
    EXPECT_EQ(state.transform.transX, 0.f);
    EXPECT_EQ(state.transform.transY, 0.f);

    // A second init of the same record starts it again from the record.
    window.width = 800;
    ASSERT_EQ(windows.init(&window), kZodOk);
    EXPECT_EQ(stateOf(window).size.width, 800);
    EXPECT_GT(stateOf(window).generation, state.generation);

    EXPECT_EQ(windows.deinit(&window), kZodOk);
    EXPECT_FALSE(windows.known(&window));
    // The return value alone would not show a callback that ran anyway, so the callback itself
    // reports a failure.
    EXPECT_FALSE(windows.withWindow(&window, [](const RenderWindowState&) { ADD_FAILURE() << "ran after deinit"; }));
    EXPECT_EQ(windows.deinit(&window), kZodErrorInvalidHandle);
}

TEST(RenderWindows, InitRefusesARecordThatIsNotAWindow) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(LinuxWindow&);
    };
    const Case cases[] = {
        {"another kind", [](LinuxWindow& w) { w.kind = 2; }},
        {"no display", [](LinuxWindow& w) { w.display = nullptr; }},
        {"no window id", [](LinuxWindow& w) { w.windowId = 0; }},
        {"negative width", [](LinuxWindow& w) { w.width = -1; }},
        {"negative height", [](LinuxWindow& w) { w.height = -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so that exactly one field is wrong when init sees it.
        LinuxWindow window = windowRecord(0x4a02, 320, 200);
        c.spoil(window);
        EXPECT_EQ(RenderWindows::instance().init(&window), kZodErrorInvalidArgument);
        EXPECT_FALSE(RenderWindows::instance().known(&window));
    }
    EXPECT_EQ(RenderWindows::instance().init(nullptr), kZodErrorInvalidArgument);
    LinuxWindow empty = windowRecord(0x4a03, 0, 0);
    EXPECT_EQ(RenderWindows::instance().init(&empty), kZodOk) << "a window of no size is still a window";
    RenderWindows::instance().deinit(&empty);
}

TEST(RenderWindows, SetStateChangesOnlyWhatItIsGivenAndMovesTheGenerationOn) {
    auto& windows = RenderWindows::instance();
    LinuxWindow window = windowRecord(0x4a04, 640, 360);
    LinuxWindow other = windowRecord(0x4a05, 100, 50);
    ASSERT_EQ(windows.init(&window), kZodOk);
    ASSERT_EQ(windows.init(&other), kZodOk);
    const std::uint64_t started = stateOf(window).generation;

    const LinuxWindowSize size{1024, 576};
    ASSERT_EQ(windows.setState(&window, &size, nullptr), kZodOk);
    RenderWindowState state = stateOf(window);
    EXPECT_EQ(state.size.width, 1024);
    EXPECT_EQ(state.size.height, 576);
    EXPECT_EQ(state.transform.xScale, 1.f) << "a size alone keeps the transform";
    EXPECT_GT(state.generation, started);

    const LinuxWindowTransform transform{2.f, 3.f, 10.f, -20.f, {}};
    ASSERT_EQ(windows.setState(&window, nullptr, &transform), kZodOk);
    // Taken before `state` is overwritten on the next line; afterwards the generation from the
    // size change would be gone.
    const std::uint64_t sized = state.generation;
    state = stateOf(window);
    EXPECT_EQ(state.size.width, 1024) << "a transform alone keeps the size";
    EXPECT_EQ(state.transform.xScale, 2.f);
    EXPECT_EQ(state.transform.yScale, 3.f);
    EXPECT_EQ(state.transform.transX, 10.f);
    EXPECT_EQ(state.transform.transY, -20.f);
    EXPECT_GT(state.generation, sized);

    const RenderWindowState untouched = stateOf(other);
    EXPECT_EQ(untouched.windowId, 0x4a05u);
    EXPECT_EQ(untouched.size.width, 100);
    EXPECT_EQ(untouched.size.height, 50);
    EXPECT_EQ(untouched.transform.xScale, 1.f);

    windows.deinit(&window);
    windows.deinit(&other);
    // `size` was accepted earlier, so only the missing registration can cause this refusal.
    EXPECT_EQ(windows.setState(&window, &size, nullptr), kZodErrorInvalidHandle);
}

TEST(RenderWindows, SetStateRefusesABadSizeOrTransformAndKeepsTheOldOne) {
    auto& windows = RenderWindows::instance();
    LinuxWindow window = windowRecord(0x4a06, 640, 360);
    ASSERT_EQ(windows.init(&window), kZodOk);
    const float inf = std::numeric_limits<float>::infinity();
    // NaN needs its own cases: any ordered comparison with it is false, so a test such as `scale
    // <= 0` would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const LinuxWindowSize sizes[] = {{-1, 10}, {10, -1}};
    for (const LinuxWindowSize& size : sizes) {
        EXPECT_EQ(windows.setState(&window, &size, nullptr), kZodErrorInvalidArgument)
            << size.width << "x" << size.height;
    }
    // One bad value per entry: first a non-finite number in each of the four fields, then a zero
    // or negative scale. Negative translations are not among them; the test above has -20
    // accepted.
    const LinuxWindowTransform transforms[] = {
        {inf, 1.f, 0.f, 0.f, {}}, {1.f, nan, 0.f, 0.f, {}}, {1.f, 1.f, inf, 0.f, {}}, {1.f, 1.f, 0.f, nan, {}},
        {0.f, 1.f, 0.f, 0.f, {}}, {1.f, 0.f, 0.f, 0.f, {}}, {-1.f, 1.f, 0.f, 0.f, {}},
    };
    // Valid on its own, and paired with each bad transform to show that a call is all or nothing.
    // Were the size stored before the transform is checked, the width below would read 800 instead
    // of 640.
    const LinuxWindowSize good{800, 600};
    for (const LinuxWindowTransform& t : transforms) {
        SCOPED_TRACE(testing::Message() << t.xScale << " " << t.yScale << " " << t.transX << " " << t.transY);
        EXPECT_EQ(windows.setState(&window, &good, &t), kZodErrorInvalidArgument);
    }
    const RenderWindowState state = stateOf(window);
    EXPECT_EQ(state.size.width, 640) << "a refused change sets nothing";
    EXPECT_EQ(state.transform.xScale, 1.f);
    const LinuxWindowTransform smallest{1e-6f, 1e-6f, 0.f, 0.f, {}};
    EXPECT_EQ(windows.setState(&window, nullptr, &smallest), kZodOk) << "any positive scale is taken";
    windows.deinit(&window);
}

}  // namespace
}  // namespace zodizazuvov::media
