// The remote-assistance page's presenter on the client's own models (from
// the model context), the business backend stand-in and orvo_server's IPC
// stand-in on a real socket, with a page that writes down what it is told.

#include "client_core/homepage/remote_assist/presenter/remote_assist_presenter.h"

#include <gtest/gtest.h>

#include <mutex>

#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/homepage/remote_assist/presenter/remote_assist_presenter_fixture.h"
#include "tests/support/business_exchange.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"
#include "utils/log/log_test_util.h"

namespace client_core::remote_assist {
namespace {

using namespace std::chrono_literals;
using testing::kByCodePath;
using testing::kModePath;
using testing::RemoteAssistPresenterTest;
using Calls = std::vector<std::string>;

shared::misc::remote_assist::RemoteAssistSettingInfo settingsInfo(const std::string& id, uint32_t verifyType,
                                                                  uint32_t connectType, uint32_t refresh = 6,
                                                                  const std::string& custom = "") {
    shared::misc::remote_assist::RemoteAssistSettingInfo info;
    info.enable_remote_assist = true;
    info.remote_device_id = id;
    info.code = "k3y9";
    info.verify_type = verifyType;
    info.connect_type = connectType;
    info.refresh_type = refresh;
    info.customize_code = custom;
    return info;
}

TEST_F(RemoteAssistPresenterTest, OwnSettingsRenderAndChangesTravelToTheServer) {
    // The shown page asks orvo_server for the settings.
    onGui([&] { return presenter_->onPageShown({true, false, true}), 0; });
    ASSERT_TRUE(orvo_test::waitFor([&] { return assistRequests().size() == 1; }));
    EXPECT_NE(assistRequests().at(0).find(R"("operation":1)"), std::string::npos) << "a query";
    onGui([&] {
        EXPECT_EQ(view_.calls.at(0), "available 1 1");
        EXPECT_EQ(view_.calls.at(1), "guide 1 0") << "a guide never shown starts at its first step";
        EXPECT_EQ(reportNames(), Calls{"new_assistance_logout"});
        view_.take();
        // Without an own id yet: dashes, and the switch goes back.
        pushSettings(settingsInfo("", 0, 0));
        EXPECT_EQ(view_.settings.assistId, "---------");
        EXPECT_EQ(view_.settings.verifyCode, "--------");
        EXPECT_FALSE(view_.settings.settingsEnabled);
        view_.take();
        presenter_->onEnableRemoteAssistRequested(false);
        EXPECT_EQ(view_.take(), (Calls{"switch 1", "server unreachable"}));
        return 0;
    });

    struct Case {
        const char* name;
        uint32_t verifyType, connectType, refresh;
        bool codeButton, codeEdit, typeLabel, customState;
        int32_t hint;
        bool codeActions, twoStep;
    };
    const Case cases[] = {
        {"temporary code renewed hourly", 0, 0, 3, true, true, true, false, 1, true, false},
        {"temporary code never renewed", 0, 0, 2, true, true, true, false, 0, true, false},
        {"temporary code renewed after each session", 0, 0, 6, true, true, true, false, 1, true, false},
        {"both codes renewed daily", 2, 0, 5, true, true, true, false, 2, true, false},
        {"custom code", 1, 0, 3, false, false, true, true, 0, true, false},
        {"host approval", 2, 1, 3, true, false, false, false, 0, false, false},
        {"two-step confirmation", 0, 2, 3, true, true, true, false, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onGui([&] {
            pushSettings(settingsInfo("555666777", c.verifyType, c.connectType, c.refresh, "mine8888"));
            const RemoteAssistSettingsViewData& s = view_.settings;
            EXPECT_EQ(s.assistId, "555666777");
            EXPECT_EQ(s.verifyCode, "k3y9");
            EXPECT_TRUE(s.settingsEnabled);
            EXPECT_EQ(s.codeButtonVisible, c.codeButton);
            EXPECT_EQ(s.codeEditVisible, c.codeEdit);
            EXPECT_EQ(s.codeTypeLabelVisible, c.typeLabel);
            EXPECT_EQ(s.customCodeStateVisible, c.customState);
            EXPECT_EQ(s.refreshHintMode, c.hint);
            EXPECT_EQ(s.codeActionsEnabled, c.codeActions);
            EXPECT_EQ(s.twoStepConfirm, c.twoStep);
            EXPECT_EQ(s.hostApproval, c.connectType == 1);
            return 0;
        });
    }
    // Switched off on this device: the id shows, the card stays greyed.
    onGui([&] {
        auto off = settingsInfo("555666777", 0, 0, 3);
        off.enable_remote_assist = false;
        pushSettings(off);
        EXPECT_FALSE(view_.settings.enabled);
        EXPECT_FALSE(view_.settings.settingsEnabled);
        EXPECT_EQ(view_.settings.assistId, "555666777");
        pushSettings(settingsInfo("", 1, 0, 3, "mine8888"));
        EXPECT_FALSE(view_.settings.customCodeStateVisible) << "a custom code without an own id shows no state";
        EXPECT_FALSE(view_.settings.codeButtonVisible);
        return 0;
    });

    // Changes go to orvo_server as command 21 and are reported.
    server_->clear();
    onGui([&] {
        pushSettings(settingsInfo("555666777", 0, 0, 6));
        view_.take();
        reports_.clear();
        presenter_->onEnableRemoteAssistRequested(false);
        presenter_->onRefreshCodeFrequencyRequested(RemoteAssistRefreshType::RefreshNow);
        presenter_->onRefreshCodeFrequencyRequested(RemoteAssistRefreshType::AfterEachSession);
        presenter_->onVerifyCodeTypeRequested({RemoteAssistVerifyCodeType::Temporary, false});  // already so
        presenter_->onVerifyCodeTypeRequested({RemoteAssistVerifyCodeType::Custom, false});     // no custom code
        presenter_->onCustomVerifyCodeRequested({1, "abcd1234"});
        EXPECT_EQ(view_.take(), (Calls{"settings enabled 0", "custom dialog mode 0 type 1 restore 1"}));
        EXPECT_EQ(reportNames(), (Calls{"click_newUI_assistance_permission", "click_newUI_assistance_refresh",
                                        "click_newUI_assistance_refresh_frequency", "event_code_change"}));
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return assistRequests().size() == 4; }));
    const Calls sent = assistRequests();
    EXPECT_EQ(sent.size(), 4u) << "switch, renew now, renewal period, custom code: nothing for the dialog";
    EXPECT_NE(sent.at(1).find(R"("operation":4)"), std::string::npos) << sent.at(1);
    EXPECT_NE(sent.at(2).find(R"("refresh_type":6)"), std::string::npos) << "after each session: " << sent.at(2);
    EXPECT_NE(sent.at(3).find(R"("customize_code":"abcd1234")"), std::string::npos) << sent.at(3);
    EXPECT_NE(sent.at(3).find(R"("verify_type":1)"), std::string::npos) << sent.at(3);
}

// The guide opens with the page only where the caller allows it, nothing
// suppresses it and it was never shown; the query carries the page's switch.
TEST_F(RemoteAssistPresenterTest, TheGuideOpensOnlyWhenAllowedUnsuppressedAndNeverShown) {
    struct Case {
        const char* name;
        RemoteAssistPageShowOptions options;
        bool guideShownBefore;
        bool guide;
    };
    const Case cases[] = {
        {"not allowed", {false, false, true}, false, false},
        {"suppressed", {true, true, true}, false, false},
        {"allowed", {true, false, false}, false, true},
        {"already shown", {true, false, true}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t queries = assistRequests().size();
        onGui([&] {
            if (c.guideShownBefore) core_->modelContext()->remoteAssistModel()->setRemoteAssistGuideShown();
            view_.take();
            presenter_->onPageShown(c.options);
            EXPECT_EQ(view_.saw("guide 1 0"), c.guide);
            return 0;
        });
        ASSERT_TRUE(orvo_test::waitFor([&] { return assistRequests().size() == queries + 1; }));
        const std::string query = assistRequests().back();
        EXPECT_NE(query.find(R"("operation":1)"), std::string::npos) << query;
    }
}

// A guide closed part way opens again at the step after the last one seen;
// a step below zero is not stored.
TEST_F(RemoteAssistPresenterTest, TheGuideResumesAfterTheLastStepSeen) {
    onGui([&] {
        presenter_->onRemoteAssistGuideStepChanged(2);
        presenter_->onRemoteAssistGuideStepChanged(-1);
        view_.take();
        presenter_->onPageShown({true, false, false});
        EXPECT_TRUE(view_.saw("guide 1 3")) << ::testing::PrintToString(view_.calls);
        // The first step is a step seen like any other.
        presenter_->onRemoteAssistGuideStepChanged(0);
        view_.take();
        presenter_->onPageShown({true, false, false});
        EXPECT_TRUE(view_.saw("guide 1 1")) << ::testing::PrintToString(view_.calls);
        return 0;
    });
}

TEST_F(RemoteAssistPresenterTest, SharingCarriesTheCodeOnlyWhenTheCodeIsTheTemporaryOne) {
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/guest/qrcode/abstract", 200, 0, "ok", R"({"qrcode_id":"q-1","jump_url":"https://x/j"})"}}));
    struct Case {
        uint32_t verifyType, connectType;
        int32_t shareMode;
        const char* code;
    };
    for (const Case c : {Case{0, 0, 0, "k3y9"}, Case{1, 0, 1, ""}, Case{0, 1, 2, ""}}) {
        SCOPED_TRACE(c.shareMode);
        onGui([&] {
            pushSettings(settingsInfo("555666777", c.verifyType, c.connectType));
            view_.take();
            presenter_->onShareRequested();
            EXPECT_EQ(view_.take(), Calls{"copied tip"});
            return 0;
        });
        ASSERT_TRUE(waitForCall("share https://x/j"));
        onGui([&] {
            EXPECT_EQ(view_.shared.shareMode, c.shareMode);
            EXPECT_EQ(view_.shared.verifyCode, c.code);
            EXPECT_EQ(view_.shared.assistId, "555666777");
            return 0;
        });
    }
    // A refusal, or an answer that lacks either half of the link, fails.
    for (const char* answer : {R"({"jump_url":"https://x/j"})", R"({"qrcode_id":"q-1"})"}) {
        SCOPED_TRACE(answer);
        backend_->setRoutes(orvo_test::routesJson({{"/api/v1/guest/qrcode/abstract", 200, 0, "ok", answer}}));
        onGui([&] { return view_.take(), presenter_->onShareRequested(), 0; });
        ASSERT_TRUE(waitForCall("hide copied tip"));
        onGui([&] {
            EXPECT_EQ(view_.take(), (Calls{"copied tip", "hide copied tip", "operation failed"}));
            return 0;
        });
    }
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/guest/qrcode/abstract", 200, 5, "no"}}));
    onGui([&] { return view_.take(), presenter_->onShareRequested(), 0; });
    EXPECT_TRUE(waitForCall("operation failed"));
}

TEST_F(RemoteAssistPresenterTest, HistoryFollowsTheSignInAndTheBackend) {
    constexpr char kRecent[] = "/api/v1/device/share/saved/recent";
    backend_->setRoutes(orvo_test::routesJson(
        {{kRecent, 200, 0, "ok",
          R"({"saved":[{"connect_id":"100000001","publisher_device_id":"p1","remark":"Mum","last_connected_at":2},)"
          R"({"connect_id":"100000002","publisher_device_id":"p2","is_favorite":true,"last_connected_at":1}]})"}}));
    onGui([&] {
        presenter_->refreshHistory();
        EXPECT_EQ(view_.take(), Calls{"history 0"}) << "signed out: an empty history";
        presenter_->onLoginIdentityState(core_->modelContext()->loginModel()->loginIdentityState());
        EXPECT_TRUE(view_.take().empty()) << "a notice of the identity it has changes nothing";
        signIn("u1");  // the identity change reloads it
        return 0;
    });
    ASSERT_TRUE(waitForCall("history 2"));
    onGui([&] {
        const auto& items = view_.history;
        EXPECT_EQ(items[0].id, "100000001");
        EXPECT_EQ(items[0].name, "Mum");
        EXPECT_EQ(items[0].publisherDeviceId, "p1");
        EXPECT_TRUE(items[1].favorite);
        view_.take();
        presenter_->onDeleteHistoryItemRequested("p2");
        EXPECT_EQ(view_.take(), Calls{"loading 1"});
        return 0;
    });
    ASSERT_TRUE(waitForCall("loading 0"));
    onGui([&] {
        EXPECT_EQ(view_.take(), (Calls{"history 1", "loading 0"})) << "the list after the deletion, then the cover goes";
        return 0;
    });
    // A refused deletion keeps the list and says the network failed.
    backend_->setFaults(std::string(R"({")") + kRecent + R"(/p1":{"kind":"status","status":503,"count":1}})");
    onGui([&] { return presenter_->onDeleteHistoryItemRequested("p1"), 0; });
    ASSERT_TRUE(waitForCall("network error"));
    onGui([&] {
        EXPECT_EQ(view_.take(), (Calls{"loading 1", "loading 0", "network error"}));
        return 0;
    });
    // A refused unfavourite is a network error; the favourites list is
    // not the page's history.
    backend_->setFaults(R"({"/api/v1/device/share/saved/favorites/p1":{"kind":"status","status":503,"count":-1}})");
    onGui([&] { return presenter_->onUnfavoriteHistoryItemRequested({"100000001", "p1", "", "", true}), 0; });
    ASSERT_TRUE(waitForCall("network error"));
    onGui([&] {
        const auto saved = core_->modelContext()->remoteAssistSavedDeviceModel();
        saved->listChanged.emit(
            saved.get(), RemoteAssistSavedDeviceListChangedEvent{RemoteAssistSavedDeviceListType::Favorites, true, {}});
        EXPECT_EQ(view_.take(), Calls{"network error"});
        return 0;
    });
}

// Favouriting from the history and clearing it show the backend's answer:
// a refused favourite of an unknown device is no network error.
TEST_F(RemoteAssistPresenterTest, HistoryFavouritesAndClearingShowTheBackendsAnswer) {
    constexpr char kRecent[] = "/api/v1/device/share/saved/recent";
    constexpr char kFavorites[] = "/api/v1/device/share/saved/favorites";
    backend_->setRoutes(orvo_test::routesJson(
        {{kRecent, 200, 0, "ok",
          R"({"saved":[{"connect_id":"100000001","publisher_device_id":"p1","last_connected_at":2},)"
          R"({"connect_id":"100000002","publisher_device_id":"p2","last_connected_at":1}]})"},
         {kFavorites, 200, 0, "ok",
          R"({"saved":[{"connect_id":"100000001","publisher_device_id":"p1","remark":"Mum"}]})"},
         {"/api/v1/device/share/saved/favorites/p1", 200, 0, "ok", "{}"}}));
    onGui([&] { return signIn("u1"), 0; });
    ASSERT_TRUE(waitForCall("history 2"));
    onGui([&] {
        view_.take();
        presenter_->onFavoriteHistoryItemRequested({"100000001", "p1", "", "", false});
        return 0;
    });
    ASSERT_TRUE(waitForCall("history 2"));
    onGui([&] {
        EXPECT_EQ(view_.take(), (Calls{"favorite 1 own 0", "history 2"}));
        EXPECT_TRUE(view_.history.at(0).favorite);
        EXPECT_EQ(view_.history.at(0).name, "Mum") << "the remark the backend saved";
        EXPECT_FALSE(view_.history.at(1).favorite);
        presenter_->onUnfavoriteHistoryItemRequested({"100000001", "p1", "", "", true});
        return 0;
    });
    ASSERT_TRUE(waitForCall("item 100000001 p1 0"));
    const auto saved = onGui([&] { return core_->modelContext()->remoteAssistSavedDeviceModel(); });
    onGui([&] {
        const auto recent = saved->recentDevices();
        EXPECT_EQ(recent.size(), 2u);
        for (const auto& device : recent) EXPECT_FALSE(device.isFavorite) << "the next history shows " << device.id;
        return 0;
    });

    backend_->setRoutes(orvo_test::routesJson({{kRecent, 200, 0, "ok", "{}"}, {kFavorites, 200, 0, "ok", "{}"}}));
    onGui([&] {
        view_.take();
        presenter_->onFavoriteHistoryItemRequested({"100000002", "p2", "", "", false});
        return 0;
    });
    ASSERT_TRUE(waitForCall("favorite 0 own 1"));
    onGui([&] {
        EXPECT_EQ(view_.take(), Calls{"favorite 0 own 1"}) << "nothing saved: no network error";
        presenter_->onClearHistoryRequested();
        EXPECT_EQ(view_.take(), Calls{"loading 1"});
        return 0;
    });
    ASSERT_TRUE(waitForCall("loading 0"));
    onGui([&] {
        EXPECT_EQ(view_.take(), (Calls{"history 0", "loading 0"}));
        EXPECT_TRUE(saved->recentDevices().empty()) << "the next history shows nothing either";
        return 0;
    });

    backend_->setFaults(std::string(R"({")") + kRecent + R"(":{"kind":"status","status":503,"count":-1}})");
    onGui([&] { return presenter_->onClearHistoryRequested(), 0; });
    ASSERT_TRUE(waitForCall("network error"));
    onGui([&] {
        EXPECT_EQ(view_.take(), (Calls{"loading 1", "loading 0", "network error"}));
        return 0;
    });
}

// Each renewal period goes to orvo_server and is reported by its name; a
// code type that needs the held custom code carries it, and changing the
// custom code asks for the new one first.
TEST_F(RemoteAssistPresenterTest, RenewalPeriodsAndCodeTypesTravelWithWhatTheyNeed) {
    struct Case {
        RemoteAssistRefreshType type;
        const char* sentRefresh;
        const char* reported;
    };
    const Case cases[] = {
        {RemoteAssistRefreshType::Off, R"("refresh_type":2)", "type_string=menu_refresh_auto_close"},
        {RemoteAssistRefreshType::EveryHour, R"("refresh_type":3)", "type_string=menu_refresh_every_hour"},
        {RemoteAssistRefreshType::Every12Hours, R"("refresh_type":4)", "type_string=menu_refresh_every_12_hours"},
        {RemoteAssistRefreshType::Every24Hours, R"("refresh_type":5)", "type_string=menu_refresh_every_24_hours"},
        {RemoteAssistRefreshType::AfterEachSession, R"("refresh_type":6)",
         "type_string=menu_refresh_after_each_remote"},
    };
    onGui([&] { return pushSettings(settingsInfo("555666777", 0, 0, 6, "mine8888")), 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        server_->clear();
        onGui([&] {
            std::lock_guard lock(reportsMutex_);
            reports_.clear();
            return 0;
        });
        onGui([&] { return presenter_->onRefreshCodeFrequencyRequested(c.type), 0; });
        ASSERT_TRUE(orvo_test::waitFor([&] { return assistRequests().size() == 1; }));
        EXPECT_NE(assistRequests().at(0).find(c.sentRefresh), std::string::npos) << assistRequests().at(0);
        EXPECT_EQ(reportFields("click_newUI_assistance_refresh_frequency"), Calls{c.reported});
    }

    server_->clear();
    onGui([&] {
        view_.take();
        presenter_->onVerifyCodeTypeRequested({RemoteAssistVerifyCodeType::Both, true});
        EXPECT_EQ(view_.take(), Calls{"custom dialog mode 1 type 2 restore 0"}) << "a new custom code first";
        pushSettings(settingsInfo("555666777", 1, 0, 6, "mine8888"));
        view_.take();
        presenter_->onVerifyCodeTypeRequested({RemoteAssistVerifyCodeType::Custom, true});
        EXPECT_EQ(view_.take(), Calls{"custom dialog mode 1 type 1 restore 0"}) << "a new code for the type in use";
        pushSettings(settingsInfo("555666777", 0, 0, 6, "mine8888"));
        view_.take();
        presenter_->onVerifyCodeTypeRequested({RemoteAssistVerifyCodeType::Both, false});
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return assistRequests().size() == 1; }));
    EXPECT_NE(assistRequests().at(0).find(R"("customize_code":"mine8888")"), std::string::npos) << assistRequests().at(0);
    EXPECT_NE(assistRequests().at(0).find(R"("verify_type":2)"), std::string::npos) << assistRequests().at(0);
    const Calls names = reportNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "event_validation_all"), 1);

    // Each code type is reported by its own name.
    const std::pair<RemoteAssistVerifyCodeType, const char*> kinds[] = {
        {RemoteAssistVerifyCodeType::Temporary, "event_validation_temporary"},
        {RemoteAssistVerifyCodeType::Custom, "event_validation_custom"},
    };
    for (const auto& [kind, report] : kinds) {
        SCOPED_TRACE(report);
        onGui([&] {
            pushSettings(settingsInfo("555666777", 2, 0, 6, "mine8888"));
            std::lock_guard lock(reportsMutex_);
            reports_.clear();
            return 0;
        });
        onGui([&] { return presenter_->onVerifyCodeTypeRequested({kind, false}), 0; });
        EXPECT_EQ(reportNames(), Calls{report});
    }
}

// The road of a typed code: the partner wants a code, the held one goes at
// once; a wrong one brings the prompt with its error, the prompt's code
// connects and the attempt ends.
TEST_F(RemoteAssistPresenterTest, AHeldCodeIsSentWhenAskedAndAWrongOneBringsThePrompt) {
    backend_->setRoutes(
        orvo_test::routesJson({{kModePath, 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"by_code"})"},
                               {kByCodePath, 200, 1131, "wrong code", "{}"}}));
    onGui([&] {
        EXPECT_TRUE(presenter_->onStartRemoteAssistRequested({"123456789", "c0de", 0, 0, 0}).loginRequired);
        EXPECT_EQ(view_.take(), Calls{"login required 123456789"});
        EXPECT_TRUE(presenter_->continueStartRequest({"123456789", "c0de", 0, 301, 0}).expired);
        EXPECT_TRUE(presenter_->continueStartRequest({"", "c0de", 0, 0, 0}).missingId);
        EXPECT_TRUE(presenter_->continueStartRequest({"123456789", "c0de", 0, 300, 0}).started);
        EXPECT_EQ(view_.take(), Calls{"connect loading 123456789"});
        return 0;
    });
    ASSERT_TRUE(waitForCall("password prompt 123456789 error"));
    EXPECT_EQ(byCodeBodies().size(), 1u);
    EXPECT_NE(byCodeBodies().at(0).find("c0de"), std::string::npos) << "the held code went without a prompt";

    onGui([&] { return view_.take(), presenter_->onRecvInputedText({"123456789", "wrong-again"}), 0; });
    ASSERT_TRUE(waitForCall("password error"));
    backend_->setRoutes(orvo_test::routesJson({{kByCodePath, 200, 0, "ok", R"({"token":"room-tok"})"}}));
    onGui([&] { return view_.take(), presenter_->onRecvInputedText({"123456789", "r1ght"}), 0; });
    ASSERT_TRUE(waitForCall("finish"));
    onGui([&] {
        EXPECT_EQ(view_.take(), (Calls{"close prompts", "current partner 123456789 r1ght", "finish"}));
        return 0;
    });
}

TEST_F(RemoteAssistPresenterTest, ControlResultsMapToPromptsAndErrorKinds) {
    struct Case {
        int32_t stage, code;
        Calls calls;
    };
    const Case cases[] = {
        {1, 1130, {"connect error 123456789 kind 0"}},
        {1, 119, {"connect error 123456789 kind 1"}},
        {2, 1135, {"connect error 123456789 kind 2"}},
        {3, 1134, {"connect error 123456789 kind 2"}},
        {3, 1136, {"waiting 123456789"}},
        {2, 1133, {"password prompt 123456789"}},  // no code held: the prompt without error
        {5, 118, {"finish", "connect error 123456789 kind 0"}},
        {4, 119, {"connect error 123456789 kind 0"}},  // a failed join is no connection
        {4, 0, {"close prompts", "current partner 123456789 ", "finish"}},
        {6, 0, {"connect error 123456789 kind 0"}},  // a stage this client does not know
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stage) + "/" + std::to_string(c.code));
        onGui([&] {
            auto model = core_->modelContext()->remoteAssistModel();
            // The model still runs the row before's attempt and would start no other.
            model->discardControlRequest("123456789");
            presenter_->onRemoteControlFinished();
            presenter_->continueStartRequest({"123456789", "", 0, 0, 0});
            view_.take();
            // Results of other partners and other sources change nothing.
            model->controlResultReady.emit(model.get(), {"987654321", 0, c.stage, c.code, "x"});
            model->controlResultReady.emit(model.get(), {"123456789", 2, c.stage, c.code, "x"});
            model->controlResultReady.emit(model.get(), {"123456789", 0, c.stage, c.code, "refusé"});
            EXPECT_EQ(view_.take(), c.calls);
            return 0;
        });
    }
    onGui([&] {
        EXPECT_EQ(view_.error.message, L"refusé");
        // With the prompt open a 1136 closes it first; a cancel ends the attempt.
        auto model = core_->modelContext()->remoteAssistModel();
        model->discardControlRequest("123456789");
        presenter_->onRemoteControlFinished();
        presenter_->continueStartRequest({"123456789", "", 0, 0, 0});
        model->controlResultReady.emit(model.get(), {"123456789", 0, 1, 1133, ""});
        view_.take();
        model->controlResultReady.emit(model.get(), {"123456789", 0, 3, 1136, ""});
        EXPECT_EQ(view_.take(), (Calls{"close password prompt", "waiting 123456789"}));
        presenter_->onCancelRemoteControl("123456789");
        EXPECT_EQ(view_.take(), Calls{"finish"});
        model->controlResultReady.emit(model.get(), {"123456789", 0, 4, 0, ""});
        EXPECT_TRUE(view_.take().empty()) << "after a cancel the partner's results are not the page's";
        return 0;
    });
}

// The model starts nothing for a partner it already runs an attempt for
// (here one from the favourites, whose results never reach this page): the
// page stops connecting and says an attempt runs. A second start of the
// page's own running attempt leaves that attempt in place.
TEST_F(RemoteAssistPresenterTest, AStartTheModelRefusesEndsTheLoadingAndSaysAnAttemptRuns) {
    onGui([&] {
        signIn("u1");
        auto model = core_->modelContext()->remoteAssistModel();
        RemoteAssistControlRequestData favourite;
        favourite.source = static_cast<int32_t>(RemoteAssistControlSource::FavoriteDevice);
        favourite.remoteAssistId = "123456789";
        EXPECT_TRUE(model->requestControl(favourite));
        // A code sent from a prompt left open by an earlier attempt does not
        // make the refused start below the page's own.
        presenter_->onRecvInputedText({"123456789", "c0de"});
        view_.take();

        EXPECT_TRUE(presenter_->onStartRemoteAssistRequested({"123456789", "c0de", 0, 0, 0}).started);
        EXPECT_EQ(view_.take(), (Calls{"connect loading 123456789", "finish", "already connecting 123456789"}));
        model->controlResultReady.emit(model.get(), {"123456789", 0, 3, 1136, ""});
        EXPECT_TRUE(view_.take().empty()) << "the page waits for no attempt";
        presenter_->onHistoryStartRemoteAssistRequested({"100000004", "c4", ""});
        EXPECT_EQ(view_.take(), Calls{"start from history 100000004 c4"}) << "the page is not connecting";

        // Once the other attempt is gone the same start runs as always.
        model->discardControlRequest("123456789");
        EXPECT_TRUE(presenter_->onStartRemoteAssistRequested({"123456789", "", 0, 0, 0}).started);
        EXPECT_EQ(view_.take(), Calls{"connect loading 123456789"});
        presenter_->onStartRemoteAssistRequested({"123456789", "", 0, 0, 0});
        EXPECT_EQ(view_.take(), (Calls{"connect loading 123456789", "already connecting 123456789"}));
        model->controlResultReady.emit(model.get(), {"123456789", 0, 1, 1133, ""});
        EXPECT_EQ(view_.take(), Calls{"password prompt 123456789"}) << "the page's own attempt still runs";
        return 0;
    });
}

TEST_F(RemoteAssistPresenterTest, SmartPasteFillsAnEmptyFieldAndTheTrayTakesItBack) {
    onGui([&] {
        pushSettings(settingsInfo("555666777", 0, 0));
        presenter_->onSmartClipboardInspectionRequested();
        view_.take();
        reports_.clear();
        auto model = core_->modelContext()->remoteAssistModel();
        const std::string text = "设备ID：123456789\n设备验证码：ab12cd";
        model->smartClipboardTextReady.emit(model.get(), {text});
        EXPECT_EQ(view_.take(), (Calls{"partner text '123456789' highlighted", "connect enabled 1", "card 1 ab12cd"}));
        model->smartClipboardTextReady.emit(model.get(), {text});
        EXPECT_TRUE(view_.take().empty()) << "the same match twice is one suggestion";
        EXPECT_EQ(reportNames(), Calls{"clipboard_detection_result"});

        // Closing to the tray takes the untouched auto-filled id back.
        auto frame = core_->modelContext()->homeFrameModel();
        frame->windowActionRequested.emit(frame.get(), homeframe::HomeFrameWindowAction{1});
        EXPECT_EQ(view_.take(), (Calls{"card 0 ", "partner text ''", "connect enabled 0"}));

        // A suggestion over typed text is offered; replacing it submits.
        presenter_->onSmartClipboardInspectionRequested();
        EXPECT_FALSE(presenter_->onRemoteAssistIdInputChanged("98765"));
        reports_.clear();
        model->smartClipboardTextReady.emit(model.get(), {text});
        EXPECT_EQ(view_.take(), (Calls{"connect enabled 0", "card 2 ab12cd"})) << "offered, the typed id stays";
        EXPECT_EQ(reportFields("clipboard_detection_result"), Calls{"type_string=id"});
        presenter_->onSmartPasteReplaceRequested();
        EXPECT_EQ(view_.take(),
                  (Calls{"partner text '123456789'", "connect enabled 1", "card 0 ", "start 123456789 ab12cd 0"}));
        // An open session window for the partner is only brought forward.
        host_.open = {"123456789"};
        presenter_->onInputSubmitRequested({"123456789", "", 0});
        presenter_->onInputSubmitRequested({"12345678", "", 0});
        EXPECT_TRUE(view_.take().empty());
        EXPECT_EQ(host_.activated, Calls{"123456789"});

        // The id already typed, without a code, is nothing to suggest.
        presenter_->onRemoteAssistIdInputChanged("111222333");
        view_.take();
        reports_.clear();
        model->smartClipboardTextReady.emit(model.get(), {"设备ID：111222333"});
        EXPECT_TRUE(view_.take().empty());
        EXPECT_TRUE(reportNames().empty());
        // An id alone fills the empty field; switching smart paste off takes it back.
        presenter_->onRemoteAssistIdInputChanged("");
        view_.take();
        model->smartClipboardTextReady.emit(model.get(), {"设备ID：444555666"});
        EXPECT_EQ(view_.take(), (Calls{"partner text '444555666' highlighted", "connect enabled 1", "card 1 "}));
        EXPECT_EQ(reportFields("clipboard_detection_result"), Calls{"type_string=idonly"});
        presenter_->onSmartPasteReplaceRequested();
        EXPECT_EQ(view_.take(),
                  (Calls{"partner text '444555666'", "connect enabled 1", "card 0 ", "start 444555666  0"}));
        presenter_->onSmartPasteReplaceRequested();
        EXPECT_TRUE(view_.take().empty()) << "nothing suggested any more";
        model->smartClipboardTextReady.emit(model.get(), {"设备ID：777888999"});
        EXPECT_EQ(view_.take(), Calls{"card 2 "}) << "over the replaced id: offered";
        presenter_->onRemoteAssistIdInputChanged("");
        model->smartClipboardTextReady.emit(model.get(), {"设备ID：444555666"});
        view_.take();
        presenter_->onSmartPasteDisableRequested();
        EXPECT_FALSE(model->isSmartPasteEnabled());
        EXPECT_EQ(view_.take(), (Calls{"partner text ''", "connect enabled 0", "card 3 "}));
        model->smartClipboardTextReady.emit(model.get(), {"设备ID：111222333"});
        EXPECT_TRUE(view_.take().empty()) << "smart paste is off";
        model->setSmartPasteEnabled(true);
        return 0;
    });
}

// Minimising ends the page's turn with the clipboard but keeps the filled-in
// id; closing to the tray takes it back only while the page is the one shown,
// and any other window action changes nothing.
TEST_F(RemoteAssistPresenterTest, WindowActionsEndThePageOnlyWhileItIsShown) {
    onGui([&] {
        pushSettings(settingsInfo("555666777", 0, 0));
        view_.take();
        auto model = core_->modelContext()->remoteAssistModel();
        auto frame = core_->modelContext()->homeFrameModel();
        const auto act = [&](int32_t action) {
            frame->windowActionRequested.emit(frame.get(), homeframe::HomeFrameWindowAction{action});
        };
        const auto fill = [&](const char* id) {
            presenter_->onSmartClipboardInspectionRequested();
            model->smartClipboardTextReady.emit(model.get(), {std::string("设备ID：") + id});
            return view_.take();
        };
        EXPECT_EQ(fill("123456789"), (Calls{"partner text '123456789' highlighted", "connect enabled 1", "card 1 "}));

        act(2);
        EXPECT_TRUE(view_.take().empty()) << "not a window action of the page";
        model->smartClipboardTextReady.emit(model.get(), {"设备ID：222333444"});
        EXPECT_EQ(view_.take(), Calls{"card 2 "}) << "still the page's turn";

        act(homeframe::HomeFrameWindowAction::kMinimize);
        EXPECT_TRUE(view_.take().empty()) << "minimised: the id and its card stay";
        model->smartClipboardTextReady.emit(model.get(), {"设备ID：333444555"});
        EXPECT_TRUE(view_.take().empty()) << "minimised: the clipboard is no longer the page's";
        act(homeframe::HomeFrameWindowAction::kCloseToTray);
        EXPECT_TRUE(view_.take().empty()) << "the page was no longer shown";

        presenter_->onRemoteAssistIdInputChanged("");
        view_.take();
        EXPECT_EQ(fill("444555666"), (Calls{"partner text '444555666' highlighted", "connect enabled 1", "card 1 "}));
        presenter_->onPageClosed();
        act(homeframe::HomeFrameWindowAction::kCloseToTray);
        EXPECT_TRUE(view_.take().empty()) << "a closed page keeps its field";
        return 0;
    });
}

// The card under an auto-filled id promises to use the detected code when
// connecting: the connect button, which sends no code of its own, takes it,
// and the partner who wants a code gets it without a prompt. An id typed
// over the suggestion, or a code typed with it, goes as it is.
TEST_F(RemoteAssistPresenterTest, ConnectingAnAutoFilledIdUsesTheDetectedCode) {
    backend_->setRoutes(
        orvo_test::routesJson({{kModePath, 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"by_code"})"},
                               {kByCodePath, 200, 0, "ok", R"({"token":"room-tok"})"}}));
    onGui([&] {
        pushSettings(settingsInfo("555666777", 0, 0));
        presenter_->onSmartClipboardInspectionRequested();
        auto model = core_->modelContext()->remoteAssistModel();
        model->smartClipboardTextReady.emit(model.get(), {"设备ID：123456789\n设备验证码：ab12cd"});
        view_.take();
        presenter_->onInputSubmitRequested({"123456789", "", 0});
        EXPECT_EQ(view_.take(), (Calls{"card 0 ", "start 123456789 ab12cd 0"}));
        presenter_->onInputSubmitRequested({"123456789", "", 0});
        EXPECT_EQ(view_.take(), Calls{"start 123456789  0"}) << "the suggestion went with the first submit";

        model->smartClipboardTextReady.emit(model.get(), {"设备ID：444555666\n设备验证码：zz98yy"});
        presenter_->onInputSubmitRequested({"444555666", "typed1", 0});
        EXPECT_EQ(view_.take().back(), "start 444555666 typed1 0") << "a code of the user's own wins";
        presenter_->onRemoteAssistIdInputChanged("");
        model->smartClipboardTextReady.emit(model.get(), {"设备ID：444555666\n设备验证码：zz98yy"});
        presenter_->onRemoteAssistIdInputChanged("44455566");
        presenter_->onRemoteAssistIdInputChanged("444555667");
        view_.take();
        presenter_->onInputSubmitRequested({"444555667", "", 0});
        EXPECT_EQ(view_.take(), Calls{"start 444555667  0"}) << "an edited id drops the detected code";

        // The page starts what it was told: the held code answers the partner.
        view_.take();
        signIn("u1");
        EXPECT_TRUE(presenter_->onStartRemoteAssistRequested({"123456789", "ab12cd", 0, 0, 0}).started);
        return 0;
    });
    ASSERT_TRUE(waitForCall("finish"));
    EXPECT_FALSE(onGui([&] { return view_.saw("password prompt 123456789"); }));
    ASSERT_EQ(byCodeBodies().size(), 1u);
    EXPECT_NE(byCodeBodies().at(0).find("ab12cd"), std::string::npos) << byCodeBodies().at(0);
}

// Only a whole nine-character id enables the connect button and starts.
TEST_F(RemoteAssistPresenterTest, OnlyANineCharacterIdEnablesConnectAndStarts) {
    struct Case {
        const char* id;
        bool whole;
    };
    for (const Case c : {Case{"12345678", false}, Case{"123456789", true}, Case{"1234567890", false}}) {
        SCOPED_TRACE(c.id);
        onGui([&] {
            view_.take();
            EXPECT_EQ(presenter_->onRemoteAssistIdInputChanged(c.id), c.whole);
            EXPECT_EQ(view_.take(), Calls{std::string("connect enabled ") + (c.whole ? "1" : "0")});
            presenter_->onInputSubmitRequested({c.id, "k1", 0});
            EXPECT_EQ(view_.take(), c.whole ? Calls{std::string("start ") + c.id + " k1 0"} : Calls{});
            return 0;
        });
    }
}

// A start from a link or the history: refused without an id, only noted
// while connecting, and an open session window for the partner (keyed by
// its publisher device where it has one) is brought forward instead.
TEST_F(RemoteAssistPresenterTest, LinkAndHistoryStartsOpenTheRightPartner) {
    struct RouteCase {
        const char* name;
        RemoteAssistRouteStartData data;
        bool accepted;
        Calls calls;
    };
    const RouteCase routes[] = {
        {"not valid", {false, false, "123456789", "c1", false}, false, {}},
        {"no id", {true, false, "", "c1", false}, false, {}},
        {"connecting", {true, true, "123456789", "c1", false}, true, {"already connecting 123456789"}},
        {"valid", {true, false, "123456789", "c1", false}, true, {"partner 123456789", "start 123456789 c1 1"}},
    };
    for (const RouteCase& c : routes) {
        SCOPED_TRACE(c.name);
        onGui([&] {
            view_.take();
            EXPECT_EQ(presenter_->applyStartRequest(c.data), c.accepted);
            EXPECT_EQ(view_.take(), c.calls);
            return 0;
        });
    }
    struct HistoryCase {
        RemoteAssistHistoryStartData data;
        Calls calls, activated;
    };
    const HistoryCase history[] = {
        {{"100000001", "c2", "p1"}, {}, {"p1"}},
        {{"100000002", "", ""}, {}, {"100000002"}},
        {{"100000003", "c3", "p3"}, {"start from history 100000003 c3"}, {}},
        {{"100000004", "c4", ""}, {"start from history 100000004 c4"}, {}},
    };
    host_.open = {"p1", "100000002", "100000003"};
    for (const HistoryCase& c : history) {
        SCOPED_TRACE(c.data.id);
        onGui([&] {
            view_.take();
            host_.activated.clear();
            presenter_->onHistoryStartRemoteAssistRequested(c.data);
            EXPECT_EQ(view_.take(), c.calls);
            EXPECT_EQ(host_.activated, c.activated);
            return 0;
        });
    }
    onGui([&] {
        presenter_->continueStartRequest({"123456789", "", 0, 0, 0});
        view_.take();
        presenter_->onHistoryStartRemoteAssistRequested({"100000004", "c4", ""});
        EXPECT_TRUE(view_.take().empty()) << "one attempt at a time";
        // Enter in the partner field while the attempt runs starts no second one.
        presenter_->onInputSubmitRequested({"100000005", "", 0});
        EXPECT_EQ(view_.take(), Calls{"already connecting 100000005"});
        presenter_->onRemoteControlFinished();
        presenter_->onInputSubmitRequested({"100000005", "", 0});
        EXPECT_EQ(view_.take(), Calls{"start 100000005  0"}) << "once the attempt is over";
        return 0;
    });
}

// A start from a web link is reported with whether the link signed the
// controlled side in; the mark is the link's only. A start from the page
// is not reported.
TEST_F(RemoteAssistPresenterTest, AWebStartIsReportedWithTheLinksControlledLogin) {
    onGui([&] {
        presenter_->applyStartRequest({true, false, "123456789", "", true});
        presenter_->continueStartRequest({"123456789", "", 0, 0, 0});
        presenter_->onRemoteControlFinished();
        presenter_->continueStartRequest({"123456789", "", 1, 0, 0});
        presenter_->onRemoteControlFinished();
        presenter_->continueStartRequest({"123456789", "", 1, 0, 0});
        return 0;
    });
    EXPECT_EQ(reportFields("zoremote_support_control_start"), (Calls{"controlled_login=true", "controlled_login=false"}));
}

// Clipboard text is no suggestion before the page asked for it, during an
// attempt, or without an own id; on the page, idle and with an id it is.
TEST_F(RemoteAssistPresenterTest, ClipboardTextIsIgnoredOffThePageWhileConnectingOrWithoutAnOwnId) {
    onGui([&] {
        auto model = core_->modelContext()->remoteAssistModel();
        const auto offered = [&] {
            view_.take();
            model->smartClipboardTextReady.emit(model.get(), {"设备ID：123456789"});
            return !view_.take().empty();
        };
        pushSettings(settingsInfo("555666777", 0, 0));
        EXPECT_FALSE(offered()) << "the page was not shown";
        presenter_->onSmartClipboardInspectionRequested();
        presenter_->continueStartRequest({"987654321", "", 0, 0, 0});
        EXPECT_FALSE(offered()) << "connecting";
        presenter_->onRemoteControlFinished();
        pushSettings(settingsInfo("", 0, 0));
        EXPECT_FALSE(offered()) << "no own id";
        pushSettings(settingsInfo("555666777", 0, 0));
        EXPECT_TRUE(offered());
        // The same id with a code is a new suggestion, offered over the
        // filled-in id; switching off then leaves that id, no longer untouched.
        model->smartClipboardTextReady.emit(model.get(), {"设备ID：123456789\n设备验证码：ab12cd"});
        EXPECT_EQ(view_.take(), Calls{"card 2 ab12cd"});
        presenter_->onSmartPasteDisableRequested();
        EXPECT_EQ(view_.take(), Calls{"card 3 "});
        model->setSmartPasteEnabled(true);
        // Typing drops a suggestion, even one without a code, and its card.
        model->smartClipboardTextReady.emit(model.get(), {"设备ID：222333444"});
        EXPECT_EQ(view_.take(), Calls{"card 2 "});
        EXPECT_FALSE(presenter_->onRemoteAssistIdInputChanged("12345"));
        EXPECT_EQ(view_.take(), (Calls{"card 0 ", "connect enabled 0"}));
        return 0;
    });
}

// A clipboard owner on a private X server that answers UTF8_STRING with
// argv[1] (hex).
constexpr const char* kClipboardOwner = R"PY(
import sys
from Xlib import X, display
from Xlib.protocol import event
d = display.Display()
w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
utf8 = d.intern_atom('UTF8_STRING')
w.set_selection_owner(d.intern_atom('CLIPBOARD'), X.CurrentTime)
d.flush()
while True:
    e = d.next_event()
    if e.type != X.SelectionRequest:
        continue
    prop = e.property if e.target == utf8 else X.NONE
    if prop != X.NONE:
        e.requestor.change_property(prop, utf8, 8, bytes.fromhex(sys.argv[1]))
    e.requestor.send_event(event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                 target=e.target, property=prop))
    d.flush()
)PY";

// Showing the page reads the real clipboard and suggests what it holds.
TEST_F(RemoteAssistPresenterTest, ShowingThePageReadsTheClipboardAndSuggestsItsId) {
    orvo_test::XvfbDisplay x;
    if (!x.ok()) GTEST_SKIP() << x.error();
    orvo_test::ScopedEnvironment display("DISPLAY", x.name());
    orvo_test::TempDir temp;
    const std::string text = "设备ID：123456789";
    std::string hex;
    for (const unsigned char c : text) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    orvo_test::BackgroundProcess owner(
        {"/usr/bin/python3", temp.writeFile("owner.py", kClipboardOwner).string(), hex});
    ASSERT_TRUE(orvo_test::waitFor([] {
        return orvo_test::runProcess({"/usr/bin/python3", "-c",
                                      "from Xlib import display; d=display.Display(); "
                                      "print(d.get_selection_owner(d.intern_atom('CLIPBOARD')).id)"},
                                     {.timeout = 3s})
                   .out.size() > 2;
    }));
    onGui([&] {
        pushSettings(settingsInfo("555666777", 0, 0));
        view_.take();
        presenter_->onSmartClipboardInspectionRequested();
        return 0;
    });
    EXPECT_TRUE(waitForCall("card 1 "));
    onGui([&] {
        EXPECT_EQ(view_.take(), (Calls{"partner text '123456789' highlighted", "connect enabled 1", "card 1 "}));
        return 0;
    });
}

// Clipboard text is matched with the rules the backend sent, not the
// built-in one.
TEST_F(RemoteAssistPresenterTest, ClipboardTextIsMatchedWithTheBackendsRules) {
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/tool/configures_with_version", 200, 0, "ok",
          R"J({"remote_assist_smart_paste_rule":{"version":"1","status":0,)J"
          R"J("data":"{\"smart_paste_rules\":[{\"device_id_pattern\":\"ID#([0-9]{9})\"}]}"}})J"}}));
    auto model = core_->modelContext()->remoteAssistModel();
    onGui([&] {
        pushSettings(settingsInfo("555666777", 0, 0));
        presenter_->onSmartClipboardInspectionRequested();
        EXPECT_FALSE(matchSmartPasteText("ID#123456789", defaultSmartPasteRules(), "")) << "the built-in rule";
        model->requestSmartPasteRules();
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor(
        [&] { return onGui([&] { return model->matchSmartPasteText("ID#123456789", "").has_value(); }); }));
    onGui([&] {
        view_.take();
        model->smartClipboardTextReady.emit(model.get(), {"ID#123456789"});
        EXPECT_EQ(view_.take(), (Calls{"partner text '123456789' highlighted", "connect enabled 1", "card 1 "}));
        return 0;
    });
}

// Without a model the page's own switch decides: smart paste starts on, and
// a clipboard read is skipped while it is on.
TEST(RemoteAssistPresenterWithoutModelTest, SmartPasteSkipsTheClipboardUntilTurnedOff) {
    RemoteAssistPresenter presenter;
    testing::RecordingPageView view;
    presenter.setView(&view);
    orvo_test::StderrCapture log;
    presenter.onSmartClipboardInspectionRequested();
    RemoteAssistSettingsChangedEvent event;
    event.settings.remoteDeviceId = "123456789";
    presenter.onRemoteAssistSettingsChanged(event);
    presenter.onSmartPasteDisableRequested();
    presenter.onSmartClipboardInspectionRequested();
    const std::string text = log.finish();
    size_t skipped = 0;
    for (size_t at = text.find("clipboard_read_skipped reason=model_unavailable"); at != std::string::npos;
         at = text.find("clipboard_read_skipped reason=model_unavailable", at + 1)) {
        ++skipped;
    }
    EXPECT_EQ(skipped, 1u) << "once the id is known, and not after smart paste was turned off\n" << text;
    presenter.shutdown();
}

}  // namespace
}  // namespace client_core::remote_assist
