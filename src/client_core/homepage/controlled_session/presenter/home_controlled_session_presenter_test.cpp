/*
 * Checks the exact order of view calls that session changes produce, with a real session model and
 * a real client lock behind the presenter. Tests apply sessions straight to the model, whose
 * synchronous signal runs the presenter, and then take the calls a recording view has noted as
 * short texts. The lock is inspected separately, because it must follow remote assistance even
 * when no view is attached. Log output is captured where a lock request leaves no trace in the
 * view.
 */
#include "client_core/homepage/controlled_session/presenter/home_controlled_session_presenter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::controlled_session {
namespace {

using Calls = std::vector<std::string>;

// Records every view call as a short text.
class RecordingView : public IHomeControlledSessionView {
public:
    Calls calls;
    // Empties the record while returning it, so each check sees only the calls made since the
    // previous take.
    Calls take() {
        Calls out;
        out.swap(calls);
        return out;
    }
    void showRemoteControl(const ControlledSessionInfo& s) override { calls.push_back("show " + s.deviceId); }
    void updateRemoteControl(const ControlledSessionInfo& s) override { calls.push_back("update " + s.deviceId); }
    void hideRemoteControl() override { calls.push_back("hide"); }
    void setSecondScreenActive(bool active, const ControlledSessionInfo& s) override {
        calls.push_back("second " + std::to_string(active) + " " + s.deviceId);
    }
    void setControlledApplicationState(bool connected, const ControlledSessionInfo& s) override {
        calls.push_back("app " + std::to_string(connected) + " " + s.deviceId);
    }
    void showRemoteAssistNotification(bool connected, const ControlledSessionInfo& s) override {
        calls.push_back("assist " + std::to_string(connected) + " " + s.deviceId);
    }
    void showRemoteAssistDisconnectLoginReminder() override { calls.push_back("reminder"); }
    void applyRemoteAssistSafeLock(int platform) override { calls.push_back("lock " + std::to_string(platform)); }
    void releaseRemoteAssistSafeLock() override { calls.push_back("unlock"); }
    void checkLockAfterDisconnect(const ControlledSessionInfo& s) override { calls.push_back("check " + s.deviceId); }
};

// The helpers differ in what the presenter branches on: join type 1, join type 2, and the
// second-screen mode. The assisting controller has platform 4, which comes back in the text "lock
// 4".
ControlledSessionInfo control(const std::string& id) { return {id, "Desk", 1, "", 1, 0}; }
ControlledSessionInfo assist(const std::string& id) { return {id, "Helper", 4, "", 2, 0}; }
ControlledSessionInfo secondScreen(const std::string& id) { return {id, "Pad", 2, "second_screen", 1, 0}; }

// The presenter over a real model and the real client lock of a signed-in
// user whose client lock is on.
class HomeControlledSessionPresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The data directory must point into the temporary one before the core is built, because
        // the core brings up the config store.
        dataHome_.emplace("XDG_DATA_HOME", (dir_ / "data").string());
        // The core is created on the test GUI thread, and TearDown destroys it there too.
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        core_->configStore()->setUserIdProvider([] { return std::string("u1"); });
        lock_ = std::make_shared<safe_lock::SafeLockModel>();
        // The lock is given the same user as the config store, and the client lock preference is
        // switched on for that user. This is the setup under which the tests expect lock requests
        // to be granted.
        lock_->onLoginIdentityChanged("u1", true);
        core_->configStore()->userPreferences().setClientLock(true);
        presenter_.setSafeLockModel(lock_);
        presenter_.attachView(&view_);
        // The model is still without a session here, so nothing is replayed and each test starts
        // with an empty record.
        presenter_.setModel(&model_);
    }
    void TearDown() override {
        presenter_.detachModel();
        // Drops the presenter's share of the lock first, so the reset on the GUI thread releases
        // the fixture's last reference. The lock goes before the core, and the environment is
        // restored once both are gone.
        presenter_.setSafeLockModel(nullptr);
        gui_.run([&] {
            lock_.reset();
            core_.reset();
            return 0;
        });
        dataHome_.reset();
    }

    // Declared first and so destroyed last, after the members that may still use the directory.
    orvo_test::TempDir dir_;
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::shared_ptr<safe_lock::SafeLockModel> lock_;
    HomeControlledSessionModel model_;
    RecordingView view_;
    HomeControlledSessionPresenter presenter_;
};

TEST_F(HomeControlledSessionPresenterTest, UsualChanges) {
    struct Step {
        std::optional<ControlledSessionInfo> next;
        Calls calls;
    };
    // Differs from the first step only in its controlled time, so it must give a single update and
    // no new "show".
    ControlledSessionInfo later = control("pc");
    later.controlledTime = 60;
    const std::vector<Step> steps = {
        {control("pc"), {"show pc", "app 1 pc"}},
        {later, {"update pc"}},
        {std::nullopt, {"hide", "check pc", "app 0 pc"}},
        {assist("ra"), {"show ra", "app 1 ra", "assist 1 ra", "lock 4"}},
        {std::nullopt, {"hide", "assist 0 ra", "reminder", "unlock", "app 0 ra"}},
        {secondScreen("pad"), {"app 1 pad", "second 1 pad"}},
        {control("pc"), {"second 0 pad", "show pc", "app 1 pc"}},
        {secondScreen("pad"), {"hide", "app 1 pad", "second 1 pad"}},
        {std::nullopt, {"second 0 pad", "app 0 pad"}},
    };
    // Each step starts from the session the previous one left. Going from "pad" to "pc", for
    // example, must first switch the second screen off and then show the new controller.
    for (size_t i = 0; i < steps.size(); ++i) {
        model_.applySession(steps[i].next);
        EXPECT_EQ(view_.take(), steps[i].calls) << "step " << i;
    }
    // The assistance in the fourth step locked the client and its end in the fifth unlocked it, so
    // nothing may be left locked.
    EXPECT_FALSE(lock_->isLockActive());
}

TEST_F(HomeControlledSessionPresenterTest, RemoteAssistanceControllersSwitchingAndLeaving) {
    model_.applySession(assist("ra"));
    view_.take();
    orvo_test::StderrCapture capture;
    // The lock is already held for "ra". The presenter asks again, which only the log shows, but
    // the request is not granted a second time and "lock 4" is missing.
    model_.applySession(assist("rb"));
    EXPECT_EQ(view_.take(), (Calls{"show rb", "app 1 rb", "assist 1 rb"})) << "no lock window twice, no old notice";
    const std::string log = capture.finish();
    EXPECT_NE(log.find("remote_assist_safe_lock transition=switched result=requested platform=4"), std::string::npos);
    EXPECT_EQ(log.find("transition=ended"), std::string::npos);

    // Assistance turns into plain control. The lock is released before the new controller is
    // shown, and no "hide" comes because a remote controller remains.
    model_.applySession(control("pc"));
    EXPECT_EQ(view_.take(), (Calls{"assist 0 rb", "unlock", "show pc", "app 1 pc"})) << "no login reminder";
    EXPECT_FALSE(lock_->isLockActive());

    // The same assisting controller with an empty id counts as a switch.
    ControlledSessionInfo anonymous = assist("");
    model_.applySession(anonymous);
    view_.take();
    anonymous.controlledTime = 9;
    orvo_test::StderrCapture again;
    // Only the time changed, from 0 to 9. With a device id that would be a mere update, but the
    // empty id sends it down the full path, where the unequal sessions count as a switch.
    model_.applySession(anonymous);
    EXPECT_NE(again.finish().find("transition=switched"), std::string::npos);
}

TEST_F(HomeControlledSessionPresenterTest, LocalDisconnectsSkipTheDesktopLockButNotTheUnlock) {
    EXPECT_FALSE(presenter_.requestLocalDisconnect()) << "nothing to drop";
    model_.applySession(control("pc"));
    view_.take();
    // Compared with the same session ended by a report, "check pc" is missing: a disconnect made
    // here must not trigger the automatic desktop lock.
    EXPECT_TRUE(presenter_.requestLocalDisconnect());
    EXPECT_EQ(view_.take(), (Calls{"hide", "app 0 pc"}));

    model_.applySession(assist("ra"));
    view_.take();
    EXPECT_TRUE(lock_->isLockActive());
    // The local flag affects the desktop lock check only, so the assistance lock is still released
    // and the login reminder still appears.
    EXPECT_TRUE(presenter_.requestLocalDisconnect());
    EXPECT_EQ(view_.take(), (Calls{"hide", "assist 0 ra", "reminder", "unlock", "app 0 ra"}));
    EXPECT_FALSE(lock_->isLockActive());

    // A machine serving as a second screen is connected too: it can be dropped.
    model_.applySession(secondScreen("pad"));
    view_.take();
    EXPECT_TRUE(presenter_.requestLocalDisconnect());
    EXPECT_EQ(view_.take(), (Calls{"second 0 pad", "app 0 pad"}));
    EXPECT_FALSE(model_.session());
}

// Separates the lock from the view: first a lock without a view, then a view without a lock model.
TEST_F(HomeControlledSessionPresenterTest, WithoutAViewTheLockIsStillRequested) {
    presenter_.detachView();
    model_.applySession(assist("ra"));
    EXPECT_TRUE(view_.calls.empty());
    EXPECT_TRUE(lock_->isLockActive());

    // A presenter that attaches later gets the session replayed by setModel.
    HomeControlledSessionPresenter late;
    RecordingView lateView;
    late.attachView(&lateView);
    late.setModel(&model_);
    // The replay shows the controller and nothing more. The "app", "assist" and "lock" calls
    // belong to the moment of the change.
    EXPECT_EQ(lateView.take(), Calls{"show ra"});
    late.detachModel();

    // From here on the presenter can't reach the lock, while the fixture still holds it and can
    // inspect its state. Attaching the view again replays nothing.
    presenter_.setSafeLockModel(nullptr);
    presenter_.attachView(&view_);
    orvo_test::StderrCapture capture;
    model_.applySession(std::nullopt);
    EXPECT_NE(capture.finish().find("remote_assist_safe_lock action=unlock result=skipped reason=model_unavailable"),
              std::string::npos);
    EXPECT_TRUE(lock_->isLockActive()) << "nobody released it";
    EXPECT_EQ(view_.take(), (Calls{"hide", "assist 0 ra", "reminder", "app 0 ra"})) << "no unlock was granted";

    orvo_test::StderrCapture again;
    model_.applySession(assist("rb"));
    EXPECT_NE(again.finish().find("remote_assist_safe_lock action=lock result=skipped reason=model_unavailable"),
              std::string::npos);
    // The client is still locked from "ra", yet no "lock 4" appears: the view follows the answer
    // to this request, not the lock's current state.
    EXPECT_EQ(view_.take(), (Calls{"show rb", "app 1 rb", "assist 1 rb"})) << "no lock was granted";
}

}  // namespace
}  // namespace client_core::controlled_session
