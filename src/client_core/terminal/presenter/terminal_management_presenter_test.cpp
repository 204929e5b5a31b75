#include "client_core/terminal/presenter/terminal_management_presenter.h"

#include <gtest/gtest.h>

#include "client_core/terminal/tests/management_fixture.h"

namespace terminal_management {
namespace {

using shared::terminal::FrameType;
using testing::sessionJson;
using Page = TerminalManagementPage;

class RecordingView : public ITerminalManagementView {
public:
    std::vector<TerminalManagementViewState> states;
    std::vector<std::string> calls;

    void showState(const TerminalManagementViewState& state) override { states.push_back(state); }
    void openTerminal(uint32_t id) override { calls.push_back("open " + std::to_string(id)); }
    void sessionKilled(uint32_t id) override { calls.push_back("killed " + std::to_string(id)); }
    void showRenameDialog(uint32_t id, const std::string& name) override {
        calls.push_back("rename-dialog " + std::to_string(id) + " " + name);
    }
    void showRenameError(int32_t reason) override { calls.push_back("rename-error " + std::to_string(reason)); }
    void closeRenameDialog() override { calls.push_back("rename-closed"); }
    void showKillConfirmation(uint32_t id, const std::string& name) override {
        calls.push_back("kill? " + std::to_string(id) + " " + name);
    }
    void showUnlockError(bool wrong) override { calls.push_back(wrong ? "unlock-wrong" : "unlock-failed"); }
    void showUnlockLockedOut() override { calls.push_back("locked-out"); }
    void showSessionLimitReached() override { calls.push_back("limit"); }
    void showConnectionFailed() override { calls.push_back("connection-failed"); }
    void openRemoteControl() override { calls.push_back("remote-control"); }
    void openHelp() override { calls.push_back("help"); }

    Page page() const { return states.back().page; }
    std::vector<uint32_t> shownIds() const {
        std::vector<uint32_t> ids;
        for (const auto& item : states.back().sessions) ids.push_back(item.session_id);
        return ids;
    }
    int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

class TerminalManagementPresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_.host->link->pbConnected = false;
        device_.host->link->handle = 0;
        presenter_ = std::make_unique<TerminalManagementPresenter>(device_.makeModel(), device_.post(),
                                                                   [](const std::string&) { return L"Büro"; });
        presenter_->setView(&view_);
        presenter_->start();
    }
    // The connection comes up and the environment check answers `code`.
    void connect(int32_t code = 0, const char* text = "ok") {
        device_.host->link->connectPeer(7);
        device_.answerLastRequest(code, text);
    }
    void list(const std::vector<std::string>& sessions) {
        std::string payload = "[";
        for (std::size_t i = 0; i < sessions.size(); ++i) payload += (i ? "," : "") + sessions[i];
        device_.answer(FrameType::list_sessions_resp, payload + "]");
    }

    testing::ManagementFixture device_;
    RecordingView view_;
    std::unique_ptr<TerminalManagementPresenter> presenter_;
};

TEST_F(TerminalManagementPresenterTest, WalksFromConnectingThroughTheCheckToTheNewestFirstList) {
    EXPECT_EQ(view_.page(), Page::PageConnecting);
    device_.host->link->connectPeer(7);
    EXPECT_EQ(view_.page(), Page::PagePreparing);
    EXPECT_EQ(view_.states.back().link_status, TerminalLinkStatus::LinkConnected);
    device_.answerLastRequest(0, "ok");
    EXPECT_EQ(view_.page(), Page::PageLoading);
    list({sessionJson(3, "old", "running", 100), sessionJson(9, "gone", "exited", 900),
          sessionJson(5, "new", "detached", 500), sessionJson(4, "tie", "running", 500),
          sessionJson(7, "oldest", "running", 50)});
    EXPECT_EQ(view_.page(), Page::PageSessions);
    EXPECT_EQ(view_.shownIds(), (std::vector<uint32_t>{5, 4, 3, 7}));
    EXPECT_EQ(view_.states.back().sessions.front(), (TerminalSessionViewItem{5, "new", "bash", 5, 500}))
        << "each row carries its session's own name, shell and times";
    EXPECT_EQ(view_.states.back().device_name, L"Büro");
    EXPECT_EQ(view_.count("open 0"), 0);
}

TEST_F(TerminalManagementPresenterTest, EnvironmentResultsChooseTheirPages) {
    struct Case {
        int32_t code;
        const char* text;
        Page page;
    };
    for (const Case& c : std::vector<Case>{{2, "device_locked", Page::PageLocked},
                                           {3, "device_not_logged_in", Page::PageUnlock},
                                           {4, "device_not_logged_in", Page::PageLocalLogin},
                                           {5, "terminal_component_unavailable", Page::PageComponentUnavailable},
                                           {6, "environment_check_failed", Page::PageCheckFailed}}) {
        presenter_->start();
        connect(c.code, c.text);
        EXPECT_EQ(view_.page(), c.page) << c.code;
        presenter_->stop();
        presenter_->setView(&view_);
    }
}

TEST_F(TerminalManagementPresenterTest, FirstEmptyListStartsOneCreationAndTheQueueMovesOnByListOrTimeout) {
    connect();
    list({sessionJson(1, "ended", "exited")});
    EXPECT_EQ(view_.count("open 0"), 1);
    EXPECT_TRUE(presenter_->creationInFlight());
    presenter_->createSession();
    presenter_->createSession();
    EXPECT_EQ(presenter_->pendingCreations(), 2u);
    EXPECT_EQ(view_.count("open 0"), 1);

    device_.announceSessionsChanged();
    list({sessionJson(2, "one")});
    EXPECT_EQ(view_.count("open 0"), 2);
    EXPECT_EQ(presenter_->pendingCreations(), 1u);
    list({sessionJson(2, "one")});  // nothing new: the creation waits
    EXPECT_EQ(view_.count("open 0"), 2);
    device_.host->advance(TerminalManagementPresenter::kCreateTimeoutMs);
    EXPECT_EQ(view_.count("open 0"), 3);
    EXPECT_EQ(presenter_->pendingCreations(), 0u);

    presenter_->shutdown();
    device_.host->advance(TerminalManagementPresenter::kCreateTimeoutMs * 2);
    EXPECT_EQ(view_.count("open 0"), 3);
    EXPECT_FALSE(presenter_->creationInFlight());
}

// The time-out of a creation the list already completed does not end the
// next one early.
TEST_F(TerminalManagementPresenterTest, OnlyACreationsOwnTimeOutEndsIt) {
    const uint32_t half = TerminalManagementPresenter::kCreateTimeoutMs / 2;
    connect();
    list({});
    presenter_->createSession();
    EXPECT_EQ(view_.count("open 0"), 1);
    device_.host->advance(half);
    device_.announceSessionsChanged();
    list({sessionJson(2, "one")});
    EXPECT_EQ(view_.count("open 0"), 2);
    device_.host->advance(half + 1);
    EXPECT_TRUE(presenter_->creationInFlight());
    device_.host->advance(half);
    EXPECT_FALSE(presenter_->creationInFlight());
    EXPECT_EQ(view_.count("open 0"), 2);
}

TEST_F(TerminalManagementPresenterTest, SessionCapCountsLivePendingAndInFlight) {
    connect();
    std::vector<std::string> many;
    for (uint32_t id = 1; id <= 1022; ++id) many.push_back(sessionJson(id, "s" + std::to_string(id)));
    list(many);
    presenter_->createSession();  // in flight
    presenter_->createSession();  // waits behind it
    EXPECT_EQ(view_.count("open 0"), 1);
    EXPECT_EQ(presenter_->pendingCreations(), 1u);
    EXPECT_EQ(view_.count("limit"), 0);
    presenter_->createSession();
    EXPECT_EQ(view_.count("limit"), 1);
    EXPECT_EQ(presenter_->pendingCreations(), 1u);
}

TEST_F(TerminalManagementPresenterTest, RenameChecksTheNameBeforeAskingTheDevice) {
    connect();
    list({sessionJson(1, "work"), sessionJson(2, "old", "exited")});
    struct Case {
        std::string name;
        std::string call;
    };
    std::vector<Case> refused = {{"   ", "rename-error 0"},
                                 {std::string(41, 'x'), "rename-error 1"},
                                 {"a\tb", "rename-error 2"},
                                 {"\xff", "rename-error 2"},
                                 {"old", "rename-error 3"}};
    for (const char c : std::string_view("<>:\"/\\|?*"))
        refused.push_back({std::string("a") + c + "b", "rename-error 2"});
    presenter_->requestRename(1);  // the user opens the session's rename dialog
    for (const Case& c : refused) {
        view_.calls.clear();
        presenter_->renameSession(1, c.name);
        EXPECT_EQ(view_.calls, std::vector<std::string>{c.call}) << c.name;
    }
    EXPECT_TRUE(device_.host->link->sentMessages().back().rpc_request().has_terminal_check_env_req());
    presenter_->renameSession(1, "  " + std::string(40, 'y') + " ");
    EXPECT_EQ(device_.host->link->sentMessages().back().rpc_request().terminal_rename_session_req().name(),
              std::string(40, 'y'));
    device_.answerLastRequest(0, "ok");
    EXPECT_EQ(view_.calls.back(), "rename-closed");
    EXPECT_EQ(view_.page(), Page::PageLoading);
    list({sessionJson(1, "work")});
    presenter_->renameSession(1, "work");  // its own name goes out
    EXPECT_EQ(device_.host->link->sentMessages().back().rpc_request().terminal_rename_session_req().name(), "work");
}

// Opening, renaming and ending are offered for live sessions only; a name
// may still be given to an ended one the list shows no more.
TEST_F(TerminalManagementPresenterTest, ActionsNameOnlySessionsOfTheList) {
    connect();
    list({sessionJson(1, "work"), sessionJson(2, "old", "exited")});
    view_.calls.clear();
    for (const uint32_t id : {1u, 2u, 3u}) {
        presenter_->openSession(id);
        presenter_->requestRename(id);
        presenter_->requestKill(id);
    }
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"open 1", "rename-dialog 1 work", "kill? 1 work"}));
    const std::size_t sent = device_.host->link->sentMessages().size();
    presenter_->renameSession(3, "x");
    EXPECT_EQ(device_.host->link->sentMessages().size(), sent);
    presenter_->renameSession(2, "x");
    EXPECT_EQ(device_.host->link->sentMessages().size(), sent + 1);
    // A second rename while the first is out is refused at once.
    presenter_->renameSession(1, "y");
    EXPECT_EQ(view_.calls.back(), "rename-error 4");
}

TEST_F(TerminalManagementPresenterTest, TheSameViewSetAgainKeepsTheConnection) {
    connect();
    list({sessionJson(1, "work")});
    presenter_->setView(&view_);
    const std::size_t lists = device_.framesOfType(FrameType::list_sessions_req);
    device_.announceSessionsChanged();
    EXPECT_EQ(device_.framesOfType(FrameType::list_sessions_req), lists + 1);
    EXPECT_EQ(view_.page(), Page::PageSessions) << "a reload the device asked for shows no loading page";
}

// Without a running client there is no device name and no connection.
TEST(TerminalManagementPresenterWithoutClient, ShowsTheConnectionFailedPage) {
    RecordingView view;
    TerminalManagementPresenter presenter("dev-1");
    presenter.setView(&view);
    presenter.start();
    EXPECT_EQ(view.page(), Page::PageConnectionFailed);
    EXPECT_EQ(view.states.back().device_name, L"");
    EXPECT_EQ(view.calls, std::vector<std::string>{"connection-failed"});
}

TEST_F(TerminalManagementPresenterTest, RenameOutcomesReachTheView) {
    connect();
    list({sessionJson(1, "work")});
    const struct {
        int32_t code;
        const char* text;
        std::vector<std::string> calls;
        Page page;
    } cases[] = {
        {0, "ok", {"rename-closed"}, Page::PageLoading},
        {2, "session_not_found", {"rename-closed"}, Page::PageLoading},
        {3, "session_name_conflict", {"rename-error 3"}, Page::PageSessions},
        {9, "failed", {"rename-error 4"}, Page::PageSessions},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        list({sessionJson(1, "work")});
        presenter_->requestRename(1);
        view_.calls.clear();
        presenter_->renameSession(1, "new");
        device_.answerLastRequest(c.code, c.text);
        EXPECT_EQ(view_.calls, c.calls);
        EXPECT_EQ(view_.page(), c.page);
        if (c.page == Page::PageLoading) list({sessionJson(1, "work")});
    }
}

// The answer to a rename whose dialog the user left for another session's
// touches neither dialog; an applied rename still reloads the list.
TEST_F(TerminalManagementPresenterTest, ARenameAnswerLeavesAnotherSessionsDialogAlone) {
    connect();
    const struct {
        int32_t code;
        const char* text;
        Page page;
    } cases[] = {{0, "ok", Page::PageLoading},
                 {3, "session_name_conflict", Page::PageSessions},
                 {9, "failed", Page::PageSessions}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        list({sessionJson(1, "work"), sessionJson(2, "play")});
        presenter_->requestRename(1);
        presenter_->renameSession(1, "new");
        presenter_->requestRename(2);
        view_.calls.clear();
        device_.answerLastRequest(c.code, c.text);
        EXPECT_TRUE(view_.calls.empty());
        EXPECT_EQ(view_.page(), c.page);
    }
}

TEST_F(TerminalManagementPresenterTest, UnlockAndKillOutcomesReachTheView) {
    connect(2, "device_locked");
    for (int code : {1, 1, 1}) {
        presenter_->unlock("secret");
        device_.answerUnlock(code);
    }
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"unlock-wrong", "unlock-wrong", "locked-out"}));
    presenter_->unlock("other");
    presenter_->unlock("twice");  // refused while the first is out
    device_.answerUnlock(7);
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"unlock-wrong", "unlock-wrong", "locked-out", "unlock-failed",
                                                     "unlock-failed"}));
    presenter_->unlock("right");
    device_.answerUnlock(0);
    EXPECT_EQ(view_.page(), Page::PageLoading);
    list({sessionJson(4, "a")});
    const std::size_t lists = device_.framesOfType(FrameType::list_sessions_req);
    device_.announceSessionsChanged();
    EXPECT_EQ(device_.framesOfType(FrameType::list_sessions_req), lists + 1) << "an unlocked device's changes reload";
    list({sessionJson(4, "a")});

    presenter_->requestKill(4);
    EXPECT_EQ(view_.calls.back(), "kill? 4 a");
    presenter_->killSession(4);
    device_.answer(FrameType::kill_session_resp, R"({"code":0,"message":"ok"})");
    EXPECT_EQ(view_.calls.back(), "killed 4");
    presenter_->killSession(4);
    const std::size_t states = view_.states.size();
    device_.answer(FrameType::kill_session_resp, R"({"code":404,"message":"session_not_found"})");
    ASSERT_GE(view_.states.size(), states + 1);
    EXPECT_EQ(view_.states[states].page, Page::PageLoading);
    list({sessionJson(4, "a")});
    // Any other code changes nothing shown.
    presenter_->killSession(4);
    const std::vector<std::string> calls = view_.calls;
    const std::size_t shown = view_.states.size();
    device_.answer(FrameType::kill_session_resp, R"({"code":1,"message":"failed"})");
    EXPECT_EQ(view_.calls, calls);
    EXPECT_EQ(view_.states.size(), shown);
}

TEST_F(TerminalManagementPresenterTest, RetryChecksAgainOnPage8AndReattachesOnPage9) {
    connect(6, "environment_check_failed");
    ASSERT_EQ(view_.page(), Page::PageCheckFailed);
    const std::size_t checks = device_.host->link->sentMessages().size();
    presenter_->retry();
    EXPECT_EQ(view_.page(), Page::PagePreparing);
    EXPECT_EQ(device_.host->link->sentMessages().size(), checks + 1);
    EXPECT_EQ(device_.host->link->sessionStarts.size(), 1u);

    device_.host->link->sink->onConnectionClosed({7, 0, 2, 0});
    EXPECT_EQ(view_.page(), Page::PageConnectionFailed);
    EXPECT_EQ(view_.count("connection-failed"), 1);
    device_.host->link->pbConnected = true;
    presenter_->retry();
    EXPECT_EQ(view_.page(), Page::PagePreparing);  // attached again and checking
    device_.host->link->sink->onConnectionClosed({7, 0, 2, 0});
    EXPECT_EQ(view_.count("connection-failed"), 2) << "each new attempt warns once more";
}

// Started again, the presenter waits for a new check before it follows the
// device's session changes.
TEST_F(TerminalManagementPresenterTest, AStartAfterAStopWaitsForANewCheck) {
    connect();
    list({sessionJson(1, "a")});
    presenter_->stop();
    presenter_->setView(&view_);
    presenter_->start();
    device_.host->link->connectPeer(7);
    ASSERT_EQ(view_.page(), Page::PagePreparing);
    const std::size_t lists = device_.framesOfType(FrameType::list_sessions_req);
    device_.announceSessionsChanged();
    EXPECT_EQ(device_.framesOfType(FrameType::list_sessions_req), lists);
}

TEST_F(TerminalManagementPresenterTest, AFailedFirstListThenAClosedConnectionWarnOnce) {
    connect();
    device_.answer(FrameType::list_sessions_resp, "not a list");
    EXPECT_EQ(view_.page(), Page::PageConnectionFailed);
    device_.host->link->sink->onConnectionClosed({7, 0, 2, 0});
    EXPECT_EQ(view_.page(), Page::PageConnectionFailed);
    EXPECT_EQ(view_.count("connection-failed"), 1);
}

TEST_F(TerminalManagementPresenterTest, AFailedReloadKeepsTheShownList) {
    connect();
    list({sessionJson(1, "a")});
    presenter_->retry();
    EXPECT_EQ(view_.page(), Page::PageLoading);
    device_.answer(FrameType::list_sessions_resp, "not a list");
    EXPECT_EQ(view_.page(), Page::PageSessions);
    EXPECT_EQ(view_.shownIds(), std::vector<uint32_t>{1});
    EXPECT_EQ(view_.count("connection-failed"), 0);
}

TEST_F(TerminalManagementPresenterTest, ClosingAfterAListKeepsItShownAndWarnsOnce) {
    connect();
    list({sessionJson(1, "a")});
    device_.host->link->sink->onConnectionClosed({7, 0, 2, 0});
    EXPECT_EQ(view_.page(), Page::PageSessions);
    EXPECT_EQ(view_.states.back().link_status, TerminalLinkStatus::LinkFailed);
    EXPECT_EQ(view_.shownIds(), std::vector<uint32_t>{1});
    presenter_->retry();  // a forced reload on a dead connection
    EXPECT_EQ(view_.page(), Page::PageSessions);
    EXPECT_EQ(view_.shownIds(), std::vector<uint32_t>{1});
    device_.host->link->sink->onConnectFailed({"dev-1", 5, 0});
    EXPECT_EQ(view_.count("connection-failed"), 1);
}

}  // namespace
}  // namespace terminal_management
