/*
 * Drives a HomePageContent through its public calls and checks what its parts then show: the
 * controlled session, its panel and card, notifications, toasts, pages and locks. Many tests put a
 * session into the fixture's model, which reaches the content through a real presenter, and then
 * read the content, its signals or its child widgets. Steps that finish through timers, animations
 * or another thread are awaited with waitUntil; checks right after a call cover what must happen
 * at once. The notification tests install a local policy in the shared box manager and take it out
 * again before it is destroyed.
 */
#include "client_ui/shell/features/home/home_page_content.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "client_core/config/config_store.h"
#include "client_core/config/upgrade_version_info.h"
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/homepage/navigation_panel/presenter/home_navigation_panel_presenter.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/content_base_view.h"
#include "client_ui/shell/features/controlled_window/animation_controlled_window.h"
#include "client_ui/shell/features/device_manager/device_manager_scene.h"
#include "client_ui/shell/features/device_manager/device_manager_view.h"
#include "client_ui/shell/features/device_manager/status_cards.h"
#include "client_ui/shell/features/file_transfer/file_transfer_main_window.h"
#include "client_ui/shell/features/file_transfer/home_file_transfer_window_manager.h"
#include "client_ui/shell/features/home/help_menu_view.h"
#include "client_ui/shell/features/home/mainline_clipboard_policy.h"
#include "client_ui/shell/features/notify_center/controlled_message_box.h"
#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_middle_widget.h"
#include "client_ui/shell/features/notify_center/remote_assist_request_box.h"
#include "client_ui/shell/features/upgrade/log_page_view_port.h"
#include "client_ui/shell/features/upgrade/upgrade_prompt_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/utils/notify_center.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/process_runtime_folder.h"
#include "tests/support/qt_ui_delegate.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace {

using client_core::controlled_session::ControlledSessionInfo;
using client_core::controlled_session::HomeControlledSessionModel;
using client_core::controlled_session::HomeControlledSessionPresenter;
using client_ui::home::HomePageContent;
using client_ui::home::HomeWindowServices;

// The alias is built from the id, so "c9" is shown as "desk-c9"; the difference tells whether a
// text or a callback carries the name or the device id.
ControlledSessionInfo controller(const std::string& id, int joinType = 1, const std::string& mode = "") {
    ControlledSessionInfo info;
    info.deviceId = id;
    info.alias = "desk-" + id;
    info.platform = 8;
    info.userJoinType = joinType;
    info.controlMode = mode;
    return info;
}

// The client's notify centre while it lives, recording the events sent to it.
struct RecordingNotifyCenter : ui_kit::INotifyCenter {
    // Registers itself on construction and clears the registration on destruction, so a test gets
    // the recorder by declaring it as a local and leaves no pointer to a dead object behind.
    // Events sent before the declaration are not recorded.
    RecordingNotifyCenter() { setInstance(this); }
    ~RecordingNotifyCenter() override { setInstance(nullptr); }
    void notify(int event, int, QObject* sender) override { heard.push_back({event, sender}); }
    int addConsumer(ui_kit::IRegisterConsumer*) override { return 0; }
    void removeConsumer(ui_kit::IRegisterConsumer*) override {}
    void consumerAdded(int) override {}
    std::vector<std::pair<int, QObject*>> heard;
};

// The box of an assistance request among the top-level windows, if any.
client_ui::notify_center::RemoteAssistRequestBox* assistRequestBox() {
    // Searches all levels below each top-level window and returns the first match, shown or not;
    // callers test visibility themselves, since a box can exist before it is on screen.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = top->findChild<client_ui::notify_center::RemoteAssistRequestBox*>()) return box;
    }
    return nullptr;
}

// A home content over the real incoming-session model and presenter, with
// the machine data folder, the clock and the desktop lock under the test's
// hand.
class HomeContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs; resetting the
        // empty content_ does nothing there.
        if (!kit_test::display()) GTEST_SKIP() << "no X server";
        // Set before the content exists, so the lock setting is read from the test's folder and
        // not from the machine the test runs on.
        shared::business_state::setMachineDataDirectoryOverride(machine_.path());
        content_ = std::make_unique<HomePageContent>();
        content_->initializeLinuxRuntime(nullptr, nullptr, HomeWindowServices{}, nullptr);
        auto presenter = std::make_unique<HomeControlledSessionPresenter>();
        // The presenter gets its model first; the content then receives a complete presenter and
        // takes ownership of it, while the model stays with the fixture.
        presenter->setModel(&model_);
        content_->setControlledSessionPresenter(std::move(presenter));
        content_->setWallClock([this] { return now_; });
        // Counts instead of locking, and reports success through an empty error code. The call
        // comes from another thread, hence the atomic counter.
        content_->setDesktopLocker([this] {
            ++locks_;
            return std::error_code();
        });
    }

    void TearDown() override {
        // The content goes first, while the folder override and the model it works on still exist.
        content_.reset();
        shared::business_state::setMachineDataDirectoryOverride({});
    }

    void writeAutoLock(const std::string& value) {
        std::ofstream(machine_.path() / "user_setting.ini") << "[global]\nauto_lock=" << value << "\n";
    }

    orvo_test::TempDir machine_{"orvo-test-home-machine-"};
    // Declared before content_ so that it is destroyed after it: the presenter inside the content
    // refers to this model.
    HomeControlledSessionModel model_;
    std::unique_ptr<HomePageContent> content_;
    // Milliseconds, moved by hand: a test adds a session's length between its start and its end
    // and needs no real waiting.
    int64_t now_ = 1'700'000'000'000;
    std::atomic<int> locks_{0};
};

TEST_F(HomeContentTest, SessionStateFollowsTheIncomingSessionAndSecondScreensStayApart) {
    QSignalSpy connectState(content_.get(), &HomePageContent::sendConnectState);
    // The signal arrives within applySession, so no waiting is needed. takeFirst() empties the
    // spy, which lets the next count of 1 stand for a new signal alone.
    model_.applySession(controller("c1"));
    EXPECT_TRUE(content_->isControlledSessionActive());
    ASSERT_NE(content_->controlledSessionInfo(), nullptr);
    EXPECT_EQ(content_->controlledSessionInfo()->deviceId, "c1");
    ASSERT_EQ(connectState.count(), 1);
    EXPECT_TRUE(connectState.takeFirst().at(0).toBool());

    model_.clearSession();
    EXPECT_FALSE(content_->isControlledSessionActive());
    EXPECT_EQ(content_->controlledSessionInfo(), nullptr);
    ASSERT_EQ(connectState.count(), 1);
    EXPECT_FALSE(connectState.takeFirst().at(0).toBool());

    // A second screen is not a controlled session: no state, no signal.
    model_.applySession(controller("c2", 1, client_core::controlled_session::kSecondScreenControlMode));
    EXPECT_FALSE(content_->isControlledSessionActive());
    EXPECT_EQ(connectState.count(), 0);
}

// Only the connected controller's own request ends the incoming session.
TEST_F(HomeContentTest, OnlyTheConnectedControllerEndsTheSession) {
    content_->disconnectController(QStringLiteral("c1"));
    EXPECT_FALSE(content_->isControlledSessionActive()) << "no session: nothing to end";
    model_.applySession(controller("c1"));
    ASSERT_TRUE(content_->isControlledSessionActive());
    // A different id, an empty one and one with a trailing blank: the ids must match exactly, and
    // a near match must leave both the content and the model connected.
    for (const char* other : {"c2", "", "c1 "}) {
        content_->disconnectController(QString::fromLatin1(other));
        EXPECT_TRUE(content_->isControlledSessionActive()) << "'" << other << "'";
        EXPECT_TRUE(model_.isConnected()) << "'" << other << "'";
    }
    content_->disconnectController(QStringLiteral("c1"));
    EXPECT_FALSE(model_.isConnected());
    EXPECT_FALSE(content_->isControlledSessionActive());
    EXPECT_EQ(content_->controlledSessionInfo(), nullptr);
}

TEST_F(HomeContentTest, FilesStayInTheClipboardUnlessARemoteAssistantIsConnected) {
    client_ui::home::MainlineClipboardPolicy policy;
    EXPECT_FALSE(policy.isFileTransferBlocked()) << "no incoming session";
    model_.applySession(controller("own-device", 1));
    EXPECT_FALSE(policy.isFileTransferBlocked()) << "one of the user's own devices";
    // The join type alone would call for a block here, yet without a core there is no preference,
    // and a missing preference means allowed.
    model_.applySession(controller("helper", client_core::controlled_session::kRemoteAssistJoinType));
    EXPECT_FALSE(policy.isFileTransferBlocked()) << "no client core: no preference to read";

    // With the user's preference read from the settings: only an assistant
    // with file transfer switched off is held back.
    orvo_test::TempDir settings("orvo-test-home-settings-");
    orvo_test::keepProcessRuntimeFolder();
    // Both folder variables point into the temporary directory before the core is built, so that
    // its settings are read and written there.
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", (settings.path() / "data").string());
    const orvo_test::ScopedEnvironment configHome("XDG_CONFIG_HOME", (settings.path() / "config").string());
    orvo_test::QtUiDelegate delegate;
    client_core::ClientCore core(&delegate);
    client_core::config::UserPreferences preferences = core.configStore()->userPreferences();
    struct Case {
        int joinType;
        bool allowedInAssist;
        bool blocked;
    };
    // The last row has the preference off and still expects no block, which shows that the join
    // type is tested as well. Each session replaces the one before it without a clear in between.
    const Case cases[] = {
        {client_core::controlled_session::kRemoteAssistJoinType, false, true},
        {client_core::controlled_session::kRemoteAssistJoinType, true, false},
        {1, false, false},
    };
    for (const Case& c : cases) {
        // Written through one preferences object and read back through another that the policy
        // gets from the store, so the two must share their data.
        preferences.setClipboardInAssist(c.allowedInAssist);
        model_.applySession(controller("peer", c.joinType));
        EXPECT_EQ(policy.isFileTransferBlocked(), c.blocked) << c.joinType << " " << c.allowedInAssist;
    }
    model_.clearSession();
    EXPECT_FALSE(policy.isFileTransferBlocked()) << "the session ended";
    core.stop();
}

TEST_F(HomeContentTest, DesktopLocksWhenALongSessionEndsAndTheSettingAsksForIt) {
    // The limit lies between the first two rows: 3001 ms locks and 3000 ms does not, so a session
    // must last longer than three seconds. Of the values, 2 asks for the lock, while 1, 3, a word
    // and a missing file do not; those rows use a full minute so that the length cannot be the
    // reason.
    struct Case {
        const char* name;
        const char* autoLock;  // nullptr: no settings file
        int64_t sessionMs;
        int locks;
    } cases[] = {
        {"setting on, long session", "2", 3001, 1},
        {"setting on, session of three seconds", "2", 3000, 0},
        {"setting off", "1", 60000, 0},
        {"a value past the one that asks", "3", 60000, 0},
        {"no setting", nullptr, 60000, 0},
        {"unreadable setting", "on", 60000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file outlives each pass, so it is removed first; otherwise the row with no setting
        // would read the value of the row before it.
        std::filesystem::remove(machine_.path() / "user_setting.ini");
        if (c.autoLock) writeAutoLock(c.autoLock);
        locks_ = 0;
        model_.applySession(controller("c1"));
        // The session's length is this jump of the fake clock, exact to the millisecond.
        now_ += c.sessionMs;
        model_.clearSession();
        // The lock runs off the GUI thread: wait for it, then make sure no
        // second one follows.
        if (c.locks) { EXPECT_TRUE(kit_test::waitUntil([&] { return locks_ == c.locks; })); }
        // Rows that expect no lock have no event to wait for, so the pool is drained instead: a
        // lock wrongly handed to it has been counted by the time this returns.
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(locks_, c.locks);
    }
}

TEST_F(HomeContentTest, AShortSessionForgetsItsStartSoTheNextEndWithoutANewStartLocks) {
    writeAutoLock("2");
    model_.applySession(controller("c1"));
    // 2500 ms is under the limit, so this end locks nothing, and it also has to discard the start
    // time for the check that follows.
    now_ += 2500;
    model_.clearSession();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(locks_, 0);

    // The presenter ends a session that started while no view listened.
    content_->checkLockAfterDisconnect(controller("c1"));
    EXPECT_TRUE(kit_test::waitUntil([&] { return locks_ == 1; }));

    // A local disconnect is the user's own: no lock.
    model_.applySession(controller("c2"));
    now_ += 10000;
    // Ten seconds would be enough to lock, so the count staying at 1 comes from the user ending
    // the session here.
    EXPECT_TRUE(content_->disconnectLocalControlledSession());
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(locks_, 1);
    EXPECT_FALSE(content_->disconnectLocalControlledSession()) << "nothing left to disconnect";

    // A second screen ends too, with no overlay for a sign-out to wait for.
    model_.applySession(controller("s1", 1, client_core::controlled_session::kSecondScreenControlMode));
    // The return value does not tell whether something ended: it is false here although the model
    // is no longer connected.
    EXPECT_FALSE(content_->disconnectLocalControlledSession());
    EXPECT_FALSE(model_.isConnected());
}

TEST_F(HomeContentTest, FileTransferRequestsOpenOneWindowPerDeviceAndCloseAllOfThem) {
    client_core::homeframe::HomeFrameFileTransferOpenRequest request;
    request.deviceId = "dev-a";
    request.source = "device_page";
    content_->openFileTransferWindow(request);
    auto* manager = content_->fileTransferWindows();
    ASSERT_NE(manager, nullptr);
    // A guarded pointer, so the end of the test can see the window's actual destruction and not
    // merely its disappearance from the manager.
    QPointer<client_ui::file_transfer::FileTransferMainWindow> window = manager->window("dev-a");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->isVisible(); }));
    EXPECT_TRUE(content_->hasFileTransferWindow("dev-a"));
    EXPECT_FALSE(content_->hasFileTransferWindow("dev-b"));

    content_->openFileTransferWindow(request);
    EXPECT_EQ(manager->window("dev-a"), window.data()) << "a second request reuses the window";

    content_->closeAllFileTransferWindows();
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isNull(); }));
    EXPECT_FALSE(content_->hasFileTransferWindow("dev-a"));
}

// The incoming session rides out a relay restart: only signalling that
// stays lost past the budget ends it, and a loss that came back earlier
// leaves no end behind.
TEST_F(HomeContentTest, SignallingLostPastTheBudgetEndsTheIncomingSessionAndAShortLossDoesNot) {
    // Timeline: the first loss comes at 0 ms and is repaired at once, the second comes at about
    // 200 ms. An end left over from the first would fire near 400 ms, just 200 ms after the second
    // loss; the correct end comes at about 600 ms, a full budget after it.
    constexpr int kBudgetMs = 400;
    content_->setSignalLossBudget(kBudgetMs);
    // Starts from a connected state, so that the first false is a real loss.
    content_->setSignalServerState(true, 0);
    model_.applySession(controller("c1"));

    QElapsedTimer sinceFirstLoss;
    sinceFirstLoss.start();
    content_->setSignalServerState(false, -100);
    EXPECT_TRUE(content_->isControlledSessionActive()) << "a fresh loss ends nothing";
    content_->setSignalServerState(true, 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return sinceFirstLoss.elapsed() >= kBudgetMs / 2; }));

    QElapsedTimer sinceSecondLoss;
    sinceSecondLoss.start();
    content_->setSignalServerState(false, -100);
    content_->setSignalServerState(false, -100);  // a repeated report restarts nothing
    ASSERT_TRUE(kit_test::waitUntil([&] { return !content_->isControlledSessionActive(); }));
    // The 5 ms allow for a timer that fires slightly early; a leftover end, at about 200 ms, would
    // still fall far below the limit.
    EXPECT_GE(sinceSecondLoss.elapsed(), kBudgetMs - 5) << "the first loss came back: its end must not run";
}

// Requests from a remote assistant show as an answerable notification; a
// request the assistant withdraws closes its box without an answer.
TEST_F(HomeContentTest, AnAssistanceRequestShowsItsBoxAndAWithdrawnOneClosesIt) {
    // The policy is a local, so it is taken out of the shared manager at the end, after
    // closeAll().
    client_ui::notify_center::MainlineNotifyCenterPolicy policy(nullptr, nullptr);
    auto* boxes = client_ui::notify_center::NotifyBoxManager::instance();
    boxes->setPolicy(&policy);

    // The markup in the name matters: the label must contain the characters as sent, so an escaped
    // or shortened name fails the check.
    content_->onRemoteAssistRequestReceived("ctl-7", L"<b>Ann</b>");
    QPointer<client_ui::notify_center::RemoteAssistRequestBox> box;
    // The condition also stores the box, so the pointer found by the last poll is the one used
    // below.
    ASSERT_TRUE(kit_test::waitUntil([&] { return (box = assistRequestBox()) && box->isVisible(); }));
    const auto labels = box->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->text().contains(QStringLiteral("<b>Ann</b>"));
    })) << "the requester's name as written";

    shared::misc::remote_assist::RemoteAssistRequest other;
    other.control_id = "ctl-8";
    // Withdrawals are matched by control id: ctl-8 is not the request on screen, so its box stays.
    content_->onRemoteAssistRequestCancelled(other);
    EXPECT_FALSE(box.isNull()) << "another request's withdrawal leaves this box";

    shared::misc::remote_assist::RemoteAssistRequest withdrawn;
    withdrawn.control_id = "ctl-7";
    content_->onRemoteAssistRequestCancelled(withdrawn);
    // Closing may hide the box or delete it, and either ends the wait; the next check therefore
    // needs its own null test.
    ASSERT_TRUE(kit_test::waitUntil([&] { return box.isNull() || !box->isVisible(); }));
    if (box) { EXPECT_FALSE(box->isAnswered()) << "withdrawn, not declined"; }
    boxes->closeAll();
    boxes->setPolicy(nullptr);
}

// An assistant's connection and its end each show their notice naming the
// assistant; the notice's Disconnect names the assistant's device.
TEST_F(HomeContentTest, AnAssistantsConnectionShowsItsNoticeAndItsDisconnectNamesTheDevice) {
    QStringList disconnects;
    client_ui::notify_center::MainlineNotifyCenterPolicy policy([&](const QString& id) { disconnects << id; },
                                                                nullptr);
    auto* boxes = client_ui::notify_center::NotifyBoxManager::instance();
    boxes->setPolicy(&policy);
    // Several notices can exist at once, so a notice is identified by being visible and having a
    // label with exactly the expected text.
    const auto shownNotice = [](const QString& text) -> client_ui::notify_center::ControlledMessageBox* {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (auto* box : top->findChildren<client_ui::notify_center::ControlledMessageBox*>()) {
                const auto labels = box->findChildren<QLabel*>();
                if (box->isVisible() && std::any_of(labels.begin(), labels.end(),
                                                    [&](QLabel* label) { return label->text() == text; })) {
                    return box;
                }
            }
        }
        return nullptr;
    };
    ControlledSessionInfo helper = controller("c9", client_core::controlled_session::kRemoteAssistJoinType);
    content_->showRemoteAssistNotification(true, helper);
    QPointer<client_ui::notify_center::ControlledMessageBox> connected;
    ASSERT_TRUE(kit_test::waitUntil([&] {
        return (connected = shownNotice(ui_text::kItIsBeingRemotelyControlledByThe.arg(QStringLiteral("desk-c9"))));
    }));
    connected->onDisconnectBtnClicked();
    // The notice's text shows the alias "desk-c9", while the callback gets the id "c9".
    EXPECT_EQ(disconnects, QStringList{QStringLiteral("c9")});

    content_->showRemoteAssistNotification(false, helper);
    EXPECT_TRUE(kit_test::waitUntil([&] {
        return shownNotice(ui_text::kTheRemoteConnectionWithTheUser1.arg(QStringLiteral("desk-c9"))) != nullptr;
    }));
    boxes->closeAll();
    boxes->setPolicy(nullptr);
}

// A replaced request withdrawn late leaves its successor waiting: that one
// is still refused when the user signs out.
TEST_F(HomeContentTest, AReplacedRequestWithdrawnLateLeavesItsSuccessorWaiting) {
    client_ui::notify_center::MainlineNotifyCenterPolicy policy(nullptr, nullptr);
    auto* boxes = client_ui::notify_center::NotifyBoxManager::instance();
    boxes->setPolicy(&policy);
    // Request 6 is replaced by request 7 while unanswered. If the late withdrawal of 6 also
    // dropped 7, the sign-out would find nothing waiting and Ann's box would stay unanswered.
    content_->onRemoteAssistRequestReceived("ctl-6", L"Bob");
    content_->onRemoteAssistRequestReceived("ctl-7", L"Ann");
    QPointer<client_ui::notify_center::RemoteAssistRequestBox> box;
    // The box is recognised by the name in it, because the lookup alone could still return Bob's
    // box while it is being replaced.
    const auto showsAnn = [](QWidget* shown) {
        const auto labels = shown->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(),
                           [](QLabel* label) { return label->text().contains(QStringLiteral("Ann")); });
    };
    ASSERT_TRUE(kit_test::waitUntil([&] { return (box = assistRequestBox()) && box->isVisible() && showsAnn(box); }))
        << "the replaced request's box gives way to its successor's";

    shared::misc::remote_assist::RemoteAssistRequest replaced;
    replaced.control_id = "ctl-6";
    content_->onRemoteAssistRequestCancelled(replaced);
    content_->logout(false);

    ASSERT_FALSE(box.isNull());
    EXPECT_TRUE(box->isAnswered()) << "the waiting request is refused at sign-out";
    boxes->closeAll();
    ASSERT_TRUE(kit_test::waitUntil([&] { return box.isNull() || !box->isVisible(); }));
    boxes->setPolicy(nullptr);
}

// The panel slides in over the content when a session starts, collapses
// into the side panel's card and expands back from it, ends the session
// from its Disconnect, and slides out when the session is over.
TEST_F(HomeContentTest, TheControlledPanelCollapsesIntoTheSidePanelCardAndExpandsBack) {
    // Declared before the session starts, as the start event is expected as soon as applySession
    // returns.
    RecordingNotifyCenter center;
    content_->resize(920, 632);
    content_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content_.get()));
    model_.applySession(controller("c1"));
    QPointer<client_ui::home::AnimationControlledWindow> panel = content_->controlledWindow();
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(
        std::find(center.heard.begin(), center.heard.end(), std::make_pair(5, static_cast<QObject*>(content_.get()))),
        center.heard.end())
        << "the session's start is told to the client's windows";
    auto idle = [&] { return kit_test::waitUntil([&] { return !panel->isAnimating(); }); };
    ASSERT_TRUE(idle());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), QRect(0, 1, 920, 632));
    EXPECT_FALSE(content_->sidePanel()->controlledCardRequested());
    // Saves a picture of the panel when the variable names a folder; with it unset or empty
    // nothing is written.
    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
        content_->grab().save(QString::fromLocal8Bit(shots) + "/home_controlled_panel.png");
    }

    // The button's signal is emitted directly. The panel hides when its collapse is over, so the
    // wait covers the animation.
    Q_EMIT panel->infoView()->collapseButton()->btnClicked();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !panel->isVisible(); }));
    EXPECT_TRUE(content_->sidePanel()->controlledCardRequested()) << "the card stands in for the panel";

    Q_EMIT content_->sidePanel()->controlledExpandRequested();
    ASSERT_TRUE(kit_test::waitUntil([&] { return panel->isVisible() && !panel->isAnimating(); }));
    EXPECT_FALSE(content_->sidePanel()->controlledCardRequested());
    EXPECT_DOUBLE_EQ(panel->sizeRatio(), 1.0);

    panel->infoView()->itemWidget()->disconnectButton()->click();
    EXPECT_FALSE(content_->isControlledSessionActive()) << "its Disconnect ends the session";
    ASSERT_TRUE(kit_test::waitUntil([&] { return !panel->isVisible(); })) << "and the panel slides out";
    // A request to expand can still come from the side panel after the end; without a session it
    // must be dropped.
    Q_EMIT content_->sidePanel()->controlledExpandRequested();
    EXPECT_FALSE(panel->isAnimating()) << "nothing to expand without a session";

    // A session that ends while the panel sits in the card gives the card
    // back at once; the hidden panel does not come up to slide out.
    model_.applySession(controller("c2"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return panel->isVisible() && !panel->isAnimating(); }));
    Q_EMIT panel->infoView()->collapseButton()->btnClicked();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !panel->isVisible() && !panel->isAnimating(); }));
    ASSERT_TRUE(content_->sidePanel()->controlledCardRequested());
    model_.clearSession();
    // Checked without waiting: if the content started a slide-out here, isAnimating() would
    // already be true.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->isAnimating());
    EXPECT_FALSE(content_->sidePanel()->controlledCardRequested());
}

// The side panel's card takes over from the collapsing panel at once, its
// text fades in once the panel is gone, and it slides out when the session
// ends; a session ending during the collapse shows the text at once and
// slides the card out.
TEST_F(HomeContentTest, TheSidePanelsCardTakesOverAtOnceAndSlidesOutWhenTheSessionEnds) {
    using client_ui::home::AnimationControlledWindow;
    content_->sidePanel()->setPresenter(
        std::make_unique<client_core::navigation_panel::HomeNavigationPanelPresenter>());
    content_->resize(920, 632);
    content_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content_.get()));
    auto* scene = content_->sidePanel()->scene();
    // A snapshot per animation signal: which signal and type, and the card's state at that moment.
    // A text opacity of -1 means no card was known.
    struct Seen {
        bool started;
        int type;
        bool sliding;
        double textOpacity;
    };
    std::vector<Seen> seen;
    QPointer<client_ui::device_manager::ControlledMessageCard> card;
    // After the content has handled each step of the panel's animation.
    const auto watch = [&](AnimationControlledWindow* panel) {
        // watch() is called once the content has made the panel. Qt calls directly connected slots
        // in connection order, so the recorder runs after the slots connected earlier.
        QObject::connect(panel, &AnimationControlledWindow::signalAnimationStarted, content_.get(), [&](int type) {
            // The card is kept from the first start on. When a session ends mid-collapse, the
            // scene no longer names a card by the time the finish signal comes, yet the card is
            // still sliding out and its text opacity is needed then.
            if (!card) card = scene->controlledCard();
            seen.push_back({true, type, scene->isMoving(), card ? card->textOpacity() : -1.0});
        });
        QObject::connect(panel, &AnimationControlledWindow::signalAnimationFinished, content_.get(), [&](int type) {
            seen.push_back({false, type, scene->isMoving(), card ? card->textOpacity() : -1.0});
        });
    };
    // Clearing first drops the records of the slide-in. The start must be recorded while the
    // signal is being emitted, as nothing here runs the event loop. A failed ASSERT leaves this
    // lambda, not the whole test.
    const auto collapse = [&](AnimationControlledWindow* panel) {
        seen.clear();
        card.clear();
        Q_EMIT panel->infoView()->collapseButton()->btnClicked();
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(seen.front().started);
        EXPECT_EQ(seen.front().type, client_ui::home::Collapse);
        ASSERT_NE(card, nullptr) << "the card stands in as the collapse starts";
        EXPECT_FALSE(seen.front().sliding) << "in place at once, under the panel";
        EXPECT_EQ(seen.front().textOpacity, 0.0) << "its text waits for the panel";
    };

    model_.applySession(controller("c1"));
    QPointer<AnimationControlledWindow> panel = content_->controlledWindow();
    ASSERT_NE(panel, nullptr);
    watch(panel);
    ASSERT_TRUE(kit_test::waitUntil([&] { return panel->isVisible() && !panel->isAnimating(); }));
    collapse(panel);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !panel->isVisible() && !panel->isAnimating(); }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back().type, client_ui::home::Collapse);
    // Read in the finish signal itself, before the fade has had time to complete; full opacity is
    // awaited afterwards.
    EXPECT_LT(seen.back().textOpacity, 1.0) << "the text fades in, not at once";
    EXPECT_TRUE(kit_test::waitUntil([&] { return card && card->textOpacity() == 1.0; }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return !scene->isMoving(); }));

    model_.clearSession();
    // The scene gives up the card at once, while the movement that takes it out is still running.
    EXPECT_EQ(scene->controlledCard(), nullptr);
    EXPECT_TRUE(scene->isMoving()) << "the card slides out";
    EXPECT_TRUE(kit_test::waitUntil([&] { return !scene->isMoving(); }));

    // The session ends while the panel is still collapsing.
    model_.applySession(controller("c2"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return panel->isVisible() && !panel->isAnimating(); }));
    collapse(panel);
    // Nothing is awaited between the collapse and this clear, so the session ends with the
    // animation under way. It then finishes as CollapseAndHide and not as the Collapse it began
    // as.
    model_.clearSession();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !panel->isVisible() && !panel->isAnimating(); }));
    ASSERT_FALSE(seen.back().started);
    EXPECT_EQ(seen.back().type, client_ui::home::CollapseAndHide);
    EXPECT_EQ(seen.back().textOpacity, 1.0) << "no fade for a card on its way out";
    EXPECT_TRUE(seen.back().sliding) << "the card slides out";
    EXPECT_EQ(scene->controlledCard(), nullptr);
}

// A change of the signed-in identity is told to the client's windows and
// to the remote-assistance page, and to no other page.
TEST_F(HomeContentTest, ASignInChangeReachesTheClientsWindowsAndOnlyTheAssistancePage) {
    RecordingNotifyCenter center;
    struct Page : client_ui::home::ContentBaseView {
        using ContentBaseView::ContentBaseView;
        void onLoginTypeChanged() override { ++told; }
        int told = 0;
    };
    // Both passes expect the same single event, so telling the windows does not depend on the
    // page; the counter separates the assistance page from the other.
    for (const int type : {int(client_ui::home::kRemoteAssistContent), 1}) {
        SCOPED_TRACE(type);
        // Cleared before the page is made, so an event sent by switching pages would show up in
        // the exact comparison too.
        center.heard.clear();
        QPointer<Page> page = new Page(type, content_->pageView());
        content_->setCurrentContentPage(page);
        content_->changeAppLoginType();
        EXPECT_EQ(center.heard, (std::vector<std::pair<int, QObject*>>{{9, content_.get()}}));
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(page->told, type == client_ui::home::kRemoteAssistContent ? 1 : 0);
    }
}

// A manual check's confirmation names the found version by its first three
// parts.
TEST_F(HomeContentTest, AManualUpdateConfirmationNamesThreePartsOfTheVersion) {
    content_->resize(920, 632);
    content_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content_.get()));
    client_core::homepage::upgrade::UpgradeVersionInfo info;
    info.version = "9.8.7.6";
    info.changeLogs = {"Sharper text"};
    content_->showManualUpdateConfirm(false, QStringLiteral("9.8.7.6"), info, content_.get());
    auto* prompt = content_->findChild<client_ui::upgrade::UpgradePromptWidget*>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->messageLabel()->text(), ui_text::kPleaseUpdateToTheNewVersion1.arg(QStringLiteral("9.8.7")));
    EXPECT_EQ(prompt->changeLog()->scene()->text(), QStringLiteral("Sharper text"));
    // Deleting it by hand also detaches it from its parent, so the content does not delete it a
    // second time.
    delete prompt;
}

// Only the device pages name a device in the route the title and the side
// panel follow.
TEST_F(HomeContentTest, TheRouteNamesTheDeviceOnlyOnTheDevicePages) {
    using client_core::navigation::HomeNavigationKind;
    const struct {
        HomeNavigationKind kind;
        const char* route;
    } cases[] = {
        {HomeNavigationKind::DeviceDetail, "dev-1"},   {HomeNavigationKind::CloudDeviceDetail, "dev-1"},
        {HomeNavigationKind::AllDevice, ""},           {HomeNavigationKind::CloudDeviceMarket, ""},
        {HomeNavigationKind::RemoteAssist, ""},        {HomeNavigationKind::FavoriteDevice, ""},
        {HomeNavigationKind::Settings, ""},
    };
    for (const auto& c : cases) {
        client_core::navigation::HomeNavigationRequest request;
        request.kind = c.kind;
        // Every request carries the device id, so an empty route comes from the kind of page and
        // not from missing data.
        request.deviceId = "dev-1";
        content_->setCurrentPageRoute(request);
        EXPECT_EQ(content_->currentPageRoute().toStdString(), c.route) << static_cast<int>(c.kind);
    }
}

// The lock a remote assistant puts on carries the assistant's platform and
// comes off through the application's unlock; without the application's
// lock window neither does anything.
TEST_F(HomeContentTest, TheRemoteAssistLockGoesThroughTheApplicationsLockWindow) {
    std::vector<std::string> calls;
    HomeWindowServices services;
    services.lockForRemoteAssist = [&](int platform) { calls.push_back("lock " + std::to_string(platform)); };
    services.unlockForRemoteAssist = [&] { calls.push_back("unlock"); };
    HomePageContent withLock;
    withLock.initializeLinuxRuntime(nullptr, nullptr, std::move(services), nullptr);
    withLock.applyRemoteAssistSafeLock(7);
    withLock.releaseRemoteAssistSafeLock();
    EXPECT_EQ(calls, (std::vector<std::string>{"lock 7", "unlock"}));

    // The fixture's services are empty functions, and calling an empty std::function throws, so
    // the content has to test them first. The count staying at 2 shows that nothing reached the
    // callbacks above.
    content_->applyRemoteAssistSafeLock(7);
    content_->releaseRemoteAssistSafeLock();
    EXPECT_EQ(calls.size(), 2u);
    // This test built another content, so the fixture's is named as the main-window delegate
    // again.
    client_ui::home::setMainWindowDelegate(content_.get());
}

// The help menu's lock goes to the application's lock; without one it
// does nothing.
TEST_F(HomeContentTest, TheHelpMenusLockGoesToTheApplicationsLock) {
    int locks = 0;
    HomeWindowServices services;
    services.lockClient = [&] { ++locks; };
    HomePageContent withLock;
    withLock.initializeLinuxRuntime(nullptr, nullptr, std::move(services), nullptr);
    ASSERT_NE(withLock.helpMenuView(), nullptr);
    // Invoked on the menu itself, so the link from the menu to the service is tested along with
    // the service.
    withLock.helpMenuView()->lockClient();
    EXPECT_EQ(locks, 1);

    ASSERT_NE(content_->helpMenuView(), nullptr);
    content_->helpMenuView()->lockClient();
    EXPECT_EQ(locks, 1);
    client_ui::home::setMainWindowDelegate(content_.get());
}

// A new page slides in only when it replaces one; the page it replaces
// goes, and a page set again stays.
TEST_F(HomeContentTest, ANewPageReplacesTheOldOneAndSlidesInOnlyOverAnother) {
    using client_ui::home::ContentBaseView;
    QSignalSpy changed(content_.get(), &HomePageContent::contentPageChanged);
    // Setting no page is allowed and counts as a change: with it the six calls in this test give
    // the six signals counted at the end, the repeated page included.
    content_->setCurrentContentPage(nullptr);
    QWidget* host = content_->pageView();
    QPointer<ContentBaseView> first = new ContentBaseView(1, host);
    content_->setCurrentContentPage(first);
    EXPECT_TRUE(first->isVisibleTo(host));
    EXPECT_EQ(first->pos(), QPoint(0, 0)) << "the first page shows in place";

    QPointer<ContentBaseView> second = new ContentBaseView(2, host);
    content_->setCurrentContentPage(second);
    // Read before the event loop runs, so this is the slide's starting point.
    EXPECT_EQ(second->pos(), QPoint(0, ContentBaseView::kSlideOffset)) << "a replacing page slides in";
    EXPECT_TRUE(kit_test::waitUntil([&] { return first.isNull(); })) << "the replaced page goes";
    EXPECT_TRUE(kit_test::waitUntil([&] { return second->pos() == QPoint(0, 0); }));

    content_->setCurrentContentPage(second);
    // Runs deletions that are already queued, so a page wrongly scheduled for deletion would be
    // gone before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(second.isNull()) << "set again, the page stays";
    EXPECT_TRUE(second->isVisibleTo(host));

    QPointer<QWidget> plain = new QWidget(host);
    content_->setCurrentContentPage(plain);
    EXPECT_TRUE(plain->isVisibleTo(host));
    EXPECT_TRUE(kit_test::waitUntil([&] { return second.isNull(); }));
    content_->setCurrentContentPage(new QWidget(host));
    EXPECT_TRUE(kit_test::waitUntil([&] { return plain.isNull(); })) << "a plain page goes as well";
    EXPECT_EQ(changed.count(), 6);
}

// Toasts show over the home window only while it is on screen, one at a
// time.
TEST_F(HomeContentTest, AToastShowsOnlyOverAVisibleWindowAndReplacesTheLastOne) {
    auto shownToasts = [&] {
        QStringList texts;
        // A replaced toast may still exist as a hidden child, so the visible ones are what counts.
        for (auto* toast : content_->findChildren<ui_kit::ToastWidget*>(QStringLiteral("HomeToast"))) {
            if (toast->isVisible()) texts << toast->textLabel()->text();
        }
        return texts;
    };
    content_->showToast(QStringLiteral("hidden"), static_cast<int>(ui_kit::ToastType::kWarning));
    EXPECT_TRUE(shownToasts().isEmpty());

    content_->resize(920, 632);
    content_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content_.get()));
    content_->showToast(QStringLiteral("first"), static_cast<int>(ui_kit::ToastType::kWarning));
    EXPECT_EQ(shownToasts(), QStringList{QStringLiteral("first")});
    // Centred 24 pixels below the window's top edge, gone after three seconds.
    const auto shownToast = [&]() -> ui_kit::ToastWidget* {
        for (auto* toast : content_->findChildren<ui_kit::ToastWidget*>(QStringLiteral("HomeToast"))) {
            if (toast->isVisible()) return toast;
        }
        return nullptr;
    };
    auto* toast = shownToast();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->toastType(), ui_kit::ToastType::kWarning);
    // Both halves are integer divisions: a toast 201 wide sits at 460 - 100 = 360.
    EXPECT_EQ(toast->pos(), QPoint(920 / 2 - toast->width() / 2, 24));
    ASSERT_NE(toast->hideTimer(), nullptr);
    EXPECT_EQ(toast->hideTimer()->interval(), 3000);
    // The last argument is in seconds: 7 gives a timer of 7000 ms.
    content_->showToastFor(QStringLiteral("longer"), static_cast<int>(ui_kit::ToastType::kCritical), 7);
    toast = shownToast();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->toastType(), ui_kit::ToastType::kCritical);
    EXPECT_EQ(toast->hideTimer()->interval(), 7000);
    content_->showToast(QStringLiteral("second"), static_cast<int>(ui_kit::ToastType::kWarning));
    EXPECT_EQ(shownToasts(), QStringList{QStringLiteral("second")});
    content_->closeToast();
    EXPECT_TRUE(shownToasts().isEmpty());

    content_->showMinimized();
    // Qt still calls a minimised window visible, so the content needs a separate test for this
    // state.
    ASSERT_TRUE(kit_test::waitUntil([&] { return content_->isMinimized(); }));
    content_->showToast(QStringLiteral("minimised"), static_cast<int>(ui_kit::ToastType::kWarning));
    EXPECT_TRUE(shownToasts().isEmpty());
}

// Without the signalling server no session can start: a warning says so.
TEST_F(HomeContentTest, AnUnreachableSignallingServerIsToldAsAWarning) {
    content_->resize(920, 632);
    content_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content_.get()));
    content_->showSignalServerUnavailable();
    ui_kit::ToastWidget* shown = nullptr;
    for (auto* toast : content_->findChildren<ui_kit::ToastWidget*>(QStringLiteral("HomeToast"))) {
        if (toast->isVisible()) shown = toast;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->textLabel()->text(), QString(ui_text::kNetworkExceptionRemoteControlCannotBeInitiated));
    EXPECT_EQ(shown->toastType(), ui_kit::ToastType::kWarning);
}

// A window is centred on the home window; the customer-service page is
// the official site's page of its own.
TEST_F(HomeContentTest, AWindowShowsCentredOnTheHomeWindow) {
    content_->resize(920, 632);
    content_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content_.get()));
    QWidget box;
    box.resize(300, 100);
    content_->showCentered(&box);
    EXPECT_TRUE(box.isVisible());
    const QPoint origin = content_->mapToGlobal(QPoint(0, 0));
    // Half the free space on each axis: (920 - 300) / 2 = 310 and (632 - 100) / 2 = 266.
    EXPECT_EQ(box.pos(), origin + QPoint(310, 266));
    content_->showCentered(nullptr);

    const QUrl service = content_->customerServiceUrl();
    EXPECT_EQ(service.path(), QStringLiteral("/d/g/zoremote/c/customer_service"));
    EXPECT_FALSE(service.hasQuery());
    EXPECT_FALSE(service.host().isEmpty());
}

// An assistance request still waiting when the user signs out is refused;
// one already answered, and a replaced one answered late, change nothing.
TEST_F(HomeContentTest, SigningOutRefusesTheAssistanceRequestStillWaiting) {
    client_ui::notify_center::MainlineNotifyCenterPolicy policy(nullptr, nullptr);
    auto* boxes = client_ui::notify_center::NotifyBoxManager::instance();
    boxes->setPolicy(&policy);
    const struct {
        const char* name;
        const char* answered;  // nullptr: no answer before the sign-out
        bool refused;
    } cases[] = {
        {"no answer", nullptr, true},
        {"a replaced request answered late", "ctl-6", true},
        {"answered", "ctl-7", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        content_->onRemoteAssistRequestReceived("ctl-7", L"Ann");
        QPointer<client_ui::notify_center::RemoteAssistRequestBox> box;
        ASSERT_TRUE(kit_test::waitUntil([&] { return (box = assistRequestBox()) && box->isVisible(); }));
        // The answer goes to the content and not through the box, so it leaves isAnswered() false.
        // A true value after the sign-out therefore means that the sign-out refused the request.
        // In the second row the id is not the waiting one, so the answer changes nothing.
        if (c.answered) content_->answerRemoteAssistRequest(QString::fromLatin1(c.answered), true);
        content_->logout(false);
        ASSERT_FALSE(box.isNull());
        EXPECT_EQ(box->isAnswered(), c.refused);
        boxes->closeAll();
        // Waits until this row's box is out of the way, or the next row could find it in place of
        // its own.
        ASSERT_TRUE(kit_test::waitUntil([&] { return box.isNull() || !box->isVisible(); }));
    }
    boxes->setPolicy(nullptr);
}

}  // namespace
