/*
 * Drives the CLI presenter through the same text commands the command line would send and compares
 * the answers word for word. A line goes through dispatchCliCommand to the presenter, which reads
 * a fake context and answers into a recording view under a numeric request id. Some answers come
 * at once; others wait until the test calls a stored user-info callback, publishes assist settings
 * or moves the fake clock to the time-out. Tests change the fake context between commands, so the
 * order of steps inside a test matters: a later expectation often relies on state left by an
 * earlier one.
 */
#include "client_core/cli/cli_presenter.h"

#include <gtest/gtest.h>

#include "client_core/cli/cli_command_dispatch.h"
#include "client_core/cli/cli_test_fakes.h"

namespace client_core::cli {
namespace {

using testing::device;

// The fixture gives each test a fresh presenter with a fixed set of devices. Tests reach the fakes
// directly to set state and to look at what was requested of them.
class CliPresenterTest : public ::testing::Test {
protected:
    // The presenter takes ownership of the context, so the raw pointer has to be taken before the
    // move. From then on context_ is valid only as long as presenter_ holds its object.
    CliPresenterTest() {
        auto owned = std::make_unique<testing::FakeCliContext>();
        context_ = owned.get();
        // The set covers the filter rules: two plain online devices, a Mac with control off, a Mac
        // with control on, the local device itself and one that is offline. The second argument is
        // the platform number, which the answers show as 1 Windows, 4 macOS and 8 Linux.
        context_->devices = {device("win", 1, L"Win PC"), device("lin", 8, L"Linux box"),
                             device("mac-off", 4, L"Mac", true, false), device("mac", 4, L"Mac OK", true, true),
                             device("self", 1, L"Me", true, false, true), device("away", 1, L"Away", false)};
        presenter_ = std::make_unique<CliPresenter>(view_, std::move(owned));
    }
    // Sends `line` as request `id` and returns the answer it got at once.
    std::string ask(const std::string& line) {
        // The count is taken before dispatching because last() alone could return the answer to an
        // earlier request. An unchanged count means that this line produced nothing yet, or, after
        // cancelling or shutting down, that it never will.
        const std::size_t before = view_.responses.size();
        // The id is raised before use, so after ask() returns id_ is the id of the request just
        // sent and id_ - 1 that of the one before. Tests use this to check which request an answer
        // belongs to.
        dispatchCliCommand(presenter_.get(), view_, ++id_, line);
        return view_.responses.size() == before ? "(pending)" : view_.last();
    }
    // Delivers an assist settings update. Advancing by zero lets the presenter handle it without
    // bringing a waiting request closer to its time-out.
    void publish(CliAssistSettings settings) {
        context_->assist->publish(settings);
        context_->advance(0);
    }

    // Declared before presenter_, so it is destroyed after it. The presenter is given this view at
    // construction, and the order keeps the view alive for as long as the presenter exists.
    testing::RecordingCliView view_;
    // Not owned. It dangles once presenter_ is reset, so a test that destroys the presenter must
    // copy what it needs first.
    testing::FakeCliContext* context_ = nullptr;
    std::unique_ptr<CliPresenter> presenter_;
    uint64_t id_ = 0;
};

// Covers how a line is split into command and argument. Names are case-sensitive, JSON payloads
// must be objects with fields of the right type, and an empty string is still a valid message to
// echo.
TEST_F(CliPresenterTest, CommandTableAndItsArgumentChecks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cmd:get_version", R"(resp:{"appVersion":"V4.50.1","buildNumber":"123","message":null})"},
        {"cmd:GET_VERSION", "resp:error:Command not supported on this platform"},
        {"cmd:nothing", "resp:error:Command not supported on this platform"},
        {R"(cmd:echo_json:{"message":"hi"})", "resp:hi"},
        {R"(cmd:echo_json:{"message":""})", "resp:"},
        {R"(cmd:echo_json:{"message":5})", "resp:error:Invalid command payload"},
        {R"(cmd:echo_json:["message"])", "resp:error:Invalid command payload"},
        {"cmd:assist_allow:yes", "resp:error:assist allow expects on or off"},
        {R"(cmd:assist_start_json:{"id":"1"})", "resp:error:Invalid command payload"},
        {"cmd:assist_status:", R"(resp:{"data":{"items":[],"total":0}})"},
        {"cmd:device_info:   win  ", R"(resp:{"data":{"deviceId":"win","deviceName":"Win PC","platform":"Windows","isOnline":true,"lastSeen":null}})"},
        {"cmd:device_info:  \t ", R"(resp:{"error":{"code":104,"message":"Device ID is required"}})"},
        {"cmd:list_devices", R"(resp:{"devices":[]})"},
    };
    for (const auto& [line, answer] : cases) EXPECT_EQ(ask(line), answer) << line;

    // " ON " reaches the allow handler as "on": a change request goes out.
    context_->assist->settings = CliAssistSettings{false, "A1", "c", "", 0, 0, 1};
    // The setting is off here, so this is a real change and the answer has to wait for an update
    // that shows it. Request kind 2 carries the new on or off value.
    EXPECT_EQ(ask("cmd:assist_allow: ON "), "(pending)");
    EXPECT_EQ(context_->assist->requests.at(0).kind, 2);
    EXPECT_TRUE(context_->assist->requests.at(0).enabled);
    // Every spelling of a disconnect without id disconnects all.
    for (const char* line : {"cmd:device_disconnect", "cmd:device_disconnect:", "cmd:device_disconnect:   ",
                             "cmd:device_disconnectx"}) {
        // No device is connected, and disconnecting nothing is a success with count 0 and changed
        // false, not an error. The last spelling shows that the command is matched by its
        // beginning, so text stuck to it does not turn it into an unknown command.
        EXPECT_EQ(ask(line), R"(resp:{"data":{"operation":"device.disconnect","target":null,"disconnected":[],"count":0,"changed":false}})")
            << line;
    }
    // With no presenter the dispatcher itself has to answer, using the same text as for an unknown
    // command, so that the caller is not left waiting.
    CliPresenter* none = nullptr;
    dispatchCliCommand(none, view_, 99, "cmd:list_devices");
    EXPECT_EQ(view_.last(), "resp:error:Command not supported on this platform");
}

// The build number is the fourth part, so a version without one cannot be answered. "4.50.1." has
// the third dot but nothing after it, and an empty part counts as missing.
TEST_F(CliPresenterTest, VersionNeedsFourComponents) {
    for (const char* version : {"4.50.1", "4.50.1.", "45"}) {
        context_->version = version;
        EXPECT_EQ(ask("cmd:get_version"), "resp:error:Invalid application version") << version;
    }
}

TEST_F(CliPresenterTest, DeviceListInfoAndConnectFollowThePlatformRules) {
    // Of the six devices four are listed: mac-off drops out because its control is disabled, self
    // because it is the local machine. Being offline does not hide a device, so away stays in and
    // total is 4.
    EXPECT_EQ(ask("cmd:device_list"),
              R"(resp:{"data":{"items":[)"
              R"({"deviceId":"win","deviceName":"Win PC","platform":"Windows","isOnline":true,"lastSeen":null},)"
              R"({"deviceId":"lin","deviceName":"Linux box","platform":"Linux","isOnline":true,"lastSeen":null},)"
              R"({"deviceId":"mac","deviceName":"Mac OK","platform":"macOS","isOnline":true,"lastSeen":null},)"
              R"({"deviceId":"away","deviceName":"Away","platform":"Windows","isOnline":false,"lastSeen":null}],"total":4}})");
    const std::string notFound = R"(resp:{"error":{"code":106,"message":"Device not found"}})";
    // Looking up one device applies the same filter as the list, so a device left out there is not
    // found here either.
    EXPECT_EQ(ask("cmd:device_info:mac-off"), notFound);
    EXPECT_EQ(ask("cmd:device_info:self"), notFound);
    // Connecting has rules of its own. The Linux device is listed but cannot be connected to, and
    // mac-off, hidden from the list, gets the more precise code 120 in place of "not found".
    EXPECT_EQ(ask("cmd:device_connect:lin"), notFound);
    EXPECT_EQ(ask("cmd:device_connect:self"), notFound);
    EXPECT_EQ(ask("cmd:device_connect:mac-off"),
              R"(resp:{"error":{"code":120,"message":"Remote control is not enabled on the device"}})");
    EXPECT_EQ(ask("cmd:device_connect:away"), R"(resp:{"error":{"code":110,"message":"Device is offline"}})");

    const std::string connected =
        R"(resp:{"data":{"operation":"device.connect","target":{"id":"win","name":"Win PC"}}})";
    EXPECT_EQ(ask("cmd:device_connect:win"), connected);
    EXPECT_EQ(ask("cmd:device_connect: win "), connected);
    // Two connects to win were answered alike, but only the first did any work: one frame request
    // and one attempt. Repeating a connect must not open a second session.
    EXPECT_EQ(context_->homeFrameRequests, std::vector<std::string>{"control win"});
    EXPECT_EQ(context_->connections.at("win")->attempts, 1);
    EXPECT_EQ(ask("cmd:device_connect:mac"),
              R"(resp:{"data":{"operation":"device.connect","target":{"id":"mac","name":"Mac OK"}}})");
    // Only "CONNECTED" is online; any other status is not.
    for (auto& d : context_->devices) {
        if (d.deviceId == "away") d.status = "DISCONNECTED";
    }
    EXPECT_EQ(ask("cmd:device_connect:away"), R"(resp:{"error":{"code":110,"message":"Device is offline"}})");
    EXPECT_NE(ask("cmd:device_list").find(R"("deviceId":"away","deviceName":"Away","platform":"Windows","isOnline":false)"),
              std::string::npos);

    // mac was connected to successfully a moment ago, so the refusal comes from this flag alone.
    // It is cleared again before the list state is changed, to keep the two causes apart.
    context_->controlledByRemote = true;
    EXPECT_EQ(ask("cmd:device_connect:mac"),
              R"(resp:{"error":{"code":127,"message":"This device is currently being remotely controlled"}})");
    context_->controlledByRemote = false;
    // A list that is not in its ready state gives an error and not an empty or outdated list.
    context_->listState = 1;
    EXPECT_EQ(ask("cmd:device_list"), R"(resp:{"error":{"code":105,"message":"Device data is unavailable"}})");
}

// Identity 1 is refused by the device and user commands with code 101, while list_devices answers
// from the separate terminal list.
TEST_F(CliPresenterTest, GuestsGetOnlyTheTerminalList) {
    context_->identity = 1;
    const std::string refused = R"(resp:{"error":{"code":101,"message":"User not logged in"}})";
    for (const char* line : {"cmd:device_list", "cmd:device_info:win", "cmd:device_connect:win",
                             "cmd:device_disconnect", "cmd:device_status", "cmd:user_info", "cmd:user_wallet"}) {
        EXPECT_EQ(ask(line), refused) << line;
    }
    // The terminal list is passed on in its own form: other key names, and the platform as its raw
    // number, so 8 stays 8 where device_list would say "Linux".
    context_->terminal = std::vector<CliTerminalDevice>{{"win", "Win PC", true, 1}, {"lin", "Box", false, 8}};
    EXPECT_EQ(ask("cmd:list_devices"),
              R"(resp:{"devices":[{"name":"Win PC","device_id":"win","online":true,"platform":1},)"
              R"({"name":"Box","device_id":"lin","online":false,"platform":8}]})");
}

TEST_F(CliPresenterTest, DisconnectAndStatusReportConnectionsInUse) {
    EXPECT_EQ(ask("cmd:device_status"), R"(resp:{"data":{"hasActiveConnections":false,"connections":[],"total":0}})");
    // Connecting puts an entry into the context's connections, which the test then edits to act
    // out the course of a session. Its answer is already checked elsewhere and is ignored here.
    ask("cmd:device_connect:win");
    auto win = context_->connections.at("win");
    win->start = "2026-12-17T10:00:00Z";
    EXPECT_EQ(ask("cmd:device_status"),
              R"(resp:{"data":{"hasActiveConnections":true,"connections":[{"deviceId":"win","deviceName":"Win PC",)"
              R"("platform":"Windows","connectionState":"connecting","isControlling":true,)"
              R"("connectionStartTime":"2026-12-17T10:00:00Z","lastError":null}],"total":1}})");
    // A failed session is still in use as long as its channel flags are set, so it keeps
    // isControlling true and its start time, and now carries the error as well.
    win->status = 3;
    win->error = ICliConnection::Error{7, "refused", "2026-12-17T10:00:05Z"};
    EXPECT_NE(ask("cmd:device_status").find(R"("connectionState":"failed","isControlling":true,"connectionStartTime":"2026-12-17T10:00:00Z","lastError":{"code":7,"message":"refused","at":"2026-12-17T10:00:05Z"})"),
              std::string::npos);
    // Each state of a connection in use by its name; an unknown one reads as disconnected.
    const std::pair<int, const char*> states[] = {
        {1, "connecting"}, {2, "connected"}, {0, "connected"}, {4, "disconnected"}, {-1, "disconnected"}};
    for (const auto& [status, state] : states) {
        win->status = status;
        EXPECT_NE(ask("cmd:device_status").find(std::string(R"("connectionState":")") + state + "\""),
                  std::string::npos)
            << status;
    }
    // The loop left an unknown status behind. Going back to failed makes the disconnect below show
    // that a failed session can still be closed.
    win->status = 3;

    // An id with no matching device is not an error when disconnecting: the answer is a success
    // with a null target and nothing changed.
    EXPECT_EQ(ask("cmd:device_disconnect:nobody"),
              R"(resp:{"data":{"operation":"device.disconnect","target":null,"disconnected":[],"count":0,"changed":false}})");
    EXPECT_EQ(ask("cmd:device_disconnect:win"),
              R"(resp:{"data":{"operation":"device.disconnect","target":{"id":"win","name":"Win PC"},)"
              R"("disconnected":[{"deviceId":"win","deviceName":"Win PC"}],"count":1,"changed":true}})");
    EXPECT_EQ(context_->homeFrameRequests.back(), "disconnect win");

    // A session no channel uses any more reads as disconnected, without its times.
    win->flags = 4;
    EXPECT_NE(ask("cmd:device_status").find(R"("connectionState":"disconnected","isControlling":false,"connectionStartTime":null,"lastError":null)"),
              std::string::npos);
}

// A connection counts as in use through any one of its channel flags alone.
TEST_F(CliPresenterTest, EachChannelFlagAloneKeepsAConnectionInUse) {
    // The connection is put in by hand because device_connect refuses the Linux device, so no
    // command could create it.
    auto lin = std::make_shared<testing::FakeConnection>();
    context_->connections["lin"] = lin;
    // Status reports only connections whose control was requested, and with a session present the
    // flags decide the state. Both are set so that the flag is the only thing that varies between
    // the cases.
    lin->requested = true;
    lin->session = true;
    lin->status = 0;
    struct Case {
        uint32_t flags;
        bool inUse;
    };
    // Flags 1, 2, 8 and 16 mark a connection as in use; 4 and 32 do not. A case with 4 gives
    // "disconnected" and count 0, one with 8 gives "connected" and count 1.
    for (const Case& c : {Case{1, true}, Case{2, true}, Case{4, false}, Case{8, true}, Case{16, true}, Case{32, false}}) {
        lin->flags = c.flags;
        // The previous round ended with the connection dead, so it has to be revived before each
        // case.
        lin->alive = true;
        const std::string state = c.inUse ? "connected" : "disconnected";
        EXPECT_NE(ask("cmd:device_status").find(R"("connectionState":")" + state + "\""), std::string::npos)
            << c.flags;
        EXPECT_NE(ask("cmd:device_disconnect:lin").find(c.inUse ? R"("count":1)" : R"("count":0)"), std::string::npos)
            << c.flags;
        // A connection that is not alive gives count 0, including for the flags that count while
        // it is alive.
        lin->alive = false;
        EXPECT_NE(ask("cmd:device_disconnect:lin").find(R"("count":0)"), std::string::npos) << c.flags;
    }
    // Without a session at all the connection's own state counts: idle reads as disconnected.
    lin->alive = true;
    lin->session = false;
    lin->flags = 0;
    EXPECT_NE(ask("cmd:device_status").find(R"("connectionState":"disconnected")"), std::string::npos);
    lin->status = 2;
    EXPECT_NE(ask("cmd:device_status").find(R"("connectionState":"connected")"), std::string::npos);
}

TEST_F(CliPresenterTest, ConnectAndDisconnectRefuseWithoutTheirParts) {
    // An entry that exists but is not alive cannot carry a connect. The refusal has to come before
    // the home frame is asked to do anything, hence the check that no request was recorded.
    context_->connections["win"] = std::make_shared<testing::FakeConnection>();
    context_->connections["win"]->alive = false;
    EXPECT_EQ(ask("cmd:device_connect:win"),
              R"(resp:{"error":{"code":102,"message":"Control connection is unavailable"}})");
    EXPECT_TRUE(context_->homeFrameRequests.empty());
    // An empty id is an error for connect, whereas disconnect takes it to mean all devices.
    EXPECT_EQ(ask("cmd:device_connect:"), R"(resp:{"error":{"code":104,"message":"Device ID is required"}})");
    // Disconnecting without a received list gives code 102, not the 105 that the commands reading
    // the list give in the same situation.
    context_->deviceListReceived = false;
    EXPECT_EQ(ask("cmd:device_disconnect"), R"(resp:{"error":{"code":102,"message":"Application not initialized"}})");
}

// Connections of devices the list leaves out (a Mac without control, an
// unknown platform), and connections nobody asked to control, are neither
// reported nor disconnected; disconnecting needs the list, not its state.
TEST_F(CliPresenterTest, OnlyListedDevicesWithARequestedControlAreReported) {
    context_->devices.push_back(device("odd", 16, L"Odd"));
    for (const char* id : {"mac-off", "odd", "lin"}) {
        auto connection = std::make_shared<testing::FakeConnection>();
        // Each connection fails one condition of the status answer: mac-off and odd were requested
        // but are not listed, lin is listed but was not requested. Flag 2, added next, marks all
        // three as in use, so the flags cannot be the reason they are missing.
        connection->requested = std::string(id) != "lin";
        connection->addConnectFlags(2);
        context_->connections[id] = connection;
    }
    const std::string none = R"(resp:{"data":{"hasActiveConnections":false,"connections":[],"total":0}})";
    EXPECT_EQ(ask("cmd:device_status"), none);
    EXPECT_EQ(ask("cmd:device_connect:odd"), R"(resp:{"error":{"code":106,"message":"Device not found"}})");
    EXPECT_EQ(ask("cmd:device_info:odd"), R"(resp:{"error":{"code":106,"message":"Device not found"}})");
    for (const char* id : {"mac-off", "odd"}) {
        EXPECT_EQ(ask(std::string("cmd:device_disconnect:") + id).find(R"("count":0)") != std::string::npos, true) << id;
    }
    // State 1 makes device_list and device_status fail, yet disconnecting goes through. It closes
    // lin, which the status answer left out, because for disconnecting a listed device with a
    // channel in use is enough and requested is not looked at.
    context_->listState = 1;
    EXPECT_EQ(ask("cmd:device_disconnect"),
              R"(resp:{"data":{"operation":"device.disconnect","target":null,)"
              R"("disconnected":[{"deviceId":"lin","deviceName":"Linux box"}],"count":1,"changed":true}})");
    EXPECT_EQ(context_->homeFrameRequests, std::vector<std::string>{"disconnect lin"});
    // Whether a remote user controls this machine may be unknown: connecting goes on.
    context_->listState = 2;
    // Only a definite true refuses a connect with code 127; an unknown value is treated like
    // false.
    context_->controlledByRemote = std::nullopt;
    EXPECT_EQ(ask("cmd:device_connect:win"),
              R"(resp:{"data":{"operation":"device.connect","target":{"id":"win","name":"Win PC"}}})");
}

// Each answer from the device list needs the model, a received list and its
// ready state (2); any one missing makes the data unavailable.
TEST_F(CliPresenterTest, DeviceAnswersNeedAReadyList) {
    // Each case breaks exactly one condition, and the last two show that states on both sides of 2
    // are refused. Disconnecting is not among the commands tried, since it does not depend on the
    // state.
    struct Case {
        bool model, received;
        int32_t state;
    } const cases[] = {{false, true, 2}, {true, false, 2}, {true, true, 1}, {true, true, 3}};
    const std::string unavailable = R"(resp:{"error":{"code":105,"message":"Device data is unavailable"}})";
    for (const Case& c : cases) {
        context_->deviceModel = c.model;
        context_->deviceListReceived = c.received;
        context_->listState = c.state;
        for (const char* line : {"cmd:device_list", "cmd:device_info:win", "cmd:device_connect:win", "cmd:device_status"}) {
            EXPECT_EQ(ask(line), unavailable) << line << " model=" << c.model << " received=" << c.received
                                              << " state=" << c.state;
        }
    }
    // The refused connects must not have created a connection entry on the way.
    EXPECT_TRUE(context_->connections.empty());
}

TEST_F(CliPresenterTest, NamesBeyondTheBasicPlaneAndBrokenNames) {
    // The first name lies outside the basic plane, so it is two units where wchar_t has 16 bits
    // and one where it has 32; both must come out as the same four UTF-8 bytes. The second is half
    // of a surrogate pair, which has no UTF-8 form, and the whole name becomes empty so that the
    // JSON stays valid.
    context_->devices = {device("a", 1, L"\U0001F600 pc"), device("b", 1, std::wstring(1, wchar_t(0xD800)))};
    EXPECT_EQ(ask("cmd:device_info:a").find("\xF0\x9F\x98\x80 pc") != std::string::npos, true);
    EXPECT_NE(ask("cmd:device_info:b").find(R"("deviceName":"")"), std::string::npos);
}

TEST_F(CliPresenterTest, UserAnswersWaitForTheReplyOrTimeOut) {
    struct Case {
        std::string nickname;
        std::string username;
    };
    // The user name is the text between the first and the second space of the nickname: "Ann B
    // Lee" gives "B", and "Ann " gives an empty string because nothing follows the space. Without
    // a space the whole nickname is used, and an empty nickname gives "Unknown".
    for (const Case& c : std::vector<Case>{{"Ann Lee", "Lee"}, {"Ann", "Ann"}, {"", "Unknown"}, {"Ann B Lee", "B"},
                                            {"Ann ", ""}}) {
        EXPECT_EQ(ask("cmd:user_info"), "(pending)");
        context_->userInfoWaiters.back()(CliUserInfoReply{0, 0, "u1", c.nickname, 0});
        EXPECT_EQ(view_.last(), R"(resp:{"data":{"userId":"u1","username":")" + c.username + R"(","nickname":")" +
                                    c.nickname + R"(","avatar":null}})")
            << c.nickname;
    }
    // A reply succeeds only if both codes allow it: HTTP 200 with business code 7 fails, and so
    // does 500 with 0. An HTTP status of 0 together with business code 0 counts as success.
    struct Failure {
        const char* line;
        int32_t httpStatus, businessCode;
        const char* answer;  // nullptr: a success
    } const failures[] = {
        {"cmd:user_info", 200, 7, "Failed to get user info"},
        {"cmd:user_info", 500, 0, "Failed to get user info"},
        {"cmd:user_wallet", 404, 0, "Failed to get wallet info"},
        {"cmd:user_wallet", 200, -1, "Failed to get wallet info"},
        {"cmd:user_wallet", 0, 0, nullptr},
    };
    for (const Failure& f : failures) {
        ask(f.line);
        context_->userInfoWaiters.back()(CliUserInfoReply{f.httpStatus, f.businessCode, "", "", 0});
        // The conditional builds the string from f.answer only when it is set, which matters
        // because a std::string must not be constructed from a null pointer.
        EXPECT_EQ(view_.last(), f.answer ? R"(resp:{"error":{"code":105,"message":")" + std::string(f.answer) + R"("}})"
                                         : R"(resp:{"data":{"coinBalance":0,"currency":"Zo币"}})")
            << f.line << " " << f.httpStatus << " " << f.businessCode;
    }

    // Two in flight, each answered once; a wallet reply after its time-out is dropped.
    ask("cmd:user_wallet");
    ask("cmd:user_info");
    const std::size_t before = view_.responses.size();
    context_->userInfoWaiters[context_->userInfoWaiters.size() - 1](CliUserInfoReply{200, 0, "u", "N", 0});
    EXPECT_EQ(view_.responses.size(), before + 1);
    // Only the wallet request is still open, so the time-out adds one answer and the total reaches
    // before + 2. The late wallet reply below must leave it there.
    context_->advance(CliPresenter::kPendingTimeoutMs);
    EXPECT_EQ(view_.last(), R"(resp:{"error":{"code":105,"message":"Timed out while getting user data"}})");
    EXPECT_EQ(view_.responses.back().requestId, id_ - 1);
    context_->userInfoWaiters[context_->userInfoWaiters.size() - 2](CliUserInfoReply{200, 0, "u", "N", 5});
    EXPECT_EQ(view_.responses.size(), before + 2);

    ask("cmd:user_wallet");
    // The balance is the largest 64-bit unsigned value. It would turn into -1 if handled as signed
    // and would lose its last digits if it passed through a double, so the exact digits prove that
    // neither happens.
    context_->userInfoWaiters.back()(CliUserInfoReply{200, 0, "u", "N", 18446744073709551615ull});
    EXPECT_EQ(view_.last(), R"(resp:{"data":{"coinBalance":18446744073709551615,"currency":"Zo币"}})");
}

TEST_F(CliPresenterTest, CancelledAndShutDownRequestsAreNeverAnswered) {
    ask("cmd:user_info");
    // Cancelling has to silence both ways a request can end, the reply and the time-out, so both
    // are tried afterwards.
    presenter_->cancelRequest(id_);
    context_->userInfoWaiters.back()(CliUserInfoReply{200, 0, "u", "N", 0});
    context_->advance(CliPresenter::kPendingTimeoutMs);
    EXPECT_TRUE(view_.responses.empty());

    // Two kinds of waiting request are open at shutdown, one for an assist update and one for a
    // user reply. Each is then given what it waited for, followed by the time-out, and none of it
    // may lead to an answer.
    ask("cmd:assist_id");
    ask("cmd:user_wallet");
    presenter_->shutdown();
    publish(CliAssistSettings{true, "A1", "c", "", 0, 0, 1});
    context_->userInfoWaiters.back()(CliUserInfoReply{200, 0, "u", "N", 0});
    context_->advance(CliPresenter::kPendingTimeoutMs);
    // Commands that normally answer at once must be silent too. "(pending)" here only means that
    // the view received nothing.
    for (const char* line : {"cmd:get_version", "cmd:status", "cmd:user_info", R"(cmd:echo_json:{"message":"hi"})",
                             "cmd:device_list", "cmd:device_status", "cmd:list_devices"}) {
        EXPECT_EQ(ask(line), "(pending)") << line;
    }
    EXPECT_TRUE(view_.responses.empty());

    // Nor does a setting asked for after it reach the assist service.
    context_->assist->settings = CliAssistSettings{true, "A1", "old", "", 0, 1, 1};
    // The assist_id request made before the shutdown has already been recorded, so the checks
    // compare with this count and not with zero.
    const std::size_t sent = context_->assist->requests.size();
    for (const char* line : {"cmd:assist_allow:on", "cmd:assist_allow:off", "cmd:assist_reset_code",
                             "cmd:assist_set_code:abcd1234", "cmd:assist_id"}) {
        ask(line);
        EXPECT_EQ(context_->assist->requests.size(), sent) << line;
    }
    context_->assist->settings.reset();  // an id not known yet would be asked for
    ask("cmd:assist_id");
    EXPECT_EQ(context_->assist->requests.size(), sent);
    EXPECT_TRUE(view_.responses.empty());
}

TEST_F(CliPresenterTest, ADisconnectAskedForAfterShutDownLeavesTheSessionAlone) {
    ask("cmd:device_connect:win");
    // A failed session is one that a disconnect would still close while the presenter is running,
    // so the silence below is due to the shutdown and not to there being nothing to close.
    context_->connections.at("win")->status = 3;
    presenter_->shutdown();
    // The connect was answered before the shutdown, so the view is not empty and the count has to
    // be compared.
    const std::size_t answered = view_.responses.size();
    EXPECT_EQ(ask("cmd:device_disconnect:win"), "(pending)");
    EXPECT_EQ(ask("cmd:device_disconnect"), "(pending)");
    // The earlier connect has left its own entry in this list, so the test looks for the
    // disconnect request and does not expect the list to be empty.
    for (const std::string& request : context_->homeFrameRequests) EXPECT_NE(request, "disconnect win");
    EXPECT_EQ(view_.responses.size(), answered);
}

TEST_F(CliPresenterTest, AReplyAfterThePresenterIsGoneIsDropped) {
    ask("cmd:user_info");
    // This has to be a copy: the vector of callbacks is destroyed together with the context, and a
    // reference into it would dangle at the call below. After the reset, context_ must not be used
    // either.
    const auto reply = context_->userInfoWaiters.back();  // the context goes with the presenter
    presenter_.reset();
    reply(CliUserInfoReply{200, 0, "u", "N", 0});
    EXPECT_TRUE(view_.responses.empty());
}

TEST_F(CliPresenterTest, StatusReportsServiceSystemAndSignalling) {
    // Status gives the full four-part version, unlike get_version, which splits it. The command
    // also works without a login and then just reports isLoggedIn as false.
    EXPECT_EQ(ask("cmd:status"), R"(resp:{"data":{"appVersion":"4.50.1.123","osVersion":"Debian GNU/Linux 12 (bookworm) 64-bit",)"
                                 R"("isLoggedIn":true,"serviceStatus":"running","networkStatus":"connected","lastError":null}})");
    context_->identity = 0;
    context_->signaling = CliSignalingStatus{2, CliSignalingStatus::Error{3, "gone", "t"}};
    EXPECT_NE(ask("cmd:status").find(R"("isLoggedIn":false,"serviceStatus":"running","networkStatus":"disconnected","lastError":{"code":3,"message":"gone","at":"t"})"),
              std::string::npos);
    // Only 1 and 2 have names of their own, "connected" and "disconnected"; values on either side
    // of them read as "unknown".
    for (const auto& [status, text] : {std::pair<int32_t, const char*>{0, "unknown"}, {3, "unknown"}, {1, "connected"}}) {
        context_->signaling = CliSignalingStatus{status, std::nullopt};
        EXPECT_NE(ask("cmd:status").find(std::string(R"("networkStatus":")") + text + R"(","lastError":null)"),
                  std::string::npos)
            << status;
    }
    // The breakages add up, since none is undone, and this fixes the order of the checks. In the
    // third round service, system version and signalling are all missing and the answer names the
    // service, so the service is checked first and signalling last.
    const std::vector<std::pair<std::function<void()>, std::string>> failures = {
        {[&] { context_->signaling.reset(); }, "Signaling status is unavailable"},
        {[&] { context_->os.clear(); }, "Failed to query operating system version"},
        {[&] { context_->service.reset(); }, "Failed to query orvo_service status"},
    };
    for (const auto& [breakIt, message] : failures) {
        breakIt();
        EXPECT_EQ(ask("cmd:status"), R"(resp:{"error":{"code":105,"message":")" + message + R"("}})");
    }
}

TEST_F(CliPresenterTest, AssistIdComesFromTheSnapshotOrTheNextQueryAnswer) {
    // No settings are known yet, so the presenter sends a query, request kind 1, and waits for its
    // answer.
    EXPECT_EQ(ask("cmd:assist_id"), "(pending)");
    ASSERT_EQ(context_->assist->requests.size(), 1u);
    EXPECT_EQ(context_->assist->requests[0].kind, 1);
    publish(CliAssistSettings{true, "", "c", "", 0, 0, 2});  // a modification's update: not the answer
    EXPECT_TRUE(view_.responses.empty());
    publish(CliAssistSettings{true, "A-77", "c", "", 0, 0, 1});
    EXPECT_EQ(view_.last(), R"(resp:{"data":{"assistId":"A-77"}})");
    // The published settings have become the snapshot, so the same command is now answered at
    // once.
    EXPECT_EQ(ask("cmd:assist_id"), R"(resp:{"data":{"assistId":"A-77"}})");

    // Without a snapshot the command has to wait again. The first assist_id request had a timer of
    // the same length that falls due in this same advance, and the count shows that it adds no
    // second answer.
    context_->assist->settings.reset();
    ask("cmd:assist_id");
    const std::size_t before = view_.responses.size();
    context_->advance(CliPresenter::kPendingTimeoutMs);
    EXPECT_EQ(view_.last(), R"(resp:{"error":{"code":105,"message":"Timed out while updating remote assist settings"}})");
    EXPECT_EQ(view_.responses.size(), before + 1) << "the answered request's timer stays silent";
    EXPECT_EQ(view_.responses.back().requestId, id_);
    context_->ipcConnected = false;
    EXPECT_EQ(ask("cmd:assist_id"), R"(resp:{"error":{"code":102,"message":"Main application is not connected to the service"}})");
    // The service connection is still down from the step before, yet the answer is the one for
    // missing settings, so for a reset availability is checked before the connection.
    context_->assistAvailable = false;
    EXPECT_EQ(ask("cmd:assist_reset_code"), R"(resp:{"error":{"code":105,"message":"Remote assist settings are unavailable"}})");
}

TEST_F(CliPresenterTest, CustomCodesAreCheckedBeforeAnythingElse) {
    // With assist unavailable, a well-formed code gets 105 and a malformed one 121. That tells the
    // two apart and shows that the format is checked first.
    context_->assistAvailable = false;
    const std::string refused = R"(resp:{"error":{"code":121,"message":"Invalid custom verification code format"}})";
    // A code needs 8 to 16 ASCII letters and digits with at least one of each. The first two lack
    // a digit or a letter, the next two have 7 and 17 characters. The last six are right except
    // for a final character that sits directly before or after one of the ranges 0-9, A-Z and a-z,
    // which catches a comparison that is off by one.
    for (const char* code : {"abcdefgh", "12345678", "abc1234", "abcdefgh123456789", "abcd-1234", "abcdé1234", "abcd123/",
                             "abcd123:", "abcd123@", "abcd123[", "abcd123`", "abcd123{"}) {
        EXPECT_EQ(ask(std::string("cmd:assist_set_code:") + code), refused) << code;
    }
    for (const char* code : {"abcd1234", "a1b2c3d4e5f6g7h8", "AZaz0909"}) {
        EXPECT_EQ(ask(std::string("cmd:assist_set_code:") + code),
                  R"(resp:{"error":{"code":105,"message":"Remote assist settings are unavailable"}})")
            << code;
    }
}

TEST_F(CliPresenterTest, SettingChangesAnswerWhenTheUpdateShowsThem) {
    context_->assist->settings = CliAssistSettings{true, "A1", "old", "", 0, 1, 1};
    // Access is already on, but the request is sent all the same and the answer waits for
    // confirmation; it then reports changed as false.
    ask("cmd:assist_allow:on");
    const uint64_t allowId = id_;
    ask("cmd:assist_reset_code");
    const uint64_t resetId = id_;
    ask("cmd:assist_set_code:abcd1234");
    const uint64_t codeId = id_;
    // The seven requests lie in the order of the commands: 0 and 1 belong to allow, 2 to 4 to the
    // reset, 5 and 6 to the custom code. The indexes checked below rely on this.
    const auto& requests = context_->assist->requests;
    // allow: set + query; reset: generated code + refresh + query; custom: options + query.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[2].kind, 5);
    EXPECT_EQ(requests[3].kind, 3);
    EXPECT_EQ(requests[5].kind, 5);
    EXPECT_EQ(requests[5].customCode, "abcd1234");
    EXPECT_EQ(requests[5].verifyType, 1);
    EXPECT_EQ(requests[5].connectMode, 0);

    publish(CliAssistSettings{true, "A1", "old", "", 0, 1, 4});  // the same code: reset keeps waiting
    EXPECT_TRUE(view_.responses.empty());
    // Operation type 0 is accepted for any of the changes, so this one update completes two of
    // them. The custom code request stays open because the update's custom code is still empty.
    publish(CliAssistSettings{true, "A1", "new", "", 0, 1, 0});  // answers allow and reset, in table order
    ASSERT_EQ(view_.responses.size(), 2u);
    EXPECT_EQ(view_.responses[0].requestId, allowId);
    EXPECT_EQ(view_.responses[0].payload, R"({"data":{"enabled":true,"changed":false}})");
    EXPECT_EQ(view_.responses[1].requestId, resetId);
    EXPECT_EQ(view_.responses[1].payload, R"({"data":{"code":"new"}})");
    publish(CliAssistSettings{true, "A1", "new", "abcd1234", 1, 0, 2});
    EXPECT_EQ(view_.responses.back().requestId, codeId);
    EXPECT_EQ(view_.responses.back().payload, R"({"data":{"message":"Custom code set","changed":true}})");
}

// Each change against the updates that do not show it done (wrong operation,
// value or option) and the first one that does.
TEST_F(CliPresenterTest, EachChangeCompletesOnlyOnTheUpdateThatShowsIt) {
    // The snapshot is what is known when the command arrives, notYet holds updates that must leave
    // it waiting, and done is the first that completes it. The last number of a settings value is
    // the operation type.
    struct Case {
        const char* line;
        CliAssistSettings snapshot;
        std::vector<CliAssistSettings> notYet;
        CliAssistSettings done;
        const char* answer;
    };
    // Allow and custom code complete on operation type 2, a reset on 4, and all of them on 0. A
    // reset also needs a code that is not empty, differs from the old one and comes with
    // verification type 0. A custom code needs the exact code together with the expected
    // verification type and connect type.
    const Case cases[] = {
        {"cmd:assist_allow:on",
         {false, "A1", "c", "", 0, 0, 1},
         {{true, "A1", "c", "", 0, 0, 1}, {true, "A1", "c", "", 0, 0, 4}, {false, "A1", "c", "", 0, 0, 2}},
         {true, "A1", "c", "", 0, 0, 2},
         R"({"data":{"enabled":true,"changed":true}})"},
        {"cmd:assist_allow:off", {false, "A1", "c", "", 0, 0, 1}, {}, {false, "A1", "c", "", 0, 0, 0},
         R"({"data":{"enabled":false,"changed":false}})"},
        {"cmd:assist_reset_code",
         {true, "A1", "old", "", 0, 0, 1},
         {{true, "A1", "new", "", 1, 0, 0},
          {true, "A1", "new", "", 0, 0, 2},
          {true, "A1", "", "", 0, 0, 4},
          {true, "A1", "old", "", 0, 0, 0}},
         {true, "A1", "new", "", 0, 0, 4},
         R"({"data":{"code":"new"}})"},
        {"cmd:assist_set_code:abcd1234",
         {true, "A1", "c", "", 2, 1, 1},
         {{true, "A1", "c", "abcd1234", 0, 0, 2},
          {true, "A1", "c", "abcd1234", 2, 1, 2},
          {true, "A1", "c", "abcd1234", 2, 0, 1},
          {true, "A1", "c", "abcd1235", 2, 0, 2}},
         {true, "A1", "c", "abcd1234", 2, 0, 0},
         R"({"data":{"message":"Custom code set","changed":true}})"},
        {"cmd:assist_set_code:abcd1234", {true, "A1", "c", "abcd1234", 1, 0, 1}, {},
         {true, "A1", "c", "abcd1234", 1, 0, 2}, R"({"data":{"message":"Custom code set","changed":false}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        context_->assist->settings = c.snapshot;
        ASSERT_EQ(ask(c.line), "(pending)");
        const std::size_t answered = view_.responses.size();
        // These updates replace the snapshot as they arrive, so the old value must be remembered
        // from when the command was sent. In the first case an update of type 1 already shows
        // access on, yet the final answer still says changed is true.
        for (const CliAssistSettings& update : c.notYet) {
            publish(update);
            EXPECT_EQ(view_.responses.size(), answered) << "op " << update.operationType;
        }
        publish(c.done);
        ASSERT_EQ(view_.responses.size(), answered + 1);
        EXPECT_EQ(view_.responses.back().requestId, id_);
        EXPECT_EQ(view_.responses.back().payload, c.answer);
    }
}

// A code change keeps the snapshot's verification type when it has one and
// connects by code unless the snapshot connects without one.
TEST_F(CliPresenterTest, CustomCodeOptionsFollowTheSnapshot) {
    // The first two values go into the snapshot, the other two are what the options request must
    // carry. A verification type of 0 is sent as 1 and others are kept; connect type 1 gives mode
    // 0, while 0 and 2 give mode 3.
    struct Case {
        int32_t verifyType;
        int32_t connectType;
        int32_t sentVerifyType;
        int32_t sentConnectMode;
    };
    for (const Case& c : {Case{0, 1, 1, 0}, Case{2, 1, 2, 0}, Case{1, 0, 1, 3}, Case{1, 2, 1, 3}}) {
        // Requests of earlier rounds are removed so that the options request is at index 0 and the
        // query after it at index 1.
        context_->assist->requests.clear();
        context_->assist->settings = CliAssistSettings{true, "A1", "c", "", c.verifyType, c.connectType, 1};
        ask("cmd:assist_set_code:abcd1234");
        ASSERT_EQ(context_->assist->requests.size(), 2u);
        EXPECT_EQ(context_->assist->requests[0].kind, 5);
        EXPECT_EQ(context_->assist->requests[0].verifyType, c.sentVerifyType) << c.verifyType;
        EXPECT_EQ(context_->assist->requests[0].connectMode, c.sentConnectMode) << c.connectType;
        EXPECT_EQ(context_->assist->requests[1].kind, 1);
    }
}

TEST_F(CliPresenterTest, AnAssistIdNotYetGivenIsNotReady) {
    const std::string notReady = R"(resp:{"error":{"code":123,"message":"Remote assist ID is not ready"}})";
    // The settings are known but hold no id. That is answered at once as not ready; no query is
    // sent to wait for.
    context_->assist->settings = CliAssistSettings{true, "", "c", "", 0, 0, 1};
    EXPECT_EQ(ask("cmd:assist_id"), notReady);
    context_->assist->settings.reset();
    EXPECT_EQ(ask("cmd:assist_id"), "(pending)");
    // Type 0 counts as the answer to the query, so an empty id ends the wait with an error. An
    // update of type 2 with an empty id would have left the request waiting.
    publish(CliAssistSettings{true, "", "c", "", 0, 0, 0});
    EXPECT_EQ(view_.last(), notReady);
    EXPECT_EQ(view_.responses.back().requestId, id_);
}

TEST_F(CliPresenterTest, ChangesMadeBeforeAnySettingsWaitForThemFirst) {
    // Without settings there is nothing to compare the change with, so a query goes out first and
    // the change is held back until its answer arrives.
    ask("cmd:assist_allow:off");
    ASSERT_EQ(context_->assist->requests.size(), 1u);
    EXPECT_EQ(context_->assist->requests[0].kind, 1);
    publish(CliAssistSettings{false, "A1", "c", "", 0, 0, 1});  // becomes the snapshot; the change goes out
    EXPECT_TRUE(view_.responses.empty());
    EXPECT_EQ(context_->assist->requests.at(1).kind, 2);
    EXPECT_FALSE(context_->assist->requests.at(1).enabled);
    // The setting was already off in the snapshot that arrived, so changed is false, but the
    // answer still waited for the update that confirms the change.
    publish(CliAssistSettings{false, "A1", "c", "", 0, 0, 2});
    EXPECT_EQ(view_.last(), R"(resp:{"data":{"enabled":false,"changed":false}})");
}

TEST_F(CliPresenterTest, AssistStartAndStatus) {
    // Logged out on purpose: a blank code is reported before the missing login, and the login
    // before a problem with the id. The steps below clear these obstacles one at a time.
    context_->identity = 0;
    EXPECT_EQ(ask(R"(cmd:assist_start_json:{"id":"X","code":"  "})"),
              R"(resp:{"error":{"code":104,"message":"A verification code is required to start remote assist"}})");
    EXPECT_EQ(ask(R"(cmd:assist_start_json:{"id":"X","code":"c1"})"),
              R"(resp:{"error":{"code":101,"message":"User is not logged in"}})");
    context_->identity = 2;
    EXPECT_EQ(ask(R"(cmd:assist_start_json:{"id":"","code":"c1"})"),
              R"(resp:{"error":{"code":104,"message":"Assist ID cannot be empty"}})");
    context_->assist->settings = CliAssistSettings{true, "SELF", "c", "", 0, 0, 1};
    EXPECT_EQ(ask(R"(cmd:assist_start_json:{"id":"SELF","code":"c1"})"),
              R"(resp:{"error":{"code":104,"message":"Assist ID cannot be the local device"}})");
    // Blanks matter only for deciding whether there is a code at all. The code itself is passed on
    // as typed, so the leading space is still there in the recorded call.
    EXPECT_EQ(ask(R"(cmd:assist_start_json:{"id":"X","code":" c1"})"),
              R"(resp:{"data":{"operation":"assist.start","target":{"id":"X","name":null},"changed":true}})");
    // One entry after five start commands shows that the four refused ones never reached the
    // assist service.
    EXPECT_EQ(context_->assist->controls, std::vector<std::string>{"0,2,X, c1"});

    // Session X has no start time and error code 0, and both become null in the answer; Y has both
    // and shows them.
    context_->assist->sessions = {{"X", 2, "", 0, "", ""}, {"Y", 6, "2026-12-17T09:00:00Z", 1133, "refused", "t"}};
    EXPECT_EQ(ask("cmd:assist_status"),
              R"(resp:{"data":{"items":[{"assistId":"X","targetName":null,"state":"verifying","startedAt":null,"lastError":null},)"
              R"({"assistId":"Y","targetName":null,"state":"failed","startedAt":"2026-12-17T09:00:00Z",)"
              R"("lastError":{"code":1133,"message":"refused","at":"t"}}],"total":2}})");
    EXPECT_EQ(ask("cmd:assist_status:Z"), R"(resp:{"data":{"items":[],"total":0}})");
    // The error is reported whenever its code is not zero, so a negative code counts, and a
    // connected session can carry one too.
    context_->assist->sessions = {{"N", 5, "", -3, "lost", "t2"}};
    EXPECT_EQ(ask("cmd:assist_status:N"),
              R"(resp:{"data":{"items":[{"assistId":"N","targetName":null,"state":"connected","startedAt":null,)"
              R"("lastError":{"code":-3,"message":"lost","at":"t2"}}],"total":1}})");

    context_->assistAvailable = false;
    const std::string unavailable = R"(resp:{"error":{"code":105,"message":"Remote assist is unavailable"}})";
    EXPECT_EQ(ask(R"(cmd:assist_start_json:{"id":"X","code":"c1"})"), unavailable);
    EXPECT_EQ(ask("cmd:assist_status"), unavailable);
    EXPECT_EQ(ask("cmd:assist_status:X"), unavailable);
    EXPECT_EQ(context_->assist->controls.size(), 1u);
}

TEST_F(CliPresenterTest, AssistSessionStatesReadAsTheirNames) {
    context_->identity = 2;
    // These numbers are not those of device connections: there 2 is connected and 3 is failed,
    // here 2 is verifying and 3 is connecting. A value of -1 reads as failed, just like 6.
    const std::pair<int32_t, const char*> states[] = {{-1, "failed"},   {0, "connecting"}, {1, "connecting"},
                                                      {2, "verifying"}, {3, "connecting"}, {4, "verifying"},
                                                      {5, "connected"}, {6, "failed"}};
    for (const auto& [state, name] : states) {
        context_->assist->sessions = {{"X", state, "", 0, "", ""}};
        EXPECT_NE(ask("cmd:assist_status").find(std::string(R"("state":")") + name + "\""), std::string::npos) << state;
    }
}

}  // namespace
}  // namespace client_core::cli
