/*
 * Drives the upgrade presenter and the idle upgrade model with fakes at their edges and checks the
 * phases they reach and the calls they make. In the presenter tests an offer is put on the local
 * backend, the presenter runs on a GUI thread, and its fake host answers from plain fields while
 * it appends each recorded action to one ordered list. Tests then compare that list whole, so a
 * call too many, a missing one or a changed order fails them. Presenter steps and changes of the
 * fake's state that must not be split by posted work go into one GUI task; results of posted work
 * are waited for. The idle model tests mostly call the check directly and hold back the
 * preflight's answer to change the state in between, while three of them use the real timer.
 */
#include "client_core/upgrade/presenter/upgrade_presenter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::upgrade {
namespace {

using client_core::testing::waitFor;

// Gives a package that isValidPackage accepts as long as the version has three or four parts: a
// URL, 32 hexadecimal digits and an untouched `code`, which counts as a successful check. Tests
// spoil one field at a time from here. The host is under .invalid, a reserved name that does not
// resolve, so the URL leads nowhere.
UpgradeCheckInfo package(const std::string& version, const std::string& updateType = "UpdateRemind") {
    UpgradeCheckInfo info;
    info.url = "https://cdn.invalid/" + version + ".deb";
    info.md5 = "00112233445566778899aabbccddeeff";
    info.version = version;
    info.updateType = updateType;
    return info;
}

TEST(UpgradeRulesTest, PackagesVersionsPromptsAndTriggers) {
    UpgradeCheckInfo info = package("2.0.0");
    EXPECT_TRUE(isValidPackage(info));
    // Blanks, a line end and capital letters around or in the digest must not make a package
    // unusable, so the value is trimmed before its 32 digits are counted and the case of the
    // letters does not matter.
    info.md5 = " 00112233445566778899AABBCCDDEEFF\r\n";
    EXPECT_TRUE(isValidPackage(info));
    // One case for each way to fail: four digits are too few, the second string has the right
    // length of 32 but starts with a letter that is not hexadecimal, and the third is empty.
    for (const char* md5 : {"0011", "g0112233445566778899aabbccddeeff", ""}) {
        info.md5 = md5;
        EXPECT_FALSE(isValidPackage(info)) << md5;
    }
    EXPECT_FALSE(isValidPackage(package("2.0")));
    // Starts from a fresh package, because `info` still carries the last bad digest and would be
    // refused for that reason alone.
    UpgradeCheckInfo failed = package("2.0.0");
    failed.code = -1;
    EXPECT_FALSE(isValidPackage(failed));
    UpgradeCheckInfo noUrl = package("2.0.0");
    noUrl.url.clear();
    EXPECT_FALSE(isValidPackage(noUrl));

    EXPECT_TRUE(isForcedUpdate(package("2.0.0", "UpdateForce")));
    EXPECT_FALSE(isForcedUpdate(package("2.0.0", "UpdateDaily")));
    // The update type alone does not force anything. The check must also have succeeded and
    // brought a URL, otherwise the user would be held at a prompt with nothing behind it. The
    // digest is not part of this rule, which is why a forced offer with a broken digest still
    // leads to a prompt in the tests below.
    UpgradeCheckInfo forced = package("2.0.0", "UpdateForce");
    forced.code = -1;
    EXPECT_FALSE(isForcedUpdate(forced)) << "a failed check";
    forced.code = 0;
    forced.url.clear();
    EXPECT_FALSE(isForcedUpdate(forced)) << "nothing to install";

    EXPECT_EQ(newerVersion("2.0.0", true, "2.1.0", true), "2.1.0");
    EXPECT_EQ(newerVersion("2.1.0", true, "2.0.0", true), "2.1.0");
    // With the second argument false the current version has no weight, so even the older 2.0.0
    // replaces 2.1.0. A current value that is no version, such as "x", is treated alike.
    EXPECT_EQ(newerVersion("2.1.0", false, "2.0.0", true), "2.0.0");
    EXPECT_EQ(newerVersion("x", true, "2.0.0", true), "2.0.0");
    EXPECT_EQ(newerVersion("2.0.0", true, "bad", true), "2.0.0");
    // 4294967295 is the largest unsigned 32-bit number. Read into a signed 32-bit part it would
    // overflow or turn negative and lose to 2, so this pins the range of a version part.
    EXPECT_EQ(newerVersion("2.0.0", true, "4294967295.0.0", true), "4294967295.0.0");
    EXPECT_EQ(newerVersion("2.0.0", true, "2.1.0", false), "2.0.0") << "the other one does not count";
    EXPECT_EQ(newerVersion("2.0.0", true, "2.0.0", true), "2.0.0");
    // 2.00.0 equals 2.0.0 part by part but differs as text, so the returned string shows which of
    // the two was kept. The line before could not tell, as both sides are the same text there.
    EXPECT_EQ(newerVersion("2.0.0", true, "2.00.0", true), "2.0.0") << "an equal version keeps the current one";

    // Empty parts are skipped before the first three are joined: "3.1..4.5" has the parts 3, 1, 4
    // and 5 and shows as 3.1.4. Fewer than three parts are shown as they are.
    EXPECT_EQ(makeStartupPromptViewData("3.1..4.5", {}).displayVersion, "3.1.4");
    EXPECT_EQ(makeStartupPromptViewData("3.1", {}).displayVersion, "3.1");
    const UpgradePromptViewData prompt = makeStartupPromptViewData("1.2.3.4", {"a"});
    EXPECT_EQ(std::make_tuple(prompt.entry, prompt.clickSource, prompt.version, prompt.displayVersion, prompt.changeLogs),
              std::make_tuple(0, std::string("click_upgrade_app_start_page"), std::string("1.2.3.4"), std::string("1.2.3"),
                              std::vector<std::string>{"a"}));

    // Only a JSON object with a whole number in the signed 32-bit range under `updateType` is
    // taken; strings, null, arrays, 2.0 and other keys fall back to 1. The pairs around the limits
    // catch silent wrapping: 2147483647 is kept while 2147483648 must give 1 and not the smallest
    // negative number, and 4294967296 must not be cut down to 0. A negative number in range, like
    // -3, passes through unchanged.
    const std::pair<const char*, int32_t> triggers[] = {
        {"", 1},       {R"({"updateType":2})", 2},          {R"({"updateType":"2"})", 1}, {"not json", 1},
        {R"([2])", 1}, {R"({"updateType":4294967296})", 1}, {R"({"updateType":-3})", -3},
        {R"({"updateType":2147483647})", 2147483647}, {R"({"updateType":2147483648})", 1},
        {R"({"updateType":-2147483648})", std::numeric_limits<int32_t>::min()}, {R"({"updateType":-2147483649})", 1},
        {R"({"updateType":2.0})", 1}, {R"({"type":2})", 1}, {R"({"updateType":null})", 1},
    };
    for (const auto& [extra, type] : triggers) EXPECT_EQ(releaseTriggerUpdateType(extra), type) << extra;
}

// Answers the presenter from tables and records what it was asked to do.
struct FakeFlowHost : IUpgradeFlowHost {
    // Stands for the packages already downloaded and verified, keyed by version. Adding an entry
    // before reporting a successful preparation makes the package findable at the moment the
    // presenter looks for it.
    std::map<std::string, UpgradeCheckInfo> prepared;
    bool running = false;
    int32_t preparationResult = 1;
    bool installAccepted = true;
    bool automaticAllowed = true;
    bool confirmAnswer = false;
    bool controlled = false;
    // Recorded in the order the presenter acts. Queries such as findPreparedPackage or
    // isExecutionRunning leave no entry, so an expected list holds only what the presenter did and
    // not how often it looked.
    std::vector<std::string> calls;
    // The entry in `calls` holds just the version and the click source; the whole package is kept
    // here so that a test can compare the remaining fields.
    UpgradeCheckInfo lastPrepared;

    std::optional<UpgradeCheckInfo> findPreparedPackage(const std::string& version) override {
        const auto found = prepared.find(version);
        return found == prepared.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<UpgradeCheckInfo> findNewestPreparedPackage() override {
        std::optional<UpgradeCheckInfo> newest;
        // The map is sorted as text, not by version, so the last entry need not be the newest.
        // With "10.0.0" and "2.0.0" the first one seen is 10.0.0; for 2.0.0 newerVersion then
        // gives 10.0.0, which is not the entry at hand, and 10.0.0 stays. The test for an empty
        // `newest` must come first, as the second half reads through it.
        for (const auto& [version, info] : prepared) {
            if (!newest || newerVersion(newest->version, true, version, true) == version) newest = info;
        }
        return newest;
    }
    bool isExecutionRunning() override { return running; }
    int32_t startPreparation(const UpgradeCheckInfo& c, const UpgradeExecutionRequest& r, bool takeOver) override {
        // An empty click source still leaves the blank in front of it, so a background preparation
        // reads "prepare 2.0.0 " with a blank at its end. Expected strings need that blank.
        calls.push_back("prepare " + c.version + " " + r.clickSource + (takeOver ? " takeover" : ""));
        lastPrepared = c;
        return preparationResult;
    }
    bool startInstallation(const UpgradeCheckInfo& c, const UpgradeExecutionRequest& r) override {
        calls.push_back("install " + c.version + " " + r.clickSource);
        return installAccepted;
    }
    bool isAutomaticInstallAllowed(const std::string&) override { return automaticAllowed; }
    bool remoteReady = true;
    bool isRemoteInstallReady() override { return remoteReady; }
    bool endsStartupOnHandover() override { return true; }
    // No delay, so the tests do not wait, yet the notice is still posted and not made on the spot.
    // Tests therefore wait for "ready" entries, and an intent in the same GUI task can overtake
    // one.
    int32_t readyNoticeDelayMs() override { return 0; }
    void announceReadyVersion(const std::string& version) override {
        // An announcement with an empty version is not recorded, so it does not show up in the
        // lists that the tests compare as a whole.
        if (!version.empty()) calls.push_back("ready " + version);
    }
    bool confirmInstall(const std::string& version) override {
        calls.push_back("confirm " + version);
        return confirmAnswer;
    }
    void showStartupUpgradePrompt(const UpgradePromptViewData& data) override {
        calls.push_back("prompt " + data.displayVersion);
    }
    void finishStartup(bool proceed) override { calls.push_back(proceed ? "startup done" : "startup stopped"); }
    void showUpgradeFailure(bool atStartup) override { calls.push_back(atStartup ? "failure startup" : "failure"); }
    // 4000 seconds without input are above both limits the idle rules know, 900 and 1800, so the
    // hour at which the test runs does not matter. Of the conditions only `controlled` can be
    // changed by a test.
    IdleConditions idleConditions() override { return {true, 4000, controlled, false}; }
    int64_t inputIdleSeconds() override { return 4000; }
    // Answers within the call, so a check of the idle model has decided by the time it returns.
    // Late answers are tested with the other fake host, which can hold them back.
    void runPreflight(const std::string&, std::function<void(bool)> done) override { done(true); }
    void cancelPreflight() override {}
};

// The presenter on the GUI thread of a client core; its checks go to the
// local backend.
class UpgradePresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves SetUp before the core exists, and googletest still calls TearDown
        // afterwards. The same holds when one of the assertions below fails, which is why TearDown
        // looks at `core_` first.
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        // Must be set before the core is created, so that whatever is kept under the XDG data
        // directory goes to the temporary directory and not to the home of the user who runs the
        // tests.
        dataHome_.emplace("XDG_DATA_HOME", dir_.path().string());
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        // The order counts: the backend settings are applied and the business API is started
        // before a model exists that could send a check, so the queries reach the local backend.
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "1.0.0.0", "", dir_ / "cache");
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        gui_.run([&] {
            // The presenter keeps plain pointers to the model and the host, so the model is made
            // first. The host is a member of the fixture and already exists.
            model_ = std::make_unique<UpgradeCheckModel>("1.0.0.0", true);
            presenter_ = std::make_unique<UpgradePresenter>(model_.get(), &host_);
            return 0;
        });
    }
    void TearDown() override {
        if (core_) {
            gui_.run([&] {
                // Reverse order of creation and on the GUI thread: the presenter goes first
                // because it points to the model and the host, and the core goes last because
                // delayed work is posted through it. The business API is stopped only after that,
                // when nothing is left to use it.
                presenter_.reset();
                model_.reset();
                core_.reset();
                return 0;
            });
        }
        shared::business_api::stop();
        dataHome_.reset();
    }
    // Sets the answer for the checks that follow: a successful one (code 0) with a fixed URL.
    // Passing a string that is no digest gives a check that succeeds and still brings an unusable
    // package, which is a different path from a failed check.
    void offer(const std::string& version, const std::string& md5, const std::string& updateType) {
        backend_.setRoutes(R"({"/api/v1/release/fetch/update":{"code":0,"data":{"version_name":")" + version +
                           R"(","url":"https://cdn.invalid/p.deb","md5":")" + md5 +
                           R"(","version_code":7,"update_type":")" + updateType + R"(","change_logs":["x"]}}})");
    }
    // Waits until the host has recorded `count` calls.
    std::vector<std::string> callsAfter(size_t count) {
        // The count is read on the GUI thread, where the host is called. A timeout fails the test
        // but does not end it, so the returned copy can then be shorter than `count`. More entries
        // than `count` may already be there, and comparing the whole list catches them.
        EXPECT_TRUE(waitFor([&] { return gui_.run([&] { return host_.calls.size(); }) >= count; }));
        return gui_.run([&] { return host_.calls; });
    }
    template <typename F>
    auto onGui(F&& f) {
        return gui_.run([&] { return f(); });
    }

    orvo_test::BusinessBackend backend_;
    orvo_test::TempDir dir_;
    // Optional so that TearDown can choose the moment: the old value comes back only after the
    // core and the business API are gone.
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::unique_ptr<UpgradeCheckModel> model_;
    FakeFlowHost host_;
    std::unique_ptr<UpgradePresenter> presenter_;
};

TEST_F(UpgradePresenterTest, StartupChecksPreparesAndOffersTheNewVersion) {
    onGui([&] {
        presenter_->start(false, true);
        return 0;
    });
    EXPECT_EQ(host_.calls, std::vector<std::string>{"startup done"});  // after an upgrade: no check

    host_.calls.clear();
    offer("2.0.0", "00112233445566778899aabbccddeeff", "UpdateRemind");
    onGui([&] {
        presenter_->start(false, false);
        return 0;
    });
    EXPECT_TRUE(host_.calls.empty()) << "start-up waits for the check";
    // The start-up is released before the preparation begins, so the user does not wait for the
    // download. The empty click source shows that the preparation comes from a check and not from
    // a request.
    EXPECT_EQ(callsAfter(2), (std::vector<std::string>{"startup done", "prepare 2.0.0 "}));
    onGui([&] {
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Preparing);
        presenter_->checkUpdate(kCheckPeriodic);  // busy: ignored
        // The package has to be findable before success is reported; the presenter can then go to
        // Ready and announce the version.
        host_.prepared["2.0.0"] = package("2.0.0");
        presenter_->onPreparationFinished(true);
        return 0;
    });
    EXPECT_EQ(callsAfter(3).back(), "ready 2.0.0");
    EXPECT_EQ(onGui([&] { return presenter_->phase(); }), UpgradePhase::Ready);
}

TEST_F(UpgradePresenterTest, ForcedUpdateAtAManualStartAsksFirst) {
    offer("3.1.4.5", "not-a-digest", "UpdateForce");
    onGui([&] {
        presenter_->start(false, false);
        return 0;
    });
    EXPECT_EQ(callsAfter(1), std::vector<std::string>{"prompt 3.1.4"});
    // Showing the prompt does not complete the start-up. It stays open until the user answers, and
    // a refusal ends it with "startup stopped", so a forced update cannot be passed by declining.
    EXPECT_FALSE(onGui([&] { return presenter_->isStartupCompleted(); }));
    onGui([&] {
        presenter_->onStartupPromptAnswered(false);
        return 0;
    });
    EXPECT_EQ(host_.calls.back(), "startup stopped");
}

// An install asked for elsewhere (the progress window's retry) waits while
// the forced offer is on screen, even with its package at hand.
TEST_F(UpgradePresenterTest, AnInstallRequestWaitsForTheForcedOffersAnswer) {
    offer("3.1.4.5", "00112233445566778899aabbccddeeff", "UpdateForce");
    onGui([&] {
        presenter_->start(false, false);
        return 0;
    });
    EXPECT_EQ(callsAfter(1), std::vector<std::string>{"prompt 3.1.4"});
    onGui([&] {
        // With the package at hand and an immediate request there is no other reason left to wait,
        // so only the ForcedPrompt phase can be what holds the installation back. The list staying
        // at the single prompt entry shows that the request did not even ask for confirmation.
        host_.prepared["3.1.4.5"] = package("3.1.4.5", "UpdateForce");
        presenter_->requestInstall(true, {});
        EXPECT_EQ(presenter_->phase(), UpgradePhase::ForcedPrompt);
        return 0;
    });
    EXPECT_EQ(onGui([&] { return host_.calls; }), std::vector<std::string>{"prompt 3.1.4"});
}

// Accepting a forced offer whose package is unusable (its digest is not
// one) prepares nothing and tells the user at start-up.
TEST_F(UpgradePresenterTest, AcceptingAForcedOfferWithABrokenPackageShowsTheStartupFailure) {
    offer("3.1.4.5", "not-a-digest", "UpdateForce");
    onGui([&] {
        presenter_->start(false, false);
        return 0;
    });
    EXPECT_EQ(callsAfter(1), std::vector<std::string>{"prompt 3.1.4"});
    onGui([&] {
        presenter_->onStartupPromptAnswered(true);
        return 0;
    });
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"prompt 3.1.4", "failure startup"}));
    // Nothing is left pending after the failure: the phase is Idle and not Preparing, and the list
    // has no "prepare" entry, so the unusable package never reached the host.
    EXPECT_EQ(onGui([&] { return presenter_->phase(); }), UpgradePhase::Idle);
}

// A check asked while the upgrade program runs is held, then sent again
// once the program has ended; the offer it brings is prepared.
TEST_F(UpgradePresenterTest, ACheckWhileTheUpgradeProgramRunsIsRetriedAfterIt) {
    onGui([&] {
        // The second argument marks a start after an upgrade. It completes the start-up without a
        // check, which leaves a quiet presenter and an unchanged backend log for the part under
        // test.
        presenter_->start(false, true);
        return 0;
    });
    offer("2.0.0", "00112233445566778899aabbccddeeff", "UpdateRemind");
    host_.calls.clear();
    const size_t queriesBefore = backend_.requestLog().size();
    onGui([&] {
        // The flag is raised and lowered within one GUI task. The check sees a running program and
        // is held, while the posted retry can only run later, when the program counts as ended.
        host_.running = true;
        presenter_->checkUpdate(kCheckPeriodic);
        // The phase is Querying although no request has been sent yet: a held check occupies the
        // presenter just like one under way.
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Querying);
        host_.running = false;
        return 0;
    });
    EXPECT_EQ(backend_.requestLog().size(), queriesBefore) << "nothing is asked while the program runs";
    EXPECT_EQ(callsAfter(1), std::vector<std::string>{"prepare 2.0.0 "});
    EXPECT_EQ(onGui([&] { return presenter_->phase(); }), UpgradePhase::Preparing);
}

// A periodic check prepares its offer in the background; a user's intent
// for that version takes the preparation over, and a release trigger that
// came meanwhile runs once the background preparation is done.
TEST_F(UpgradePresenterTest, ABackgroundPreparationIsTakenOverOrFollowedByAWaitingTrigger) {
    onGui([&] {
        presenter_->start(false, true);
        return 0;
    });
    offer("2.0.0", "00112233445566778899aabbccddeeff", "UpdateRemind");
    // Used twice, so it clears the recorded calls first. Waiting for the "prepare" entry makes
    // sure that the check's answer has arrived and the phase is Preparing before the test goes on.
    auto preparesInBackground = [&] {
        host_.calls.clear();
        onGui([&] {
            presenter_->checkUpdate(kCheckPeriodic);
            return 0;
        });
        EXPECT_EQ(callsAfter(1), std::vector<std::string>{"prepare 2.0.0 "});
    };
    preparesInBackground();
    onGui([&] {
        // Same version as the running preparation, so the host is asked again with the takeover
        // flag and the new click source, and the phase does not leave Preparing.
        presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Manual, false, "x"});
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Preparing);
        return 0;
    });
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"prepare 2.0.0 ", "prepare 2.0.0 x takeover"}));
    onGui([&] {
        // Ends the first half: the failure frees the presenter, so that the helper's next periodic
        // check is carried out and not ignored as busy.
        presenter_->onPreparationFinished(false);
        return 0;
    });

    preparesInBackground();
    onGui([&] {
        presenter_->onReleaseTrigger(R"({"updateType":2})");
        EXPECT_EQ(presenter_->request().clickSource, "") << "held while preparing";
        host_.prepared["2.0.0"] = package("2.0.0");
        // The held trigger is started within this call. That is why the phase checked below is
        // already Querying and not Ready, and why the request now carries the trigger's click
        // source.
        presenter_->onPreparationFinished(true);
        EXPECT_EQ(presenter_->request().clickSource, "acquire_update") << "the held trigger runs now";
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Querying);
        return 0;
    });
}

// The intent's log line tells whether it took over a running preparation:
// an intent for a version already prepared and offered did not.
TEST_F(UpgradePresenterTest, TheIntentsLogTellsWhetherItTookOverThePreparation) {
    onGui([&] {
        presenter_->start(false, true);
        return 0;
    });
    offer("2.0.0", "00112233445566778899aabbccddeeff", "UpdateRemind");
    orvo_test::StderrCapture log;
    const auto intentLines = [&log] {
        std::vector<std::string> lines;
        // Only accepted intents are collected, in the order they were made, so the two lines can
        // be told apart by their position.
        for (const std::string& line : log.lines()) {
            if (line.find("upgrade_install_intent result=accepted") != std::string::npos) lines.push_back(line);
        }
        return lines;
    };
    const auto prepareInBackground = [&] {
        host_.calls.clear();
        onGui([&] {
            presenter_->checkUpdate(kCheckPeriodic);
            return 0;
        });
        EXPECT_EQ(callsAfter(1), std::vector<std::string>{"prepare 2.0.0 "});
    };

    prepareInBackground();
    onGui([&] {
        host_.prepared["2.0.0"] = package("2.0.0");
        presenter_->onPreparationFinished(true);
        return 0;
    });
    EXPECT_EQ(callsAfter(2).back(), "ready 2.0.0");
    onGui([&] {
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Ready);
        presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Manual, false, "ready"});
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Installing);
        // Brings the presenter back to where a periodic check prepares again: the installation has
        // to be over, and the package must be gone from the host, as an offer that is already
        // prepared would only be announced.
        presenter_->onInstallationFinished(true);
        host_.prepared.clear();
        return 0;
    });

    prepareInBackground();
    onGui([&] {
        presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Manual, false, "preparing"});
        return 0;
    });
    const std::vector<std::string> lines = intentLines();
    ASSERT_EQ(lines.size(), 2u);
    // The first intent came in phase Ready, when nothing was being prepared, hence 0. The second
    // came during a preparation, hence 1. Both name the same version, so the version alone cannot
    // decide the flag.
    EXPECT_NE(lines[0].find("version=2.0.0 preparation_takeover=0"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("version=2.0.0 preparation_takeover=1"), std::string::npos) << lines[1];
}

TEST_F(UpgradePresenterTest, StartupInstallWhileControlledStillShowsTheMainWindow) {
    host_.prepared["2.0.0"] = package("2.0.0");
    onGui([&] {
        presenter_->start(false, false);
        // A package at hand makes start-up skip the online check. The main window is held back
        // because the installation may follow at once, but only until it is known whether the
        // machine is being controlled.
        EXPECT_EQ(presenter_->phase(), UpgradePhase::StartupInstall);
        EXPECT_TRUE(presenter_->isMainWindowDeferred());
        // While controlled the installation must wait, but the user must not be left without a
        // window: the phase stays and only the deferral ends. The later answer `false` is still
        // accepted and schedules the installation.
        presenter_->onControlledStateResponse(true);
        EXPECT_EQ(presenter_->phase(), UpgradePhase::StartupInstall);
        EXPECT_FALSE(presenter_->isMainWindowDeferred());
        presenter_->onControlledStateResponse(false);
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Ready);
        return 0;
    });
    // "startup done" comes first, from the moment the window was released, and the installation
    // follows from the scheduled task. Its click source names a manual start, matching the first
    // argument of start().
    EXPECT_EQ(callsAfter(2), (std::vector<std::string>{"startup done", "install 2.0.0 manual_start_ready_version"}));
    onGui([&] {
        presenter_->onInstallationFinished(false);
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Ready);
        return 0;
    });
    // Entries 0 and 1 are the two from before, so the failure is entry 2. It is the plain one and
    // not the start-up one, because start-up had already completed by then.
    EXPECT_EQ(callsAfter(4)[2], "failure");
}

// A prepared package at start-up waits for the controlled-state answer: a
// running upgrade program keeps it waiting, a blocked automatic install
// only announces the version.
TEST_F(UpgradePresenterTest, StartupInstallWaitsForARunningProgramAndTheAttemptsGate) {
    host_.prepared["2.0.0"] = package("2.0.0");
    // `running` and `allowed` are set between start() and the answer, so both cases enter
    // StartupInstall alike and differ only in what the answer meets. A running program keeps the
    // phase and the deferred window for a later answer; a refused automatic install gives up
    // waiting, releases the window and announces the version.
    const struct {
        bool running;
        bool allowed;
        UpgradePhase phase;
        bool deferred;
        std::vector<std::string> calls;
    } cases[] = {
        {true, true, UpgradePhase::StartupInstall, true, {"startup done"}},
        {false, false, UpgradePhase::Ready, false, {"startup done", "ready 2.0.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.running);
        host_.calls.clear();
        onGui([&] {
            presenter_.reset();
            presenter_ = std::make_unique<UpgradePresenter>(model_.get(), &host_);
            // Lowered before start(), since a program already running at that point would send
            // start-up to the online check instead of StartupInstall.
            host_.running = false;
            presenter_->start(false, false);
            host_.running = c.running;
            host_.automaticAllowed = c.allowed;
            presenter_->onControlledStateResponse(false);
            EXPECT_EQ(presenter_->phase(), c.phase);
            EXPECT_EQ(presenter_->isMainWindowDeferred(), c.deferred);
            return 0;
        });
        EXPECT_EQ(callsAfter(c.calls.size()), c.calls);
    }
}

// A prepared package is not taken at start-up while the upgrade program
// runs: start-up goes the way of the online check, which waits for the
// program, and the main window is not held back.
TEST_F(UpgradePresenterTest, APreparedPackageWhileTheUpgradeProgramRunsWaitsForTheCheck) {
    host_.prepared["2.0.0"] = package("2.0.0");
    offer("2.0.0", "00112233445566778899aabbccddeeff", "UpdateRemind");
    onGui([&] {
        host_.running = true;
        presenter_->start(false, false);
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Querying);
        EXPECT_FALSE(presenter_->isMainWindowDeferred());
        EXPECT_TRUE(host_.calls.empty()) << "start-up waits for the check";
        // Lowered in the same GUI task, so the check held by start() finds the program ended when
        // it is tried again.
        host_.running = false;
        return 0;
    });
    // The check offers the version that is already prepared, so there is no "prepare" entry: the
    // package is announced straight away.
    EXPECT_EQ(callsAfter(2), (std::vector<std::string>{"startup done", "ready 2.0.0"}));
    EXPECT_EQ(onGui([&] { return presenter_->phase(); }), UpgradePhase::Ready);
}

// The scheduled start-up install is dropped when a session began meanwhile.
TEST_F(UpgradePresenterTest, AScheduledStartupInstallIsDroppedWhileControlled) {
    host_.prepared["2.0.0"] = package("2.0.0");
    orvo_test::StderrCapture log;
    onGui([&] {
        presenter_->start(false, false);
        presenter_->onControlledStateResponse(false);
        // Set after the answer has scheduled the installation but in the same task, so it is in
        // place before the scheduled work runs. This shows that the condition is read again at
        // that time and that the earlier answer is not relied upon.
        host_.controlled = true;
        return 0;
    });
    // A dropped installation leaves no entry in the host's list, so there is nothing to wait for
    // there; the log line is the sign that the scheduled task has run. Only then does an unchanged
    // list prove anything.
    ASSERT_TRUE(waitFor([&] { return log.text().find("upgrade_startup_install result=dropped") != std::string::npos; }));
    EXPECT_NE(log.finish().find("result=dropped version=2.0.0 reason=controlled"), std::string::npos);
    EXPECT_EQ(onGui([&] { return host_.calls; }), std::vector<std::string>{"startup done"});
    EXPECT_FALSE(onGui([&] { return presenter_->isMainWindowDeferred(); }));
}

// The installer's ready notice is passed on once per installation, and
// only while one runs.
TEST_F(UpgradePresenterTest, TheInstallersReadyNoticeIsPassedOnOncePerInstallation) {
    host_.prepared["2.0.0"] = package("2.0.0");
    orvo_test::StderrCapture log;
    const auto notices = [&log] {
        const std::string text = log.text();
        int count = 0;
        // Searches on from one character after the last hit, so each notice is counted once and
        // the loop ends when none is left.
        for (size_t at = text.find("upgrade_install stage=ready"); at != std::string::npos;
             at = text.find("upgrade_install stage=ready", at + 1)) {
            ++count;
        }
        return count;
    };
    onGui([&] {
        presenter_->onInstallationReady();
        return 0;
    });
    EXPECT_EQ(notices(), 0) << "no installation";
    for (const char* source : {"first", "second"}) {
        SCOPED_TRACE(source);
        onGui([&] {
            presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Manual, false, source});
            EXPECT_EQ(presenter_->phase(), UpgradePhase::Installing);
            // Of the three notices in a round only the first counts: the second repeats it and the
            // third comes after the installation has ended. Two rounds give 2, and the second
            // round also shows that the mark set by the first notice is cleared when a new
            // installation begins.
            presenter_->onInstallationReady();
            presenter_->onInstallationReady();
            presenter_->onInstallationFinished(true);
            presenter_->onInstallationReady();
            return 0;
        });
    }
    EXPECT_EQ(notices(), 2);
}

TEST_F(UpgradePresenterTest, InstallPolicy) {
    host_.prepared["2.0.0"] = package("2.0.0");
    onGui([&] {
        presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Manual, false, "manual_check_update"});
        return 0;
    });
    EXPECT_EQ(host_.calls, std::vector<std::string>{"install 2.0.0 manual_check_update"});
    onGui([&] {
        presenter_->onInstallationFinished(true);
        return 0;
    });

    // Not immediate: the user is asked, and declining installs nothing.
    host_.calls.clear();
    onGui([&] {
        // The package from the earlier installation is still the candidate, so no version has to
        // be given. The host's default answer is no, and the list ending at "confirm" shows that
        // nothing was installed.
        presenter_->requestInstall(false, {});
        return 0;
    });
    EXPECT_EQ(host_.calls, std::vector<std::string>{"confirm 2.0.0"});

    // A newer prepared package wins over the candidate.
    host_.calls.clear();
    host_.prepared["2.1.0"] = package("2.1.0");
    onGui([&] {
        // The candidate is still 2.0.0, yet 2.1.0 is installed: the prepared packages are looked
        // at when the request is made. The default request has no click source, hence the blank at
        // the end of the entry.
        presenter_->requestInstall(true, {});
        return 0;
    });
    EXPECT_EQ(host_.calls, std::vector<std::string>{"install 2.1.0 "});
    onGui([&] {
        presenter_->onInstallationFinished(true);
        return 0;
    });

    // The attempts gate stops an automatic installation.
    host_.calls.clear();
    host_.automaticAllowed = false;
    onGui([&] {
        presenter_->requestInstallIntent("2.1.0", {UpgradeRequestSource::Automatic, true, "idle_auto_ready_version"});
        // The intent is not lost when the gate refuses it: the presenter rests in Ready, from
        // where a request by the user can still install the package.
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Ready);
        return 0;
    });
    EXPECT_TRUE(host_.calls.empty());

    // Rejected by the system side: offered again, the user told. (The
    // attempts gate holds automatic installations only.)
    host_.installAccepted = false;
    // The gate is still closed from the step before, so the "install" entry also shows that a
    // request of the user passes it. The rejection comes from the host's return value and is
    // followed by the failure and, posted, a new offer of the same version.
    onGui([&] {
        presenter_->requestInstall(true, {});
        return 0;
    });
    const auto calls = callsAfter(3);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "install 2.1.0 ");
    EXPECT_EQ(calls[1], "failure");
    EXPECT_EQ(calls[2], "ready 2.1.0");
}

// An installation's end counts only while one runs; a second intent waits
// for the running one; an automatic intent goes ahead from Ready as from Idle.
TEST_F(UpgradePresenterTest, InstallationEventsAndIntentsActOnlyInTheirPhase) {
    host_.prepared["2.0.0"] = package("2.0.0");
    onGui([&] {
        // No installation runs, so the reported failure must change nothing and show nothing. The
        // list compared further down starts with "install", which would not hold if this call had
        // told the user of a failure.
        presenter_->onInstallationFinished(false);
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Idle);
        presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Manual, false, "first"});
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Installing);
        // Dropped while the first one runs. The list has no entry with "second", neither now nor
        // after the failure, so the intent is not kept for later either.
        presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Manual, false, "second"});
        presenter_->onInstallationFinished(false);
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Ready);
        return 0;
    });
    EXPECT_EQ(callsAfter(3), (std::vector<std::string>{"install 2.0.0 first", "failure", "ready 2.0.0"}));
    onGui([&] {
        presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Automatic, true, "idle"});
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Installing);
        return 0;
    });
    EXPECT_EQ(callsAfter(4).back(), "install 2.0.0 idle");
}

// The ready notice of a finished background preparation is posted; an
// install intent taken before it runs (of that version, or of another one
// that is then rejected) leaves it nothing to announce.
TEST_F(UpgradePresenterTest, AReadyNoticeOvertakenByAnInstallIntentIsDropped) {
    onGui([&] {
        presenter_->start(false, true);
        return 0;
    });
    // Both rounds use this one offer, so the notice that is overtaken concerns 2.0.0 in either
    // case. In the second round a leaked notice would show as "ready 2.0.0" among the entries for
    // 2.1.0.
    offer("2.0.0", "00112233445566778899aabbccddeeff", "UpdateRemind");
    const struct {
        const char* version;
        bool accepted;
    } cases[] = {{"2.0.0", true}, {"2.1.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        onGui([&] {
            host_.calls.clear();
            host_.prepared.clear();
            host_.installAccepted = c.accepted;
            presenter_->checkUpdate(kCheckPeriodic);
            return 0;
        });
        ASSERT_EQ(callsAfter(1), std::vector<std::string>{"prepare 2.0.0 "});
        onGui([&] {
            host_.calls.clear();
            host_.prepared["2.0.0"] = package("2.0.0");
            // In the first round this writes the same entry again; in the second it adds the other
            // version, so that the intent finds its package without a preparation.
            host_.prepared[c.version] = package(c.version);
            presenter_->onPreparationFinished(true);
            // Made in the same GUI task as the finished preparation, so it is sure to come before
            // the posted notice, even with the host's delay of 0.
            presenter_->requestInstallIntent(c.version, {UpgradeRequestSource::Manual, false, "x"});
            return 0;
        });
        // Posted after the overtaken notice: ends a running installation.
        onGui([&] {
            // In the first round an installation is running and this makes it fail. In the second
            // the host has already refused, so the failure is recorded and this call finds nothing
            // to end. Both rounds thus give the same three entries: install, failure, ready.
            presenter_->onInstallationFinished(false);
            return 0;
        });
        const std::string version = c.version;
        EXPECT_EQ(callsAfter(3), (std::vector<std::string>{"install " + version + " x", "failure", "ready " + version}));
    }
}

// A release trigger in an idle presenter checks at once: update type 1 (or
// none) installs what the check offers, any other type announces it; a
// check that offers nothing valid is reported only to an immediate trigger.
TEST_F(UpgradePresenterTest, AnIdleReleaseTriggerInstallsOrAnnouncesByItsType) {
    const struct {
        const char* extra;
        const char* md5;
        std::vector<std::string> calls;
    } cases[] = {
        {"", "00112233445566778899aabbccddeeff", {"install 2.0.0 acquire_update"}},
        {R"({"updateType":1})", "00112233445566778899aabbccddeeff", {"install 2.0.0 acquire_update"}},
        {R"({"updateType":2})", "00112233445566778899aabbccddeeff", {"ready 2.0.0"}},
        {R"({"updateType":3})", "00112233445566778899aabbccddeeff", {"ready 2.0.0"}},
        {R"({"updateType":0})", "00112233445566778899aabbccddeeff", {"ready 2.0.0"}},
        {"", "not-a-digest", {"failure"}},
    };
    // The package is prepared from the outset, so a valid offer leads directly to an installation
    // or an announcement and no case has a "prepare" entry.
    host_.prepared["2.0.0"] = package("2.0.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extra) + " " + c.md5);
        offer("2.0.0", c.md5, "UpdateRemind");
        host_.calls.clear();
        onGui([&] {
            presenter_->onReleaseTrigger(c.extra);
            EXPECT_EQ(presenter_->phase(), UpgradePhase::Querying);
            EXPECT_EQ(presenter_->request().clickSource, "acquire_update");
            return 0;
        });
        EXPECT_EQ(callsAfter(c.calls.size()), c.calls);
        onGui([&] {
            // Only the installing cases leave the presenter busy. Without this the next trigger
            // would be held and the phase check at the top of the loop would fail.
            if (presenter_->phase() == UpgradePhase::Installing) presenter_->onInstallationFinished(true);
            return 0;
        });
    }
}

// At start-up a check that fails, while the last check had found a forced
// update, stops at the failure notice instead of opening the application.
TEST_F(UpgradePresenterTest, AFailedStartupCheckAfterAForcedOfferShowsTheFailure) {
    // The backend itself answers, but with an error code, so the check fails without waiting for a
    // timeout and brings no offer that could tell whether an update is forced. That has to come
    // from the stored one.
    backend_.setRoutes(R"({"/api/v1/release/fetch/update":{"code":-5,"msg":"down"}})");
    for (const bool forced : {true, false}) {
        SCOPED_TRACE(forced);
        host_.calls.clear();
        onGui([&] {
            UpgradeCheckInfo last = package("2.0.0", forced ? "UpdateForce" : "UpdateRemind");
            // The stored offer is the only difference between the two rounds. Both packages have a
            // URL and a good code, so the update type decides: UpdateForce keeps the application
            // closed, UpdateRemind lets it open as if nothing were new.
            core_->configStore()->setLatestUpgradeInfo(toUpgradeVersionInfo(last));
            presenter_->start(false, false);
            return 0;
        });
        EXPECT_EQ(callsAfter(1), std::vector<std::string>{forced ? "failure startup" : "startup done"});
        EXPECT_EQ(onGui([&] { return presenter_->isStartupCompleted(); }), !forced);
    }
}

// An intent for the version of the last stored offer, not prepared yet,
// prepares that offer with all its fields; the host's answer decides the
// phase: 1 preparing, 2 installing at once, 0 failed (the user told).
TEST_F(UpgradePresenterTest, AnIntentForTheStoredOfferPreparesItAsTheHostAnswers) {
    // Fields beyond the URL, digest and version are filled with values of their own, so that one
    // lost on the way into the store and back shows up in the comparison at the end of the loop.
    UpgradeCheckInfo stored = package("2.0.0", "UpdateDaily");
    stored.releaseType = "beta";
    stored.subtitle = "sub";
    stored.versionCode = 9;
    stored.changeLogs = {"a"};
    stored.updatePromptType = "Popup";
    const struct {
        int32_t answer;
        UpgradePhase phase;
        std::vector<std::string> calls;
    } cases[] = {
        {1, UpgradePhase::Preparing, {"prepare 2.0.0 manual_check_update takeover"}},
        {2, UpgradePhase::Installing, {"prepare 2.0.0 manual_check_update takeover"}},
        {0, UpgradePhase::Idle, {"prepare 2.0.0 manual_check_update takeover", "failure"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        host_.calls.clear();
        host_.preparationResult = c.answer;
        onGui([&] {
            presenter_.reset();
            // A new presenter for each answer, because the one before may be left in Preparing or
            // Installing, where another intent would not start from the beginning.
            presenter_ = std::make_unique<UpgradePresenter>(model_.get(), &host_);
            core_->configStore()->setLatestUpgradeInfo(toUpgradeVersionInfo(stored));
            presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Manual, false, "manual_check_update"});
            // The phase is already settled when the intent returns, as the host's answer is
            // evaluated within the call. The takeover flag is passed although no preparation is
            // running: it comes with the intent and not with the phase.
            EXPECT_EQ(presenter_->phase(), c.phase);
            return 0;
        });
        EXPECT_EQ(host_.calls, c.calls);
        const UpgradeCheckInfo& p = host_.lastPrepared;
        EXPECT_EQ(std::make_tuple(p.url, p.md5, p.version, p.releaseType, p.subtitle, p.versionCode, p.changeLogs,
                                  p.updateType, p.updatePromptType),
                  std::make_tuple(stored.url, stored.md5, stored.version, stored.releaseType, stored.subtitle,
                                  stored.versionCode, stored.changeLogs, stored.updateType, stored.updatePromptType));
    }
    // Another version than the stored offer's has nothing to prepare: a check.
    host_.calls.clear();
    onGui([&] {
        presenter_.reset();
        presenter_ = std::make_unique<UpgradePresenter>(model_.get(), &host_);
        // The store still holds 2.0.0, which is of no use to a request for 2.1.0. The presenter
        // goes to Querying and asks nothing of the host until the check has been answered.
        presenter_->requestInstallIntent("2.1.0", {UpgradeRequestSource::Manual, false, "manual_check_update"});
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Querying);
        return 0;
    });
    EXPECT_TRUE(host_.calls.empty());
}

// A remote request whose package got prepared while this side is not ready
// for a remote install waits, then installs it on its own.
TEST_F(UpgradePresenterTest, ARemoteInstallNotReadyYetInstallsAfterItsWait) {
    host_.remoteReady = false;
    host_.preparationResult = 1;
    onGui([&] {
        core_->configStore()->setLatestUpgradeInfo(toUpgradeVersionInfo(package("2.0.0", "UpdateDaily")));
        // The stored offer lets the remote request start its preparation without a check. Its
        // source, Remote, is what makes the readiness of this side matter once the package is
        // there.
        presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Remote, true, "remote_upgrade"});
        host_.prepared["2.0.0"] = package("2.0.0", "UpdateDaily");
        presenter_->onPreparationFinished(true);
        EXPECT_EQ(presenter_->phase(), UpgradePhase::AwaitingRemoteInstall);
        // An immediate request with no source of its own must neither cut the wait short nor
        // replace the waiting request: the installation at the end still carries "remote_upgrade".
        presenter_->requestInstall(true, {});  // waits with it, as the remote request
        EXPECT_EQ(presenter_->phase(), UpgradePhase::AwaitingRemoteInstall);
        return 0;
    });
    EXPECT_EQ(host_.calls, std::vector<std::string>{"prepare 2.0.0 remote_upgrade takeover"}) << "nothing installed at once";
    // The limit is longer than elsewhere because the presenter really waits before it installs.
    // The host stays not ready throughout, so the installation comes from the end of the wait and
    // not from a change of that answer. The exact comparison below also shows that it is installed
    // once.
    EXPECT_TRUE(waitFor([&] { return onGui([&] { return host_.calls.size() >= 2; }); }, std::chrono::seconds(20)));
    EXPECT_EQ(onGui([&] { return host_.calls; }),
              (std::vector<std::string>{"prepare 2.0.0 remote_upgrade takeover", "install 2.0.0 remote_upgrade"}));
}

// What the upgrade program reports: a hand-over event ends the start-up, a
// failed preparation or installation goes back to its failure.
TEST_F(UpgradePresenterTest, ExecutionEventsEndTheStartupOrTheRun) {
    onGui([&] {
        // Event 1 counts as a hand-over only for the installation, so of the three calls this one
        // alone leaves an entry. The same event for a preparation, and event 0 with nothing
        // installing, must change neither the phase nor the list.
        presenter_->onExecutionEvent(1, false);
        presenter_->onExecutionEvent(1, true);
        presenter_->onExecutionEvent(0, false);  // nothing installing: nothing failed
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Idle);
        return 0;
    });
    EXPECT_EQ(host_.calls, std::vector<std::string>{"startup stopped"}) << "only a hand-over of the installation";

    host_.calls.clear();
    host_.prepared["2.0.0"] = package("2.0.0");
    onGui([&] {
        presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Manual, false, "x"});
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Installing);
        presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Manual, false, "again"});
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Installing) << "one installation at a time";
        // The second argument has to fit the phase: a failed preparation reported during an
        // installation is ignored, while the same event for the installation ends it and returns
        // to Ready, as the package is still there.
        presenter_->onExecutionEvent(0, true);
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Installing) << "not a preparation";
        presenter_->onExecutionEvent(0, false);
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Ready);
        return 0;
    });
    EXPECT_EQ(callsAfter(3), (std::vector<std::string>{"install 2.0.0 x", "failure", "ready 2.0.0"}));

    host_.calls.clear();
    host_.prepared.clear();
    onGui([&] {
        // With nothing prepared, the stored offer takes the intent straight to Preparing. The
        // failure then leads to Idle and not to Ready, since no package exists that could be
        // offered.
        core_->configStore()->setLatestUpgradeInfo(toUpgradeVersionInfo(package("2.1.0")));
        presenter_->requestInstallIntent("2.1.0", {UpgradeRequestSource::Manual, false, "y"});
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Preparing);
        presenter_->onExecutionEvent(0, true);
        EXPECT_EQ(presenter_->phase(), UpgradePhase::Idle);
        return 0;
    });
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"prepare 2.1.0 y takeover", "failure"}));
}

TEST_F(UpgradePresenterTest, ReleaseTriggersWaitWhileBusy) {
    offer("2.0.0", "00112233445566778899aabbccddeeff", "UpdateRemind");
    onGui([&] {
        // No package is prepared, so the intent first checks and then prepares what the check
        // offers; the phase is waited for because the answer comes later.
        presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Manual, false, "x"});
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return presenter_->phase(); }) == UpgradePhase::Preparing; }));
    onGui([&] {
        presenter_->onReleaseTrigger(R"({"updateType":2})");
        // Only one trigger can wait, and the later one takes the place of the earlier. The empty
        // text means type 1, which leads to the preparation expected below; type 2 would merely
        // have announced the version.
        presenter_->onReleaseTrigger("");
        // An automatic intent while preparing is ignored.
        presenter_->requestInstallIntent("2.0.0", {UpgradeRequestSource::Automatic, true, "idle_auto_ready_version"});
        // Neither the two held triggers nor the automatic intent may touch the request of the
        // running preparation, which still belongs to the user.
        EXPECT_EQ(presenter_->request().clickSource, "x");
        presenter_->onPreparationFinished(false);
        // The queued trigger (the second, immediate) runs now.
        EXPECT_EQ(presenter_->request().clickSource, "acquire_update");
        return 0;
    });
    const auto calls = callsAfter(3);
    // Entry 0 is the preparation of the first intent and is left out of the comparison. The list
    // is indexed below, so its length has to be certain first.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1], "failure");
    EXPECT_EQ(calls[2], "prepare 2.0.0 acquire_update takeover");
}

// The idle monitor installs the newest prepared package, but only once
// start-up has completed and while the upgrade program does not run.
TEST_F(UpgradePresenterTest, TheIdleMonitorInstallsThePreparedPackageOnceStartupCompleted) {
    onGui([&] {
        // Creates the idle model. The test calls its check by hand, so it does not depend on when
        // the timer fires.
        presenter_->enableIdleUpgrade();
        presenter_->idleModel()->checkIdleUpgrade();
        EXPECT_TRUE(host_.calls.empty()) << "nothing prepared";
        // A forced update is eligible whether or not automatic updates are switched on, so the
        // package type is no reason for the checks below to stay without effect.
        host_.prepared["2.0.0"] = package("2.0.0", "UpdateForce");
        presenter_->idleModel()->checkIdleUpgrade();
        EXPECT_TRUE(host_.calls.empty()) << "start-up has not completed";
        presenter_->start(false, true);
        return 0;
    });
    // Waits for the entry of the completed start-up before the list is cleared, so that it cannot
    // be mixed up with the entries of the idle checks.
    const std::vector<std::string> started = callsAfter(1);
    onGui([&] {
        host_.calls.clear();
        host_.running = true;
        presenter_->idleModel()->checkIdleUpgrade();
        EXPECT_TRUE(host_.calls.empty()) << "the upgrade program runs";
        host_.running = false;
        presenter_->idleModel()->checkIdleUpgrade();
        return 0;
    });
    EXPECT_EQ(callsAfter(1), std::vector<std::string>{"install 2.0.0 idle_auto_ready_version"}) << started.front();
}

TEST(IdleUpgradeRulesTest, RequiredIdleTimeAndTickDelays) {
    // The night limit of 900 seconds covers hours 0 and 4 and ends before 5, where 1800 applies.
    // With the first argument true it is 60 at whatever hour, and an unknown hour takes the longer
    // limit.
    EXPECT_EQ(requiredIdleSeconds(false, 4), 900);
    EXPECT_EQ(requiredIdleSeconds(false, 5), 1800);
    EXPECT_EQ(requiredIdleSeconds(false, 0), 900);
    EXPECT_EQ(requiredIdleSeconds(true, 12), 60);
    EXPECT_EQ(requiredIdleSeconds(false, -1), 1800) << "no hour known";
    // The next look comes when the limit could first be reached, held within bounds. At 1799 of
    // 1800 seconds one is missing, giving 1000 ms; at 1000 it is 800 seconds, giving 800000; at 0
    // the missing 1800 seconds are cut to 900000, and an unknown time (-1) gives the same. Once
    // the limit is reached the delay is 300000. With the first argument true the cut is at 60000.
    const struct {
        bool test;
        int64_t idle;
        int64_t delay;
    } ticks[] = {{false, 1799, 1000},   {false, 0, 900000},    {false, -1, 900000},
                 {false, 1800, 300000}, {false, 1000, 800000}, {true, 0, 60000}};
    for (const auto& t : ticks) EXPECT_EQ(idleTickDelayMs(t.test, true, 1800, t.idle), t.delay) << t.idle;
    // With the second argument false the idle time is not used: 0 seconds give 300000 here, where
    // the table above has 900000.
    EXPECT_EQ(idleTickDelayMs(false, false, 1800, 0), 300000);
    EXPECT_TRUE(isIdleEligibleUpdateType("UpdateForce", false));
    EXPECT_FALSE(isIdleEligibleUpdateType("UpdateRemind", false));
    EXPECT_TRUE(isIdleEligibleUpdateType("UpdateDaily", true));
    EXPECT_FALSE(isIdleEligibleUpdateType("", true));
    EXPECT_TRUE(isIdleEligibleUpdateType("UpdateRemind", true));
    EXPECT_FALSE(isIdleEligibleUpdateType("UpdateDaily", false));
    // The type is compared letter by letter, so a different case is an unknown type and stays
    // ineligible even with automatic updates on. UpdateRemind and UpdateDaily need that switch;
    // UpdateForce does not.
    EXPECT_FALSE(isIdleEligibleUpdateType("updateforce", true));
    // The limit itself is enough, as 60 of 60 passes and 59 does not. An unknown idle time of -1
    // fails, and each of the other three values blocks the upgrade on its own, even after 600
    // seconds without input.
    EXPECT_FALSE(idleConditionsMet({true, -1, false, false}, 60));
    EXPECT_TRUE(idleConditionsMet({true, 60, false, false}, 60));
    EXPECT_FALSE(idleConditionsMet({true, 59, false, false}, 60));
    EXPECT_FALSE(idleConditionsMet({true, 600, true, false}, 60));
    EXPECT_FALSE(idleConditionsMet({true, 600, false, true}, 60));
    EXPECT_FALSE(idleConditionsMet({false, 600, false, false}, 60));
}

struct FakeIdleHost : IIdleUpgradeHost {
    // The defaults describe a machine on which a check goes through, so each test changes just the
    // one thing it is about. The last value is the switch for automatic updates, off here because
    // a forced update does not need it.
    IdleUpgradeCandidate candidate{"2.0.0", "UpdateForce", false};
    IdleConditions conditions{true, 1000, false, false};
    bool busy = false;
    bool ready = true;
    bool answerAtOnce = true;
    // Holds the answer while `answerAtOnce` is false. The fake never empties it by itself, so a
    // test that wants to see whether another preflight was started has to move the old answer out
    // first.
    std::function<void(bool)> pendingPreflight;
    int cancels = 0;
    // A tick that finds the machine busy or in use leaves no entry in `started`; this count is how
    // a test can tell that the model has looked.
    int candidateReads = 0;
    // Counts cancels also after the model that owns this host is gone.
    int* cancelsSeen = nullptr;
    // Belongs to the test and not to this host: the model owns the host, and the list must still
    // be readable after both are gone.
    std::vector<std::string>* started;

    explicit FakeIdleHost(std::vector<std::string>* log) : started(log) {}
    IdleUpgradeCandidate idleCandidate() override {
        ++candidateReads;
        return candidate;
    }
    int64_t inputIdleSeconds() override { return conditions.inputIdleSeconds; }
    bool isReadyForIdleUpgrade(const std::string&) override { return ready; }
    IdleConditions idleConditions() override { return conditions; }
    bool isUpgradeBusy() override { return busy; }
    void runPreflight(const std::string&, std::function<void(bool)> done) override {
        if (answerAtOnce) {
            done(true);
        } else {
            pendingPreflight = std::move(done);
        }
    }
    void cancelPreflight() override {
        ++cancels;
        if (cancelsSeen) ++*cancelsSeen;
    }
    void startIdleUpgrade(const std::string& version) override { started->push_back(version); }
};

TEST(IdleUpgradeModelTest, TriggersOnlyWhenIdleAndDropsLateAnswers) {
    std::vector<std::string> started;
    auto owned = std::make_unique<FakeIdleHost>(&started);
    // Kept to change the host's answers after ownership has moved into the model. It is valid only
    // as long as the model lives.
    FakeIdleHost* host = owned.get();
    IdleUpgradeModel model(std::move(owned), {false, [] { return 3; }});  // 03:00: 900 s suffice
    model.checkIdleUpgrade();
    EXPECT_EQ(started, std::vector<std::string>{"2.0.0"});

    host->candidate.updateType = "UpdateRemind";  // automatic updates off
    model.checkIdleUpgrade();
    host->candidate = {"", "UpdateForce", true};  // nothing prepared
    model.checkIdleUpgrade();
    host->candidate = {"2.0.0", "UpdateForce", false};
    // One second short of the 900 needed at 03:00, with every other condition met, so the idle
    // time alone stops this check.
    host->conditions.inputIdleSeconds = 899;
    model.checkIdleUpgrade();
    host->conditions.inputIdleSeconds = 1000;
    host->candidate.updateType = "UpdateForce";
    host->conditions.controlled = true;
    model.checkIdleUpgrade();
    host->conditions.controlled = false;
    host->busy = true;
    model.checkIdleUpgrade();
    // Covers the five checks since the first one: a type that is not eligible, no version, too
    // little idle time, a controlled machine and a running upgrade. Had one of them started
    // something, the list would be longer than 1.
    EXPECT_EQ(started.size(), 1u);

    host->busy = false;
    host->answerAtOnce = false;
    model.checkIdleUpgrade();
    ASSERT_TRUE(host->pendingPreflight);
    EXPECT_EQ(host->cancels, 0);
    model.stop();  // not started: nothing to stop, but the pending trigger ends
    EXPECT_EQ(host->cancels, 1) << "the running preflight is cancelled";
    // The passed preflight arrives after stop() and must start nothing, although all conditions
    // would allow it: stopping has ended the trigger the answer belongs to.
    host->pendingPreflight(true);
    EXPECT_EQ(started.size(), 1u);
    model.stop();
    EXPECT_EQ(host->cancels, 1) << "nothing pending, nothing to cancel";

    // An answer to a preflight from before the stop, while a new one waits.
    model.checkIdleUpgrade();
    // Moved out so that the next check's callback lands in the host's field and the old one can
    // still be called. At that moment a preflight is waiting, so only a tie between an answer and
    // its own preflight can tell them apart.
    auto earlier = std::move(host->pendingPreflight);
    model.stop();
    model.checkIdleUpgrade();
    ASSERT_TRUE(host->pendingPreflight);
    earlier(true);
    EXPECT_EQ(started.size(), 1u) << "the earlier answer is dropped";
    // A copy, so the same answer can be given three times: first as the valid one, then again with
    // nothing waiting, then while the next preflight waits. Only the first may start an upgrade.
    const std::function<void(bool)> current = host->pendingPreflight;
    current(true);
    EXPECT_EQ(started, (std::vector<std::string>{"2.0.0", "2.0.0"}));
    current(true);
    EXPECT_EQ(started.size(), 2u) << "a second answer to one preflight starts nothing";
    model.checkIdleUpgrade();
    ASSERT_TRUE(host->pendingPreflight);
    current(true);
    EXPECT_EQ(started.size(), 2u) << "nor does it stand in for the next preflight's answer";
    // The preflight that was waiting is still open after the foreign answer and accepts its own,
    // which makes the third start.
    host->pendingPreflight(true);
    EXPECT_EQ(started.size(), 3u);
}

// A model that ends while its preflight runs cancels it, and the late
// answer starts nothing.
TEST(IdleUpgradeModelTest, EndingWithAPreflightRunningCancelsIt) {
    std::vector<std::string> started;
    int cancelsSeen = 0;
    // Declared outside the block, like the list and the counter, so that it can be called when the
    // model and its host are gone.
    std::function<void(bool)> late;
    {
        auto owned = std::make_unique<FakeIdleHost>(&started);
        owned->answerAtOnce = false;
        owned->cancelsSeen = &cancelsSeen;
        FakeIdleHost* host = owned.get();
        IdleUpgradeModel model(std::move(owned), {false, [] { return 3; }});
        model.checkIdleUpgrade();
        ASSERT_TRUE(host->pendingPreflight);
        // Taken out of the host, which is destroyed with the model at the end of the block.
        late = std::move(host->pendingPreflight);
    }
    EXPECT_EQ(cancelsSeen, 1);
    // The callback now refers to a model that no longer exists, so it has to notice that and
    // return without touching it.
    late(true);
    EXPECT_TRUE(started.empty());

    // Without an hour source the model reads the clock: 1800 s suffice at any hour.
    auto owned = std::make_unique<FakeIdleHost>(&started);
    // The hour is unknown to the test. 1800 is the longer of the two limits, so the result is the
    // same by day and by night.
    owned->conditions.inputIdleSeconds = 1800;
    IdleUpgradeModel clock(std::move(owned), {false, {}});
    clock.checkIdleUpgrade();
    EXPECT_EQ(started, std::vector<std::string>{"2.0.0"});
}

// Started once, the model checks on its own timer: a machine one second
// short of idle enough is looked at again a second later.
TEST(IdleUpgradeModelTest, StartedItChecksOnItsTimer) {
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    std::vector<std::string> started;
    FakeIdleHost* host = nullptr;
    auto model = gui.run([&] {
        auto owned = std::make_unique<FakeIdleHost>(&started);
        host = owned.get();
        // At 03:00 the limit is 900, so one second is missing and the first tick is due after 1000
        // ms. Starting at 0 would put it off by minutes.
        host->conditions.inputIdleSeconds = 899;
        return std::make_unique<IdleUpgradeModel>(std::move(owned), IdleUpgradeModel::Options{false, [] { return 3; }});
    });
    orvo_test::StderrCapture capture;
    gui.run([&] {
        model->start();
        // A second start must not begin a second chain of ticks; the log is searched below for one
        // single "started" line.
        model->start();
        EXPECT_TRUE(model->isStarted());
        // Raised in the same task as start(), so the first tick already finds enough idle time and
        // no second one is needed.
        host->conditions.inputIdleSeconds = 900;
        return 0;
    });
    EXPECT_TRUE(waitFor([&] { return gui.run([&] { return !started.empty(); }); }));
    const std::string log = capture.finish();
    const size_t first = log.find("idle_upgrade_monitor result=started");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("idle_upgrade_monitor result=started", first + 1), std::string::npos) << "started once";
    gui.run([&] {
        EXPECT_EQ(started, std::vector<std::string>{"2.0.0"});
        model->stop();
        EXPECT_FALSE(model->isStarted());
        // The model ends before the core and on the GUI thread, because its ticks are delayed work
        // there.
        model.reset();
        core.reset();
        return 0;
    });
}

// A tick that finds the machine not idle enough yet posts the next one.
TEST(IdleUpgradeModelTest, ATickThatFindsNoUpgradePostsTheNext) {
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    std::vector<std::string> started;
    FakeIdleHost* host = nullptr;
    auto model = gui.run([&] {
        auto owned = std::make_unique<FakeIdleHost>(&started);
        host = owned.get();
        host->conditions.inputIdleSeconds = 899;
        auto made = std::make_unique<IdleUpgradeModel>(std::move(owned), IdleUpgradeModel::Options{false, [] { return 3; }});
        made->start();
        return made;
    });
    // The idle time stays at 899 until the model has looked once. Raised earlier, the first tick
    // could start the upgrade and the test would not show that another one follows.
    ASSERT_TRUE(waitFor([&] { return gui.run([&] { return host->candidateReads > 0; }); }));
    gui.run([&] {
        EXPECT_TRUE(started.empty()) << "899 s are not enough";
        host->conditions.inputIdleSeconds = 900;
        return 0;
    });
    // Nothing calls the model from outside after the change, so the upgrade can only come from a
    // tick posted by the one that found too little idle time. With 899 seconds read, that tick is
    // again due about a second later.
    EXPECT_TRUE(waitFor([&] { return gui.run([&] { return !started.empty(); }); }));
    gui.run([&] {
        model.reset();
        core.reset();
        return 0;
    });
}

// Stopped, the model drops the tick it had already posted: a machine that
// becomes idle enough afterwards gets no upgrade.
TEST(IdleUpgradeModelTest, StoppedItDropsItsPendingTick) {
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    std::vector<std::string> started;
    std::atomic<bool> drained{false};
    auto model = gui.run([&] {
        auto owned = std::make_unique<FakeIdleHost>(&started);
        FakeIdleHost* host = owned.get();
        host->conditions.inputIdleSeconds = 899;  // the tick is due a second later
        auto made = std::make_unique<IdleUpgradeModel>(std::move(owned), IdleUpgradeModel::Options{false, [] { return 3; }});
        made->start();
        // In the same GUI task as start(), so the posted tick has no chance to run before it.
        made->stop();
        host->conditions.inputIdleSeconds = 900;
        // Runs after the dropped tick would have.
        core->postMainThreadTask([&] { drained = true; }, 1500);
        return made;
    });
    EXPECT_TRUE(waitFor([&] { return drained.load(); }));
    gui.run([&] {
        EXPECT_TRUE(started.empty());
        model.reset();
        core.reset();
        return 0;
    });
}

// The preflight's answer is weighed against the state at that time: each
// change since the check drops the trigger, and only a passed preflight on
// an unchanged state starts the upgrade.
TEST(IdleUpgradeModelTest, APreflightAnswerStartsOnlyOnAnUnchangedState) {
    const struct {
        const char* name;
        bool passed;
        // Applied between the check and the answer, and each entry alters a single condition.
        // "input again" sets 10 seconds, below the 900 needed, and the new version 2.1.0 would
        // itself be eligible but is not the one the preflight was run for.
        std::function<void(FakeIdleHost&)> change;
        bool starts;
    } cases[] = {
        {"unchanged", true, [](FakeIdleHost&) {}, true},
        {"preflight blocked", false, [](FakeIdleHost&) {}, false},
        {"other version", true, [](FakeIdleHost& h) { h.candidate.version = "2.1.0"; }, false},
        {"type no longer eligible", true, [](FakeIdleHost& h) { h.candidate.updateType = "UpdateRemind"; }, false},
        {"input again", true, [](FakeIdleHost& h) { h.conditions.inputIdleSeconds = 10; }, false},
        {"session began", true, [](FakeIdleHost& h) { h.conditions.controlled = true; }, false},
        {"no longer ready", true, [](FakeIdleHost& h) { h.ready = false; }, false},
        {"upgrade busy", true, [](FakeIdleHost& h) { h.busy = true; }, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> started;
        auto owned = std::make_unique<FakeIdleHost>(&started);
        FakeIdleHost* host = owned.get();
        host->answerAtOnce = false;
        IdleUpgradeModel model(std::move(owned), {false, [] { return 3; }});
        model.checkIdleUpgrade();
        ASSERT_TRUE(host->pendingPreflight) << c.name;
        // Moving the answer out empties the host's field, so the check that follows would fill it
        // again if it started a second preflight.
        auto answer = std::move(host->pendingPreflight);
        model.checkIdleUpgrade();
        EXPECT_FALSE(host->pendingPreflight) << c.name << ": one preflight at a time";
        c.change(*host);
        answer(c.passed);
        EXPECT_EQ(started, c.starts ? std::vector<std::string>{"2.0.0"} : std::vector<std::string>{}) << c.name;
    }
    // Not ready, or busy, at the check: no preflight at all.
    for (const bool ready : {false, true}) {
        std::vector<std::string> started;
        auto owned = std::make_unique<FakeIdleHost>(&started);
        FakeIdleHost* host = owned.get();
        host->answerAtOnce = false;
        host->ready = ready;
        // Makes one reason apply in each round: with `ready` false the host is not busy, and with
        // `ready` true it is. Either must stop the check before a preflight begins, not only when
        // its answer arrives.
        host->busy = ready;
        IdleUpgradeModel model(std::move(owned), {false, [] { return 3; }});
        model.checkIdleUpgrade();
        EXPECT_FALSE(host->pendingPreflight) << ready;
    }
}

}  // namespace
}  // namespace client_core::upgrade
