// The endpoint's command side without a running client: the launch
// options, the line a second start sends, the deep-link dispatcher's origin
// rules and pending slot, and the feedback page's address.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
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
    EXPECT_EQ(parse({"--source", "tray"}).source, "tray");
    // Flags only add to what the caller already set.
    const LaunchOptions kept = parse({"--source", "x"}, LaunchOptions{true, true, "old"});
    EXPECT_TRUE(kept.autoRun);
    EXPECT_TRUE(kept.writeLog);
    const LaunchOptions plain = parse({"-a"});
    EXPECT_TRUE(plain.autoRun);
    EXPECT_FALSE(plain.writeLog) << "each flag sets its own option";
    EXPECT_FALSE(parse({"-w"}).autoRun);
    // No words at all, or a missing one, are no error.
    LaunchOptions none{false, false, "old"};
    parseLaunchOptions(none, 0, nullptr);
    EXPECT_EQ(none.source, "old");
    std::string program = "orvo", flag = "-a";
    char* withGap[] = {program.data(), nullptr, flag.data()};
    LaunchOptions gapped;
    parseLaunchOptions(gapped, 3, withGap);
    EXPECT_TRUE(gapped.autoRun);
}

// Records what the dispatcher asks of the handler.
class FakeHandler : public DeeplinkCommandHandler {
public:
    void start() override {}
    void stop() override {}
    DeeplinkHandlerState state() override { return stateToReport; }
    void prepare() override {
        ++prepared;
        if (duringPrepare) std::exchange(duringPrepare, nullptr)();
    }
    DeeplinkExecuteResult execute(const DeeplinkCommand& command) override {
        executed.push_back(client_core::deeplink::routeName(command.route));
        last = command;
        if (duringExecute) std::exchange(duringExecute, nullptr)();
        return result;
    }
    void onSessionEnded() override { ++sessionsEnded; }

    DeeplinkHandlerState stateToReport{true, false, false};
    DeeplinkExecuteResult result = DeeplinkExecuteResult::Handled;
    std::vector<std::string> executed;
    std::optional<DeeplinkCommand> last;
    int prepared = 0;
    int sessionsEnded = 0;
    std::function<void()> duringPrepare;  // run once, then cleared
    std::function<void()> duringExecute;  // run once, then cleared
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

// What the handler does while it runs a command wins over the command's
// own answer: a session that ends or a newer link keeps a deferred one out.
TEST(DeeplinkDispatcherTest, ReentrantHandlerCallsDecideWhatStaysPending) {
    const std::string assist = "zoremote://external/home?tab=assist";
    {
        FakeHandler handler;
        DeeplinkCommandDispatcher dispatcher(&handler);
        handler.duringPrepare = [&] { dispatcher.onSessionEnded(); };
        EXPECT_EQ(send(dispatcher, assist, DeeplinkOrigin::LocalSocket), DeeplinkDispatchResult::Consumed);
        EXPECT_TRUE(handler.executed.empty()) << "the session ended while the window came up";
    }
    {
        FakeHandler handler;
        handler.result = DeeplinkExecuteResult::Deferred;
        DeeplinkCommandDispatcher dispatcher(&handler);
        handler.duringExecute = [&] { dispatcher.onSessionEnded(); };
        EXPECT_EQ(send(dispatcher, assist, DeeplinkOrigin::LocalSocket), DeeplinkDispatchResult::Accepted);
        EXPECT_FALSE(dispatcher.hasPending()) << "a command of an ended session does not come back";
    }
    {
        FakeHandler handler;
        handler.result = DeeplinkExecuteResult::Deferred;
        DeeplinkCommandDispatcher dispatcher(&handler);
        handler.duringExecute = [&] {
            handler.stateToReport.ready = false;
            send(dispatcher, "zoremote://external/home?tab=device", DeeplinkOrigin::LocalSocket);
        };
        send(dispatcher, assist, DeeplinkOrigin::LocalSocket);
        ASSERT_TRUE(dispatcher.hasPending());
        handler.stateToReport.ready = true;
        handler.result = DeeplinkExecuteResult::Handled;
        EXPECT_EQ(dispatcher.executePending(), 2);
        ASSERT_EQ(handler.executed.size(), 2u);
        const auto* home = std::get_if<client_core::deeplink::HomeRoute>(&handler.last->route);
        ASSERT_TRUE(home);
        EXPECT_EQ(home->tab, client_core::deeplink::HomeTab::Device) << "the newer link stayed, not the deferred one";
    }
}

// Each field of an assistance link reaches the home command on the assist
// tab as it stands; the flag only for the exact text "1".
TEST(DeeplinkDispatcherTest, AnAssistanceLinkCarriesItsDeviceCodeAndFlag) {
    struct Case {
        const char* query;
        const char* deviceCode;
        const char* verificationCode;
        bool flag;
    };
    const Case cases[] = {
        {"deviceId=42&code=9&controlledLogin=1", "42", "9", true},
        {"deviceId=42&controlledLogin=0", "42", "", false},
        {"deviceId=42&controlledLogin=2", "42", "", false},
        {"deviceId=42&controlledLogin=1x", "42", "", false},
        {"deviceId=42&controlledLogin=", "42", "", false},
        {"deviceId=42&controlledLogin=-1", "42", "", false},
        {"code=7&deviceId=a%20b", "a b", "7", false},
        {"code=9&deviceId=42", "42", "9", false},
        {"deviceId=42&controlledLogin=01", "42", "", true},
    };
    for (const Case& c : cases) {
        FakeHandler handler;
        DeeplinkCommandDispatcher dispatcher(&handler);
        EXPECT_EQ(
            send(dispatcher, std::string("zoremote://external/assistance?") + c.query, DeeplinkOrigin::LocalSocket),
            DeeplinkDispatchResult::Accepted)
            << c.query;
        ASSERT_TRUE(handler.last) << c.query;
        const auto* home = std::get_if<client_core::deeplink::HomeRoute>(&handler.last->route);
        ASSERT_TRUE(home && home->assist) << c.query;
        EXPECT_EQ(home->tab, client_core::deeplink::HomeTab::Assist) << c.query;
        EXPECT_EQ(handler.last->hostKind, client_core::deeplink::DeeplinkHostKind::External) << c.query;
        EXPECT_EQ(home->assist->deviceCode, c.deviceCode) << c.query;
        EXPECT_EQ(home->assist->verificationCode, c.verificationCode) << c.query;
        EXPECT_EQ(home->assist->flag, c.flag) << c.query;
    }
}

// Broken links are consumed, never run; a close is refused while the
// window may not be reached; what the handler answers decides the result.
TEST(DeeplinkDispatcherTest, BrokenLinksBlockedClosesAndHandlerAnswers) {
    struct Case {
        const char* text;
        DeeplinkOrigin origin;
        DeeplinkHandlerState state;
        DeeplinkExecuteResult answer;
        DeeplinkDispatchResult expected;
        size_t executed;
        bool pendingAfter = false;
    };
    const DeeplinkHandlerState ready{true, false, false};
    const DeeplinkHandlerState bossKey{true, true, false};
    const DeeplinkHandlerState locked{true, false, true};
    const DeeplinkHandlerState notReady{false, false, false};
    constexpr auto kSocket = DeeplinkOrigin::LocalSocket;
    constexpr auto kHandled = DeeplinkExecuteResult::Handled;
    const Case cases[] = {
        {"zoremote://external/home?tab=%zz", kSocket, ready, kHandled, DeeplinkDispatchResult::Consumed, 0},
        {"zoremote://external/home#top", kSocket, ready, kHandled, DeeplinkDispatchResult::Consumed, 0},
        {"zoremote://internal/openbrowser", DeeplinkOrigin::InApp, ready, kHandled, DeeplinkDispatchResult::Consumed,
         0},
        {"zoremote://internal/close", DeeplinkOrigin::InApp, ready, kHandled, DeeplinkDispatchResult::CloseRequested,
         0},
        {"zoremote://internal/close", DeeplinkOrigin::InApp, bossKey, kHandled, DeeplinkDispatchResult::Consumed, 0},
        {"zoremote://internal/close", DeeplinkOrigin::InApp, locked, kHandled, DeeplinkDispatchResult::Consumed, 0},
        {"zoremote://internal/close", DeeplinkOrigin::InApp, notReady, kHandled,
         DeeplinkDispatchResult::CloseRequested, 0},
        {"zoremote://external/home?tab=assist", kSocket, bossKey, kHandled, DeeplinkDispatchResult::Consumed, 0},
        {"zoremote://external/home?tab=assist", kSocket, ready, kHandled, DeeplinkDispatchResult::Accepted, 1},
        {"zoremote://external/home?tab=assist", kSocket, ready, DeeplinkExecuteResult::Rejected,
         DeeplinkDispatchResult::Consumed, 1},
        {"zoremote://internal/openbrowser?url=https://a.test", DeeplinkOrigin::InApp, ready, kHandled,
         DeeplinkDispatchResult::Accepted, 1},
        // A cold start only records the link: the first window takes it later.
        {"zoremote://external/home?tab=assist", DeeplinkOrigin::ColdStart, ready, kHandled,
         DeeplinkDispatchResult::Accepted, 0, true},
        // The tab the first window shows anyway needs no pending command.
        {"zoremote://external/home", DeeplinkOrigin::ColdStart, ready, kHandled, DeeplinkDispatchResult::Accepted, 0},
        {"zoremote://external/home", kSocket, ready, kHandled, DeeplinkDispatchResult::Accepted, 1},
        {"zoremote://external/assistance?deviceId=4", DeeplinkOrigin::ColdStart, ready, kHandled,
         DeeplinkDispatchResult::Accepted, 0, true},
        // Only the external host knows the assistance path.
        {"zoremote://internal/assistance?deviceId=4", DeeplinkOrigin::InApp, ready, kHandled,
         DeeplinkDispatchResult::NotDeeplink, 0},
    };
    for (const Case& c : cases) {
        FakeHandler handler;
        handler.stateToReport = c.state;
        handler.result = c.answer;
        DeeplinkCommandDispatcher dispatcher(&handler);
        EXPECT_EQ(send(dispatcher, c.text, c.origin), c.expected) << c.text;
        EXPECT_EQ(handler.executed.size(), c.executed) << c.text;
        EXPECT_EQ(dispatcher.hasPending(), c.pendingAfter) << c.text;
    }
    // Without a handler nothing is ready: the link waits, until the session ends.
    DeeplinkCommandDispatcher alone(nullptr);
    EXPECT_EQ(send(alone, "zoremote://external/home?tab=assist", kSocket), DeeplinkDispatchResult::Accepted);
    EXPECT_TRUE(alone.hasPending());
    EXPECT_EQ(alone.executePending(), 2);
    alone.onSessionEnded();
    EXPECT_FALSE(alone.hasPending());
    EXPECT_STREQ(deeplinkOriginName(DeeplinkOrigin::ColdStart), "cold_start");
    EXPECT_STREQ(deeplinkOriginName(DeeplinkOrigin::LocalSocket), "local_socket");
    EXPECT_STREQ(deeplinkOriginName(DeeplinkOrigin::InApp), "in_app");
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
        // A line end inside would split the line the first instance reads.
        {link + "a\nquit", ""},
        {link + "a\rquit", ""},
    };
    for (const Case& c : cases) {
        DeeplinkCommandDispatcher dispatcher(&handler);
        LaunchCommandController controller(nullptr);
        controller.captureLaunchArguments({"orvo", QString::fromStdString(c.argument)}, &dispatcher);
        EXPECT_EQ(controller.outgoingLaunchMessage("0"), c.expected) << c.argument.size();
    }
    // The first link of the line is the one sent; without a dispatcher none is.
    {
        DeeplinkCommandDispatcher dispatcher(&handler);
        LaunchCommandController controller(nullptr);
        controller.captureLaunchArguments({"orvo", "--auto-run", QString::fromStdString(link + "1"),
                                           QString::fromStdString(link + "2")},
                                          &dispatcher);
        EXPECT_EQ(controller.outgoingLaunchMessage("0"), QByteArray::fromStdString(link + "1"));
        LaunchCommandController alone(nullptr);
        alone.captureLaunchArguments({"orvo", QString::fromStdString(link + "1")}, nullptr);
        EXPECT_EQ(alone.outgoingLaunchMessage("0"), "0");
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
    // Each value in its own field.
    EXPECT_EQ(buildFeedbackPageUrl({"https://feedback.test/page", "t", "12", "3.4", "800x600", "{}"}),
              "https://feedback.test/page?token=t&lang=zh-CN&systemType=pc&systemVersion=12&app_version=3.4"
              "&screenSize=800x600&clientExtraInfo=%7B%7D&skinName=qz_win&nav=1&js_env=fb_windows_2");
}

}  // namespace
}  // namespace client_ui::mainline
