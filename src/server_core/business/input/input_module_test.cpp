/*
 * Drives the input module through fake connection, runtime and desktop functions, and checks what
 * reaches those functions. The harness records pastes and dispatched handles, and keeps the cursor
 * callback so that a test can play the desktop and deliver snapshots itself. Tables of cases cover
 * the admission of raw messages and the reading of paste payloads. The cursor test follows one
 * snapshot from the callback through the main loop to the shape sent to the controller, then ends
 * the observation in two ways.
 */
#include "server_core/business/input/input_module.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "server_core/business/input/input_test_fakes.h"
#include "utils/log/log_test_util.h"

namespace host::business::input {
namespace {

// Wires the module to functions that write into the harness's own members. They capture this, so a
// harness must stay where it was built.
struct Harness {
    Harness()
        : module([this](int32_t screen, double x, double y) { pastes.emplace_back(screen, x, y); },
                 [this](const foundation::RawControlMessage& message) {
                     // Recorded before answering, so a refused dispatch still counts as a call.
                     handled.push_back(message.handle);
                     return dispatchAccepts;
                 },
                 [] { return CursorLayout{}; },
                 [this](platform::LinuxCursorCallback callback, std::error_code&) {
                     // A non-empty observer stands for a running observation; the stop function
                     // empties it again.
                     observer = std::move(callback);
                     return true;
                 },
                 [this] { observer = nullptr; }) {}

    // Sends one key press under the given handle. The text lives until the call returns, and the
    // message only points at it.
    bool raw(int32_t handle) {
        const std::string text = R"({"action":"kbd_press"})";
        return module.onRawControlData({handle, text.size(), reinterpret_cast<const uint8_t*>(text.data())});
    }

    testing::TestContext test;
    std::vector<std::tuple<int32_t, double, double>> pastes;
    std::vector<int32_t> handled;
    bool dispatchAccepts = true;  // what the input dispatch answers
    platform::LinuxCursorCallback observer;
    // Declared last and so destroyed first: its destructor disconnects from the signals in test
    // and may run the stop function, which writes observer.
    InputModule module;
};

TEST(InputModuleTest, RawControlDataOnlyFromTheControllingCurrentController) {
    Harness h;
    h.test.controller.handle_ = 7;
    EXPECT_FALSE(h.raw(7)) << "before initialize";
    h.module.initialize(h.test.context);
    h.module.initialize(h.test.context);  // a second call keeps the first set-up

    struct Case {
        const char* name;
        uint32_t current;
        bool controllable;
        int32_t handle;
        bool taken;
    };
    // The first case is admitted; each of the others changes one condition and is refused.
    const Case cases[] = {
        {"current controller", 7, true, 7, true},
        {"another handle", 7, true, 8, false},
        {"handle 0", 7, true, 0, false},
        {"no current connection", 0, true, 7, false},
        {"control not allowed", 7, false, 7, false},
    };
    for (const Case& c : cases) {
        h.handled.clear();
        h.test.controller.handle_ = c.current;
        h.test.controller.controllable = c.controllable;
        EXPECT_EQ(h.raw(c.handle), c.taken) << c.name;
        // The count shows that a refused message never reached the dispatch, which the return
        // value alone would not tell.
        EXPECT_EQ(h.handled.size(), c.taken ? 1u : 0u) << c.name;
    }
    h.test.controller.handle_ = 7;
    h.test.controller.controllable = true;
    // The handle and the permission are good here, so the false comes from the dispatch and passes
    // through unchanged.
    h.dispatchAccepts = false;
    EXPECT_FALSE(h.raw(7)) << "the dispatch's answer";
    h.dispatchAccepts = true;
    h.module.deinitialize();
    EXPECT_FALSE(h.raw(7)) << "after deinitialize";
}

TEST(InputModuleTest, DragDropPastePayloads) {
    struct Case {
        const char* payload;
        bool pasted;
        const char* log;
    };
    // A rejected payload logs one of two reasons: text that is no JSON object fails in parsing, an
    // object with a bad member fails as an invalid field. 4294967296 is 2 to the power of 32 and
    // too large for the 32-bit screen id.
    const Case cases[] = {
        {R"({"screen_id":1,"target_x":10.5,"target_y":"20"})", true, "drag_drop_paste stage=received"},
        // Numbers written as text are read as numbers, each member alike.
        {R"({"screen_id":"2","target_x":"3","target_y":4})", true, "drag_drop_paste stage=received"},
        {R"({"screen_id":4294967296,"target_x":1,"target_y":2})", false,
         "drag drop paste result=failed reason=invalid_field"},
        {R"({"screen_id":1,"target_x":1})", false, "drag drop paste result=failed reason=invalid_field"},
        {R"({"screen_id":"x","target_x":1,"target_y":2})", false, "drag drop paste result=failed reason=invalid_field"},
        // Each member left out alone, null or of no number.
        {R"({"target_x":1,"target_y":2})", false, "drag drop paste result=failed reason=invalid_field"},
        {R"({"screen_id":1,"target_y":2})", false, "drag drop paste result=failed reason=invalid_field"},
        {R"({"screen_id":null,"target_x":1,"target_y":2})", false, "drag drop paste result=failed reason=invalid_field"},
        {R"({"screen_id":1,"target_x":null,"target_y":2})", false, "drag drop paste result=failed reason=invalid_field"},
        {R"({"screen_id":1,"target_x":"left","target_y":2})", false, "drag drop paste result=failed reason=invalid_field"},
        {R"({"screen_id":1,"target_x":1,"target_y":[2]})", false, "drag drop paste result=failed reason=invalid_field"},
        {"not json", false, "input ipc parse result=failed reason=invalid_payload"},
        {"[1]", false, "input ipc parse result=failed reason=invalid_payload"},
    };
    Harness h;
    h.module.initialize(h.test.context);
    for (const Case& c : cases) {
        h.pastes.clear();
        orvo_test::StderrCapture capture;
        // The command is claimed for good and bad payloads alike; the log and the paste count tell
        // them apart.
        EXPECT_TRUE(h.module.onIpcMessage({35, 0, c.payload, false}));
        EXPECT_NE(capture.finish().find(c.log), std::string::npos) << c.payload;
        EXPECT_EQ(h.pastes.size(), c.pasted ? 1u : 0u) << c.payload;
    }
    h.module.onIpcMessage({35, 0, R"({"screen_id":1,"target_x":10.5,"target_y":"20"})", false});
    ASSERT_EQ(h.pastes.size(), 1u);
    // Checks the values and their order: 10.5 passes unrounded and the text "20" arrives as 20.0.
    EXPECT_EQ(h.pastes[0], std::make_tuple(1, 10.5, 20.0));
    // Command 36 is not this module's, so it is left for others.
    EXPECT_FALSE(h.module.onIpcMessage({36, 0, "{}", false}));

    // Without initialize even a valid payload is claimed, logged as skipped and not pasted.
    Harness uninitialized;
    orvo_test::StderrCapture capture;
    EXPECT_TRUE(uninitialized.module.onIpcMessage({35, 0, R"({"screen_id":1,"target_x":1,"target_y":2})", false}));
    EXPECT_NE(capture.finish().find("drag_drop_paste result=skipped reason=input_unavailable"), std::string::npos);
    EXPECT_TRUE(uninitialized.pastes.empty());
}

TEST(InputModuleTest, CursorObservationFollowsTheController) {
    Harness h;
    h.module.initialize(h.test.context);
    h.module.initialize(h.test.context);  // a second call keeps the first set-up
    // Initialising alone starts no observation; that waits for an active controller.
    EXPECT_FALSE(h.observer);
    h.test.controller.connect(3);
    ASSERT_TRUE(h.observer) << "a controller starts the observation";

    h.module.onDisplayPeerReady();
    platform::LinuxCursorSnapshot snapshot;
    // Four by four pixels of four bytes each, 64 bytes in all.
    snapshot.bgra = std::string(4 * 4 * 4, '\x7f');
    snapshot.width = snapshot.height = 4;
    snapshot.hotspotX = 1;
    snapshot.x = snapshot.y = 10;
    h.observer(snapshot);
    // Runs the delivery that the arbitrator posted, which hands the snapshot on to the sender.
    h.test.runtime.main.runAll();
    ASSERT_TRUE(h.test.runtime.main.runUntil([&] { return h.test.controller.shapes().size() == 1; }));
    const qz_pb::CursorShape shape = h.test.controller.shapes()[0];
    EXPECT_EQ(shape.width(), 4);
    EXPECT_EQ(shape.pos_x(), 1);
    // The shape is addressed to handle 3, the controller connected above.
    EXPECT_EQ(h.test.controller.sent[0].first, 3u);

    // The cursor drawn into the video is not sent; drawn by the controller
    // again, the last one is.
    h.module.onCursorCaptureChanged(true);
    // Width 2 tells this snapshot from the first one; the height stays 4, so the pixels take 32
    // bytes.
    snapshot.width = 2;
    snapshot.bgra = std::string(2 * 4 * 4, '\x7f');
    h.observer(snapshot);
    h.test.runtime.main.runAll();
    // Lets the control runner finish its work before the count is taken, so that a shape still
    // under way is not overlooked.
    host::business::testing::WorkerRuntime::settle(*h.test.runtime.control);
    EXPECT_EQ(h.test.controller.shapes().size(), 1u);
    // No new snapshot is delivered here: the second shape comes from the one remembered while the
    // cursor was in the video.
    h.module.onCursorCaptureChanged(false);
    h.test.runtime.main.runAll();
    ASSERT_TRUE(h.test.runtime.main.runUntil([&] { return h.test.controller.shapes().size() == 2; }));
    EXPECT_EQ(h.test.controller.shapes()[1].width(), 2);

    h.test.controller.connect(0);
    EXPECT_FALSE(h.observer) << "the controller leaving stops it";
    // A new controller after a break starts the observation anew, which gives the runtime stop
    // below something to end.
    h.test.controller.connect(4);
    ASSERT_TRUE(h.observer);
    h.test.runtime.stopping.emit(nullptr);
    EXPECT_FALSE(h.observer) << "the runtime stopping stops it";
    h.module.deinitialize();
}

}  // namespace
}  // namespace host::business::input
