// The viewing-mode stroke engine over a recording connection: stroke ids,
// batching through the GUI thread, and what finishing, discarding and
// failures leave behind.

#include "client_core/video/presenter/viewing_annotation_session.h"

#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "utils/log/log_test_util.h"

namespace {

using client_core::video::AnnotationPoint;
using client_core::video::VideoModel;
using client_core::video::ViewingAnnotationSession;
using client_core::video::testing::RecordingSessionPeer;

// The members are built in this order because each takes the one before it: the model sends
// through the peer, the session works on the model. The tests then read what was sent from
// peer->messages. The fixture's own model pointer matters too, since resetting it is how a test
// takes the model from the session.
struct SessionFixture {
    std::shared_ptr<RecordingSessionPeer> peer = std::make_shared<RecordingSessionPeer>();
    std::shared_ptr<VideoModel> model = std::make_shared<VideoModel>("dev-1", false, peer);
    std::unique_ptr<ViewingAnnotationSession> session = std::make_unique<ViewingAnnotationSession>(model);

    // The stroke batches sent so far: stroke id and point count of each.
    std::vector<std::pair<uint32_t, int>> batches() const {
        std::vector<std::pair<uint32_t, int>> out;
        for (const auto& m : peer->messages) {
            // Clear requests are recorded in the same list and are skipped, so the result holds
            // stroke batches alone, in sending order.
            if (!m.rpc_request().draw_req().has_stroke_request()) continue;
            const auto& stroke = m.rpc_request().draw_req().stroke_request();
            out.emplace_back(stroke.stroke_id(), stroke.points_size());
        }
        return out;
    }
    int clears() const {
        int count = 0;
        for (const auto& m : peer->messages) count += m.rpc_request().draw_req().has_clear_request() ? 1 : 0;
        return count;
    }
};

// Ids count up from 1 and skip 0 when the 32-bit counter wraps. The second argument of beginStroke
// asks for a clear first, and that clear goes out only if the screen is acceptable.
TEST(ViewingAnnotationSessionTest, StrokeIdsWrapAndABadScreenLeavesTheStroke) {
    SessionFixture f;
    EXPECT_TRUE(f.session->beginStroke(0, false, 1, 1));
    EXPECT_EQ(f.session->strokeId(), 1u);
    // The clear flag is true here on purpose: the rejected screen has to stop the call before
    // anything is sent, so the clear count stays 0.
    EXPECT_FALSE(f.session->beginStroke(-1, true, 1, 1));
    EXPECT_EQ(f.session->strokeId(), 1u) << "a negative screen keeps the current stroke";
    EXPECT_EQ(f.clears(), 0);
    EXPECT_TRUE(f.session->beginStroke(2, true, 1, 1));
    EXPECT_EQ(f.session->strokeId(), 2u);
    EXPECT_EQ(f.session->screenId(), 2);
    EXPECT_EQ(f.clears(), 1) << "a fresh stroke may clear what was drawn";

    // Starts the counter at the largest 32-bit value so that one begin reaches the wrap.
    f.session->setNextStrokeIdForTesting(0xFFFFFFFFu);
    EXPECT_TRUE(f.session->beginStroke(0, false, 1, 1));
    EXPECT_EQ(f.session->strokeId(), 0xFFFFFFFFu);
    // After 0xFFFFFFFF the counter stands at 0. This begin fails and also drops the previous
    // stroke, and the next one gets id 1.
    EXPECT_FALSE(f.session->beginStroke(0, false, 1, 1)) << "id 0 is never handed out";
    EXPECT_FALSE(f.session->hasActiveStroke());
    EXPECT_TRUE(f.session->beginStroke(0, false, 1, 1));
    EXPECT_EQ(f.session->strokeId(), 1u);

    // From here the peer refuses what it is given. The clear is sent before the stroke starts, so
    // its refusal fails the whole begin.
    f.peer->sendResult = false;
    EXPECT_FALSE(f.session->beginStroke(0, true, 1, 1)) << "a refused clear starts no stroke";
    EXPECT_FALSE(f.session->hasActiveStroke());
}

// Follows four strokes through one session: the first is finished, the second replaced by a new
// begin, the third discarded and the fourth ended by a refused send. Each leaves a different trace
// in the sent batches and in the requests that still match.
TEST(ViewingAnnotationSessionTest, FinishSendsTheRestAndResultsMatchUntilTheNextBegin) {
    SessionFixture f;
    EXPECT_FALSE(f.session->appendStrokePoints({{1, 1}})) << "no stroke";
    EXPECT_TRUE(f.session->flushPendingPoints()) << "nothing to send is no failure";
    ASSERT_TRUE(f.session->beginStroke(0, false, 0.1f, 0.4f));
    // An empty list is accepted while a stroke is active and adds nothing.
    EXPECT_TRUE(f.session->appendStrokePoints({}));
    EXPECT_TRUE(f.session->appendStrokePoints({{0.2f, 0.2f}, {0.3f, 0.3f}}));
    // Without a client core the timer's shot only logs: the points wait.
    f.session->finishStroke();
    // The begin point counts as the first point of the stroke, so one begin and two appended
    // points give a single batch of 3.
    ASSERT_EQ(f.batches(), (std::vector<std::pair<uint32_t, int>>{{1u, 3}}));
    const auto& first = f.peer->messages.back().rpc_request().draw_req().stroke_request().points(0);
    EXPECT_EQ(std::make_pair(first.x(), first.y()), std::make_pair(0.1f, 0.4f)) << "the stroke starts where it began";
    EXPECT_FALSE(f.session->hasActiveStroke());
    // The id in the request header is what ties a later result to its batch; takePendingRequest
    // looks it up and forgets it.
    const uint64_t sent = static_cast<uint64_t>(f.peer->messages.back().rpc_request().request_header().request_id());
    EXPECT_TRUE(f.session->takePendingRequest(sent)) << "a finished stroke's batches still match";
    EXPECT_FALSE(f.session->takePendingRequest(sent)) << "once";

    // A begin discards the stroke in flight: its points are never sent and
    // its batches no longer match.
    orvo_test::StderrCapture log;
    ASSERT_TRUE(f.session->beginStroke(0, false, 0, 0));
    // Sends the begin point at once, so stroke 2 has a request in flight before it is replaced.
    f.session->flushPendingPoints();
    const uint64_t second = static_cast<uint64_t>(f.peer->messages.back().rpc_request().request_header().request_id());
    EXPECT_TRUE(f.session->flushPendingPoints()) << "nothing more to send is no failure either";
    ASSERT_EQ(f.batches().size(), 2u) << "and sends no empty batch";
    // These two stay unsent. The log below therefore says point_count=2: the begin point has
    // already left and is not counted.
    f.session->appendStrokePoints({{1, 1}, {2, 2}});
    // The new stroke is on screen 1, while the log line must name screen 0, that of the stroke
    // being dropped.
    ASSERT_TRUE(f.session->beginStroke(1, false, 0, 0));
    EXPECT_NE(log.text().find("view_mode_stroke result=discarded stroke_id=2 screen_id=0 point_count=2"),
              std::string::npos)
        << log.text();
    EXPECT_FALSE(f.session->takePendingRequest(second));
    // Stroke 3 still holds its unsent begin point, so a batch count that stays at 2 shows that
    // neither the begin nor the discard sent anything.
    f.session->discardStroke();
    EXPECT_EQ(f.batches().size(), 2u) << "discarded points are never sent";

    // A refused batch ends the stroke and drops it, with the batches in flight.
    ASSERT_TRUE(f.session->beginStroke(0, false, 0, 0));
    // This batch is accepted and leaves a request in flight, which the refusal below has to drop
    // as well.
    ASSERT_TRUE(f.session->flushPendingPoints());
    const uint64_t inFlight = static_cast<uint64_t>(f.peer->messages.back().rpc_request().request_header().request_id());
    f.session->appendStrokePoints({{1, 1}});
    f.peer->sendResult = false;
    EXPECT_FALSE(f.session->flushPendingPoints());
    EXPECT_FALSE(f.session->takePendingRequest(inFlight));
    EXPECT_FALSE(f.session->hasActiveStroke());
    // With no stroke the screen is -1, which no valid begin can set.
    EXPECT_EQ(f.session->screenId(), -1);
}

// Runs with a real GUI thread and a client core, so the timer's shot can deliver the points
// without an explicit flush. The session is used and destroyed on the GUI thread alone.
TEST(ViewingAnnotationSessionTest, PointsOfOneGuiTurnLeaveAsOneBatch) {
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    SessionFixture f;
    // The begin and the three appends share one GUI turn, so no flush can come between them: 1 + 3
    // points make one batch of 4.
    gui.run([&] {
        EXPECT_TRUE(f.session->beginStroke(0, false, 0, 0));
        for (int i = 1; i <= 3; ++i) f.session->appendStrokePoints({{static_cast<float>(i), 0}});
        return 0;
    });
    // Both waits below share this deadline. When it passes, the loops end and the checks fail
    // instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Reads the recorded messages on the GUI thread, where they are added, so the test thread
    // never touches the list during a send.
    auto batchCount = [&] { return gui.run([&] { return f.batches().size(); }); };
    while (batchCount() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    gui.run([&] {
        EXPECT_EQ(f.batches(), (std::vector<std::pair<uint32_t, int>>{{1u, 4}}));
        EXPECT_TRUE(f.session->appendStrokePoints({{9, 9}}))
            << "a later point arms a new shot, also while the timer still ends the last one";
        return 0;
    });
    while (batchCount() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    gui.run([&] {
        EXPECT_EQ(f.batches().size(), 2u);
        // Destroys the session here, since the fixture itself goes out of scope on the test
        // thread.
        f.session.reset();
        return 0;
    });
}

// Dropping the fixture's pointer ends the model, so the session must not keep it alive. Each later
// call has to notice this and return a failure.
TEST(ViewingAnnotationSessionTest, AGoneModelFailsEachStepCleanly) {
    SessionFixture f;
    // Begins while the model exists, so a point is waiting when it goes. A flush with nothing
    // waiting would succeed and prove nothing.
    ASSERT_TRUE(f.session->beginStroke(0, false, 0, 0));
    f.model.reset();
    orvo_test::StderrCapture log;
    EXPECT_FALSE(f.session->flushPendingPoints());
    EXPECT_FALSE(f.session->hasActiveStroke());
    EXPECT_FALSE(f.session->beginStroke(0, false, 0, 0));
    // Uses distinct values so the log line can be checked for the source, the screen and both
    // coordinates.
    EXPECT_FALSE(f.session->addStrokePoint(0, 5, 6, "mouse_move").ok);
    const std::string text = log.finish();
    EXPECT_NE(text.find("reason=model_unavailable"), std::string::npos) << text;
    EXPECT_NE(text.find("view_mode_annotation result=stroke_point_rejected reason=model_unavailable "
                        "source=mouse_move screen_id=0 local_x=5 local_y=6"),
              std::string::npos)
        << text;
}

// Losing the room to pan cancels a pan under way or about to start; gaining it
// leaves one alone.
TEST(ViewingAnnotationSessionTest, ViewModeAndPenAreKeptApartAndAGestureResetEndsTheRest) {
    // Sets each mode flag once with the other off, then resets with all gesture flags on, so a
    // flag that is mixed up or forgotten shows.
    SessionFixture f;
    f.session->setViewModeState(true, false);
    EXPECT_TRUE(f.session->viewModeEnabled());
    EXPECT_FALSE(f.session->penMode());
    f.session->setViewModeState(false, true);
    EXPECT_FALSE(f.session->viewModeEnabled());
    EXPECT_TRUE(f.session->penMode());

    f.session->setPanActive(true);
    f.session->setPanPending(true);
    f.session->setSpacePressed(true);
    f.session->setStrokeResumePending(true);
    f.session->setStrokeResumeClearExisting(true);
    f.session->resetGesture();
    EXPECT_EQ((std::vector<bool>{f.session->panActive(), f.session->panPending(), f.session->spacePressed(),
                                 f.session->strokeResumePending(), f.session->strokeResumeClearExisting()}),
              std::vector<bool>(5, false))
        << "a reset gesture keeps nothing";
    EXPECT_TRUE(f.session->penMode()) << "but the mode";
}

// The update acts on the new value: true leaves both pan flags as they are, false clears them
// together.
TEST(ViewingAnnotationSessionTest, OnlyLosingTheRoomToPanCancelsAPan) {
    SessionFixture f;
    f.session->updateViewportPannable(true);
    f.session->setPanActive(true);
    f.session->setPanPending(true);
    f.session->updateViewportPannable(true);
    EXPECT_TRUE(f.session->viewportPannable());
    EXPECT_TRUE(f.session->panActive());
    EXPECT_TRUE(f.session->panPending());
    // Sets both flags again so the loss below has something to cancel, whatever the update before
    // it did.
    f.session->setPanActive(true);
    f.session->setPanPending(true);
    f.session->updateViewportPannable(false);
    EXPECT_FALSE(f.session->viewportPannable());
    EXPECT_FALSE(f.session->panActive());
    EXPECT_FALSE(f.session->panPending());
}

}  // namespace
