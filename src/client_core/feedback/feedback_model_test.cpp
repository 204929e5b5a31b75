/*
 * Tests the feedback model with fetchers the test controls, then the default dependencies on their
 * own. Models and core live on a test GUI thread, and work on them goes through gui.run. Since
 * events are posted, the tests wait until the expected number has arrived before they look at the
 * contents. The last test talks to a local backend and checks which replies count as a token.
 */
#include "client_core/feedback/feedback_model.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/temp_dir.h"

namespace client_core::feedback {
namespace {

using client_core::testing::waitFor;

// The vector has no lock; it is filled on the GUI thread, and waiting code reads it there through
// gui.run.
struct Events {
    std::vector<FeedbackTokenEvent> received;
    void on(const FeedbackTokenEvent& e) { received.push_back(e); }
};

TEST(FeedbackModelTest, EachRequestGetsItsOwnEvent) {
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    std::mutex mutex;
    std::vector<std::function<void(FeedbackTokenResult)>> pending;
    int contexts = 0;
    FeedbackModel::Dependencies dependencies;
    // Keeps the callbacks instead of answering, so the test can pick the order and moment of each
    // reply.
    dependencies.fetchToken = [&](std::function<void(FeedbackTokenResult)> done) {
        std::lock_guard lock(mutex);
        pending.push_back(std::move(done));
    };
    dependencies.buildContext = [&] {
        FeedbackContext context;
        // A counter in place of a UUID: the first event gets "1", the second "2", which shows that
        // the context is built anew for each.
        context.logCollectId = std::to_string(++contexts);
        return context;
    };
    Events events;
    auto model = gui.run([&] {
        auto m = std::make_unique<FeedbackModel>(dependencies);
        m->tokenReceived.connect(utils::makeSignalSlot<const FeedbackTokenEvent>(&events, &Events::on));
        return m;
    });
    EXPECT_EQ(gui.run([&] { return model->fetchThirdFeedbackToken(); }), 1u);
    EXPECT_EQ(gui.run([&] { return model->fetchThirdFeedbackToken(); }), 2u);
    EXPECT_EQ(gui.run([&] { return model->fetchThirdFeedbackToken(); }), 3u);
    // The second request is answered before the first, so events must follow the order of the
    // answers and carry the matching ids: 2, then 1.
    pending[1](FeedbackTokenResult{true, "t2"});
    pending[0](FeedbackTokenResult{false, "ignored"});
    // The answers above only post their delivery, so the events may not be there yet.
    ASSERT_TRUE(waitFor([&] { return gui.run([&] { return events.received.size() == 2; }); }));
    gui.run([&] {
        EXPECT_EQ(events.received[0].requestId, 2u);
        EXPECT_EQ(events.received[0].token, "t2");
        EXPECT_EQ(events.received[1].requestId, 1u);
        EXPECT_EQ(events.received[1].token, "") << "a failed request still answers, without a token";
        EXPECT_NE(events.received[0].context.logCollectId, events.received[1].context.logCollectId);
        // The third request is still open when the model goes.
        model.reset();
        return 0;
    });
    // This calls a callback whose model is gone; the weak wrapper has to swallow it.
    pending[2](FeedbackTokenResult{true, "late"});
    // An empty task gives anything the late answer might have posted a chance to run before the
    // count is checked.
    gui.run([] { return 0; });
    EXPECT_EQ(events.received.size(), 2u) << "nothing after the model is gone";
    // Dependencies without a fetcher give id 0 and send nothing.
    EXPECT_EQ(FeedbackModel(FeedbackModel::Dependencies{}).fetchThirdFeedbackToken(), 0u);
    gui.run([&] {
        core.reset();
        return 0;
    });
}

// An answer with no core to post it to is dropped; a model without a context
// builder answers with an empty context.
TEST(FeedbackModelTest, AnswersWithoutACoreOrAContextBuilder) {
    FeedbackModel::Dependencies dependencies;
    // Answers from within the fetch call itself, the earliest moment a reply can come.
    dependencies.fetchToken = [](std::function<void(FeedbackTokenResult)> done) { done({true, "t"}); };
    Events early;
    FeedbackModel coreless(dependencies);
    coreless.tokenReceived.connect(utils::makeSignalSlot<const FeedbackTokenEvent>(&early, &Events::on));
    // The request still gets its id; only the answer is lost, because no core exists yet.
    EXPECT_EQ(coreless.fetchThirdFeedbackToken(), 1u);
    EXPECT_TRUE(early.received.empty());

    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    Events events;
    auto model = gui.run([&] {
        auto m = std::make_unique<FeedbackModel>(dependencies);
        m->tokenReceived.connect(utils::makeSignalSlot<const FeedbackTokenEvent>(&events, &Events::on));
        // The slot is connected first, since this fetcher answers at once.
        m->fetchThirdFeedbackToken();
        return m;
    });
    ASSERT_TRUE(waitFor([&] { return gui.run([&] { return events.received.size() == 1; }); }));
    gui.run([&] {
        EXPECT_EQ(events.received[0].token, "t");
        // Without a builder the event carries a default FeedbackContext.
        EXPECT_EQ(events.received[0].context.logCollectId, "");
        model.reset();
        core.reset();
        return 0;
    });
}

TEST(FeedbackModelTest, DefaultContextDescribesThisClient) {
    const FeedbackContext context = makeDefaultDependencies().buildContext();
    // The text form of a UUID has 32 hex digits and 4 hyphens, 36 characters in all.
    EXPECT_EQ(context.logCollectId.size(), 36u);
    EXPECT_EQ(context.systemVersion.find(' '), std::string::npos);
    EXPECT_FALSE(context.controllerVersion.empty());
}

// The default fetch against the local backend: only an HTTP 200 answer
// counts as an issued token.
TEST(FeedbackModelTest, DefaultFetchTakesTheTokenOnlyFromAnIssuedAnswer) {
    orvo_test::BusinessBackend backend;
    if (!backend.ok()) GTEST_SKIP() << backend.error();
    orvo_test::TempDir dir;
    ASSERT_TRUE(backend.writeClientSettings(dir / "backend.ini"));
    ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir / "backend.ini"));
    shared::business_api::init(false, "system-id", 0, "1.0.0.0", "", dir / "cache");
    const auto fetchToken = makeDefaultDependencies().fetchToken;
    const auto fetch = [&](const std::string& route) {
        // Joins the route's JSON into an object with one path, so each fetch sets its own reply.
        backend.setRoutes(R"({"/api/v1/tool/feedback_3rd/configure":)" + route + "}");
        std::mutex mutex;
        std::optional<FeedbackTokenResult> answer;
        // The reply comes on another thread, hence the mutex around the optional that both sides
        // use.
        fetchToken([&](FeedbackTokenResult result) {
            std::lock_guard lock(mutex);
            answer = std::move(result);
        });
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex);
            return answer.has_value();
        }));
        std::lock_guard lock(mutex);
        // If no answer came in time, the default result has success false, and the failed wait is
        // already recorded.
        return answer.value_or(FeedbackTokenResult{});
    };
    const FeedbackTokenResult issued = fetch(R"({"status":200,"code":0,"msg":"ok","data":{"token":"ft"}})");
    EXPECT_TRUE(issued.success);
    EXPECT_EQ(issued.token, "ft");
    // The same path now replies with HTTP 503, so success must be false and the token empty.
    const FeedbackTokenResult refused = fetch(R"({"kind":"status","status":503})");
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.token, "");
    shared::business_api::stop();
}

}  // namespace
}  // namespace client_core::feedback
