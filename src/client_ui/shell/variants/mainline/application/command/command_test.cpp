// The endpoint's command side without a running client: the launch
// options, the line a second start sends, the deep-link dispatcher's origin
// rules and pending slot, and the feedback page's address.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>
#include <vector>

#include "client_ui/shell/variants/mainline/application/command/deeplink_command_dispatcher.h"
#include "client_ui/shell/variants/mainline/application/command/deeplink_command_handler.h"
#include "client_ui/shell/variants/mainline/application/command/launch_command_controller.h"

namespace client_ui::mainline {
namespace {

using client_core::deeplink::DeeplinkCommand;

LaunchOptions parse(std::vector<std::string> words, LaunchOptions start = {}) {
    words.insert(words.begin(), "orvo");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    parseLaunchOptions(start, static_cast<int>(argv.size()), argv.data());
    return start;
}

TEST(LaunchOptionsTest, FlagsSourceAndBadSyntax) {
    EXPECT_TRUE(parse({"--auto-run"}).autoRun);
    EXPECT_TRUE(parse({"-a", "-w"}).writeLog);
    EXPECT_EQ(parse({"--source", "tray", "source=menu"}).source, "menu") << "the later extra word wins";
    EXPECT_EQ(parse({"source="}, LaunchOptions{false, false, "old"}).source, "");
    EXPECT_EQ(parse({"zoremote://external/home"}, LaunchOptions{false, false, "old"}).source, "old");
    const LaunchOptions help = parse({"-a", "-h"});
    EXPECT_FALSE(help.autoRun) << "the help flag leaves everything as it was";
    EXPECT_FALSE(parse({"--source"}).autoRun) << "a missing value is ignored";
}

// Records what the dispatcher asks of the handler.
class FakeHandler : public DeeplinkCommandHandler {
public:
    void start() override {}
    void stop() override {}
    DeeplinkHandlerState state() override { return stateToReport; }
    void prepare() override { ++prepared; }
    DeeplinkExecuteResult execute(const DeeplinkCommand& command) override {
        executed.push_back(client_core::deeplink::routeName(command.route));
        last = command;
        return result;
    }
    void onSessionEnded() override { ++sessionsEnded; }

    DeeplinkHandlerState stateToReport{true, false, false};
    DeeplinkExecuteResult result = DeeplinkExecuteResult::Handled;
    std::vector<std::string> executed;
    DeeplinkCommand last;
    int prepared = 0;
    int sessionsEnded = 0;
};

DeeplinkDispatchResult send(DeeplinkCommandDispatcher& dispatcher, const std::string& text, DeeplinkOrigin origin) {
    return dispatcher.dispatch(text.data(), text.size(), origin);
}

TEST(DeeplinkDispatcherTest, OriginsAndRoutes) {
    struct Case {
        const char* text;
        DeeplinkOrigin origin;
        DeeplinkDispatchResult expected;
        bool pendingAfter;
    };
    FakeHandler handler;
    handler.stateToReport.ready = false;  // nothing runs: only the decisions show
    const Case cases[] = {
        {"zoremote://internal/openbrowser?url=https://a.test", DeeplinkOrigin::LocalSocket,
         DeeplinkDispatchResult::Consumed, false},
        {"ZOREMOTE://INTERNAL/close", DeeplinkOrigin::ColdStart, DeeplinkDispatchResult::Consumed, false},
        {"https://example.test/", DeeplinkOrigin::LocalSocket, DeeplinkDispatchResult::NotDeeplink, false},
        {"zoremote://external/unknown", DeeplinkOrigin::LocalSocket, DeeplinkDispatchResult::NotDeeplink, false},
        {"zoremote://external/home?tab=device", DeeplinkOrigin::ColdStart, DeeplinkDispatchResult::Accepted, false},
        {"zoremote://external/home?tab=assist", DeeplinkOrigin::ColdStart, DeeplinkDispatchResult::Accepted, true},
        {"zoremote://external/assistance?code=1", DeeplinkOrigin::LocalSocket, DeeplinkDispatchResult::Consumed, false},
        {"zoremote://external/assistance?deviceId=42&code=9&controlledLogin=1", DeeplinkOrigin::LocalSocket,
         DeeplinkDispatchResult::Accepted, true},
    };
    for (const Case& c : cases) {
        DeeplinkCommandDispatcher dispatcher(&handler);
        EXPECT_EQ(send(dispatcher, c.text, c.origin), c.expected) << c.text;
        EXPECT_EQ(dispatcher.hasPending(), c.pendingAfter) << c.text;
    }
    EXPECT_TRUE(handler.executed.empty());
}

TEST(DeeplinkDispatcherTest, PendingCommandWaitsIsReplacedAndIsCancelledWithTheSession) {
    FakeHandler handler;
    handler.stateToReport.ready = false;
    DeeplinkCommandDispatcher dispatcher(&handler);
    send(dispatcher, "zoremote://external/home?tab=assist", DeeplinkOrigin::LocalSocket);
    send(dispatcher, "zoremote://external/home?tab=device", DeeplinkOrigin::LocalSocket);
    handler.stateToReport.ready = true;
    EXPECT_EQ(dispatcher.executePending(), 2);
    ASSERT_EQ(handler.executed.size(), 1u) << "the second link replaced the first";
    EXPECT_EQ(dispatcher.executePending(), 0);

    handler.stateToReport.ready = false;
    send(dispatcher, "zoremote://external/home?tab=assist", DeeplinkOrigin::LocalSocket);
    dispatcher.onSessionEnded();
    EXPECT_FALSE(dispatcher.hasPending());
    EXPECT_EQ(handler.sessionsEnded, 1);
}

TEST(DeeplinkDispatcherTest, LockedClientDropsTheCommandButBringsTheWindowUp) {
    FakeHandler handler;
    handler.stateToReport.clientLocked = true;
    DeeplinkCommandDispatcher dispatcher(&handler);
    EXPECT_EQ(send(dispatcher, "zoremote://external/home?tab=assist", DeeplinkOrigin::LocalSocket),
              DeeplinkDispatchResult::Consumed);
    EXPECT_EQ(handler.prepared, 1);
    EXPECT_TRUE(handler.executed.empty());
    EXPECT_FALSE(dispatcher.hasPending());
}

TEST(DeeplinkDispatcherTest, DeferredCommandStaysPending) {
    FakeHandler handler;
    handler.result = DeeplinkExecuteResult::Deferred;
    DeeplinkCommandDispatcher dispatcher(&handler);
    send(dispatcher, "zoremote://external/home?tab=assist", DeeplinkOrigin::LocalSocket);
    EXPECT_TRUE(dispatcher.hasPending());
    EXPECT_EQ(handler.executed.size(), 1u);
}

// The assist target as the handler receives it: each query key fills its
// own field, and only a whole "1" asks for the controlled login.
TEST(DeeplinkDispatcherTest, AssistanceLinkCarriesItsTargetToTheHandler) {
    using client_core::deeplink::HomeRoute;
    using client_core::deeplink::HomeTab;
    using client_core::deeplink::RemoteAssistRouteArgs;
    struct Case {
        const char* query;
        RemoteAssistRouteArgs target;
    };
    const Case cases[] = {
        {"deviceId=42&code=9&controlledLogin=1", {"42", "9", true}},
        {"code=9&deviceId=42", {"42", "9", false}},
        {"deviceId=42&controlledLogin=0", {"42", "", false}},
        {"deviceId=42&controlledLogin=2", {"42", "", false}},
        {"deviceId=42&controlledLogin=1x", {"42", "", false}},
        {"deviceId=42&controlledLogin=", {"42", "", false}},
        {"deviceId=42&controlledLogin=01", {"42", "", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        FakeHandler handler;
        DeeplinkCommandDispatcher dispatcher(&handler);
        EXPECT_EQ(send(dispatcher, std::string("zoremote://external/assistance?") + c.query, DeeplinkOrigin::LocalSocket),
                  DeeplinkDispatchResult::Accepted);
        ASSERT_EQ(handler.executed.size(), 1u);
        const auto* home = std::get_if<HomeRoute>(&handler.last.route);
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(home->tab, HomeTab::Assist);
        ASSERT_TRUE(home->assist.has_value());
        EXPECT_EQ(*home->assist, c.target);
    }
}

// What each handler state and each execution result makes of a link that
// came while the client runs, the close link among them.
TEST(DeeplinkDispatcherTest, HandlerStatesAndResultsDecideTheOutcome) {
    struct Case {
        const char* name;
        const char* text;
        DeeplinkHandlerState state;
        DeeplinkExecuteResult result;
        DeeplinkDispatchResult expected;
        int prepared;
        size_t executed;
    };
    const char* assist = "zoremote://external/home?tab=assist";
    const char* close = "zoremote://internal/close";
    const Case cases[] = {
        {"handled", assist, {true, false, false}, DeeplinkExecuteResult::Handled, DeeplinkDispatchResult::Accepted, 1, 1},
        {"rejected", assist, {true, false, false}, DeeplinkExecuteResult::Rejected, DeeplinkDispatchResult::Consumed, 1,
         1},
        {"hidden by the boss key", assist, {true, true, false}, DeeplinkExecuteResult::Handled,
         DeeplinkDispatchResult::Consumed, 0, 0},
        {"close", close, {true, false, false}, DeeplinkExecuteResult::Handled, DeeplinkDispatchResult::CloseRequested, 0,
         0},
        {"close while not ready", close, {false, false, false}, DeeplinkExecuteResult::Handled,
         DeeplinkDispatchResult::CloseRequested, 0, 0},
        {"close while hidden", close, {true, true, false}, DeeplinkExecuteResult::Handled,
         DeeplinkDispatchResult::Consumed, 0, 0},
        {"close while locked", close, {true, false, true}, DeeplinkExecuteResult::Handled,
         DeeplinkDispatchResult::Consumed, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHandler handler;
        handler.stateToReport = c.state;
        handler.result = c.result;
        DeeplinkCommandDispatcher dispatcher(&handler);
        EXPECT_EQ(send(dispatcher, c.text, DeeplinkOrigin::InApp), c.expected);
        EXPECT_EQ(handler.prepared, c.prepared);
        EXPECT_EQ(handler.executed.size(), c.executed);
        EXPECT_FALSE(dispatcher.hasPending());
    }
    // Without a handler nothing is ready: the link waits.
    DeeplinkCommandDispatcher alone(nullptr);
    EXPECT_EQ(send(alone, assist, DeeplinkOrigin::LocalSocket), DeeplinkDispatchResult::Accepted);
    EXPECT_TRUE(alone.hasPending());
}

TEST(LaunchCommandControllerTest, SecondStartLineAndItsLimits) {
    FakeHandler handler;
    struct Case {
        std::string argument;
        QByteArray expected;
    };
    const std::string link = "zoremote://external/home?tab=assist&x=";
    const Case cases[] = {
        {"--auto-run", "0"},
        {link + "a", QByteArray::fromStdString(link + "a")},
        {link + std::string(65536 - link.size(), 'a'),
         QByteArray::fromStdString(link + std::string(65536 - link.size(), 'a'))},
        {link + std::string(65537 - link.size(), 'a'), ""},
    };
    for (const Case& c : cases) {
        DeeplinkCommandDispatcher dispatcher(&handler);
        LaunchCommandController controller(nullptr);
        controller.captureLaunchArguments({"orvo", QString::fromStdString(c.argument)}, &dispatcher);
        EXPECT_EQ(controller.outgoingLaunchMessage("0"), c.expected) << c.argument.size();
    }
    DeeplinkCommandDispatcher dispatcher(&handler);
    LaunchCommandController internal(nullptr);
    internal.captureLaunchArguments({"orvo", "zoremote://internal/close"}, &dispatcher);
    EXPECT_TRUE(internal.internalLinkRejected());
    EXPECT_EQ(internal.outgoingLaunchMessage("1"), "");
}

TEST(LaunchCommandControllerTest, LinesBeforeTheCoreExists) {
    LaunchCommandController controller(nullptr);
    EXPECT_EQ(controller.handleLocalSocketPayload("cmd:status", nullptr), NotHandled);
}

TEST(FeedbackAddressTest, QueryValuesAreEncoded) {
    const std::string url = buildFeedbackPageUrl(
        {"https://feedback.test/page", "t&k#1", "12", "1.0", "1920x1080", R"({"log_collect_id":"a&b"})"});
    EXPECT_EQ(url.find("t&k"), std::string::npos);
    EXPECT_NE(url.find("token=t%26k%231&lang=zh-CN"), std::string::npos) << url;
    EXPECT_NE(url.find("clientExtraInfo=%7B%22log_collect_id%22%3A%22a%26b%22%7D&skinName"), std::string::npos) << url;
}

}  // namespace
}  // namespace client_ui::mainline
