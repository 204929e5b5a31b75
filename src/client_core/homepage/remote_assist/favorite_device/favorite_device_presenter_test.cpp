// The favourite-devices page's presenter on the client's own models, the
// business backend stand-in and a page that writes down what it is told.

#include "client_core/homepage/remote_assist/favorite_device/favorite_device_presenter.h"

#include <gtest/gtest.h>

#include <mutex>

#include "client_core/homepage/remote_assist/model/client_core_backend_test.h"
#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_saved_device_model.h"
#include "client_core/homepage/remote_assist/presenter/remote_assist_page_view.h"
#include "client_core/login/model/login_model.h"
#include "client_core/model/model_context.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/business_exchange.h"
#include "tests/support/signed_in_user.h"
#include "tests/support/wait_for.h"

namespace client_core::favorite_device {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

constexpr char kFavorites[] = "/api/v1/device/share/saved/favorites";

class RecordingFavoriteView : public IFavoriteDeviceView {
public:
    Calls calls;
    FavoriteDeviceViewState state;
    FavoriteRemoteAssistError error;

    Calls take() { return std::exchange(calls, {}); }
    bool saw(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    void render(const FavoriteDeviceViewState& s) override {
        state = s;
        calls.push_back("render " + std::to_string(s.items.size()) + " " + std::to_string(s.contentHeight));
    }
    void showAddFavoriteDeviceLoginRequired() override { calls.push_back("add login required"); }
    void showAddFavoriteDevice() override { calls.push_back("add dialog"); }
    void showFavoriteOperationFinished(const FavoriteOperationResult& r) override {
        calls.push_back(std::string("finished ok ") + (r.ok ? "1" : "0") + " not found " +
                        (r.deviceNotFound ? "1" : "0"));
    }
    void showFavoriteOperationRejected() override { calls.push_back("rejected"); }
    void showFavoriteRemoteAssistStarted(const std::string& id) override { calls.push_back("started " + id); }
    void showFavoriteRemoteAssistFinished(const std::string& id) override { calls.push_back("over " + id); }
    void showFavoriteRemoteAssistPasswordInput(const FavoritePasswordPrompt& p) override {
        calls.push_back("prompt " + p.assistId + (p.showPasswordError ? " error" : ""));
    }
    void showFavoriteRemoteAssistPasswordError() override { calls.push_back("password error"); }
    void closeFavoriteRemoteAssistPasswordInput() override { calls.push_back("close prompt"); }
    void showFavoriteRemoteAssistWaiting(const std::string& id) override { calls.push_back("waiting " + id); }
    void closeFavoriteRemoteAssistBoxes() override { calls.push_back("close boxes"); }
    void showFavoriteRemoteAssistError(const FavoriteRemoteAssistError& e) override {
        error = e;
        calls.push_back("error " + e.assistId + " type " + std::to_string(e.errorType));
    }
};

class OpenWindows : public remote_assist::IRemoteAssistWindowHost {
public:
    std::string open;
    bool activateRemoteAssistWindow(const std::string& id) override { return id == open; }
};

std::string favorite(const std::string& id, const std::string& remark) {
    return R"({"connect_id":")" + id + R"(","publisher_device_id":"p-)" + id + R"(","remark":")" + remark +
           R"(","is_favorite":true,"favorited_at":1})";
}

class FavoriteDevicePresenterTest : public remote_assist::testing::ClientCoreBackendTest {
protected:
    template <typename F>
    auto onGui(F f) {
        return gui_.run(f);
    }
    void SetUp() override {
        ClientCoreBackendTest::SetUp();
        if (IsSkipped()) return;
        shared::reporting::testing::setReportCallHook([this](shared::reporting::testing::ReportCall call) {
            std::lock_guard lock(reportsMutex_);
            reports_.push_back(std::move(call));
        });
        onGui([&] {
            core_->modelContext()->createModels();
            presenter_ = std::make_unique<FavoriteDevicePresenter>();
            presenter_->setView(&view_);
            presenter_->setWindowHost(&windows_);
            return 0;
        });
    }
    void releaseModels() override {
        if (presenter_) {
            presenter_->clearWindowHost();
            presenter_->clearView();
        }
        presenter_.reset();
    }
    void afterClientCore() override { shared::reporting::testing::clearReportCallHook(); }

    bool waitForCall(const std::string& call) {
        return orvo_test::waitFor([&] { return onGui([&] { return view_.saw(call); }); }, 10s);
    }
    void signIn(const std::string& userId) {
        core_->modelContext()->loginModel()->onUserLoginInfo(orvo_test::signedInUser(userId));
    }
    std::vector<shared::reporting::testing::ReportCall> reports() {
        std::lock_guard lock(reportsMutex_);
        return reports_;
    }
    void emitResult(const std::string& id, int32_t source, int32_t stage, int32_t code) {
        auto model = core_->modelContext()->remoteAssistModel();
        model->controlResultReady.emit(model.get(), {id, source, stage, code, "nope"});
    }

    RecordingFavoriteView view_;
    OpenWindows windows_;
    std::unique_ptr<FavoriteDevicePresenter> presenter_;
    std::mutex reportsMutex_;
    std::vector<shared::reporting::testing::ReportCall> reports_;
};

TEST_F(FavoriteDevicePresenterTest, TheListFollowsTheSignInAndEditsGoThroughTheBackend) {
    backend_->setRoutes(orvo_test::routesJson(
        {{kFavorites, 200, 0, "ok",
          R"({"saved":[)" + favorite("100000001", "100000001") + "," + favorite("100000002", "Office") + "," +
              favorite("12345678", "short") + "," + favorite("1234567890", "long") + "," +
              favorite("12345678x", "letter") + "," + favorite("100000003", "Mum") + "]}"}}));
    onGui([&] {
        presenter_->refreshFavoriteDevices();
        presenter_->onAddClicked();
        EXPECT_EQ(view_.take(), (Calls{"render 0 320", "add login required"})) << "signed out";
        signIn("u1");
        return 0;
    });
    ASSERT_TRUE(waitForCall("render 3 180")) << "ids of eight, ten or a letter are left out";
    onGui([&] {
        EXPECT_EQ(view_.state.items[1].name, L"Office");
        view_.take();
        presenter_->onAddClicked();
        EXPECT_EQ(view_.take(), Calls{"add dialog"});

        // An id already listed is updated, and both reports go out.
        reports_.clear();
        EXPECT_TRUE(presenter_->onAddDeviceConfirm({"100000002", "", L"Büro"}));
        EXPECT_FALSE(presenter_->onDeleteRequested("999999999"));
        EXPECT_FALSE(presenter_->onUpdateRequested({"999999999", "", L"x"}));
        EXPECT_EQ(view_.take(), (Calls{"rejected", "rejected"})) << "unknown ids send nothing";
        return 0;
    });
    ASSERT_TRUE(waitForCall("finished ok 1 not found 0"));
    const auto sent = orvo_test::recordedRequests(*backend_);
    size_t posts = 0;
    for (const auto& r : sent) {
        if (r.method == "POST" && r.path == kFavorites) {
            ++posts;
            EXPECT_NE(r.body.find("Büro"), std::string::npos) << r.body;
        }
    }
    EXPECT_EQ(posts, 1u);
    const auto calls = reports();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "event_assistance_addlist_num");
    EXPECT_EQ(calls[0].fields.entries().at(0).value, shared::reporting::ReportValue(3));
    EXPECT_EQ(calls[0].fields.entries().at(1).value, shared::reporting::ReportValue(2)) << "two named by the user";
    EXPECT_EQ(calls[1].name, "event_assistance_add");

    // A success reloads the list; signing out empties the page at once.
    ASSERT_TRUE(orvo_test::waitFor([&] {
        return onGui([&] { return std::count(view_.calls.begin(), view_.calls.end(), "render 3 180") == 1; });
    }));
    onGui([&] {
        view_.take();
        core_->modelContext()->loginModel()->onLogoutNotification();
        EXPECT_EQ(view_.take(), Calls{"render 0 320"});
        return 0;
    });
}

// A listed device's edit saves the new name; a list the backend refuses is
// told as a refusal and leaves the page as it was.
TEST_F(FavoriteDevicePresenterTest, AnEditSavesTheNameAndARefusedListIsTold) {
    backend_->setRoutes(orvo_test::routesJson(
        {{kFavorites, 200, 0, "ok", R"({"saved":[)" + favorite("100000002", "Office") + "]}"}}));
    onGui([&] { return signIn("u1"), 0; });
    ASSERT_TRUE(waitForCall("render 1 60"));
    onGui([&] {
        view_.take();
        EXPECT_TRUE(presenter_->onUpdateRequested({"100000002", "", L"Desk"}));
        return 0;
    });
    ASSERT_TRUE(waitForCall("finished ok 1 not found 0"));
    ASSERT_TRUE(waitForCall("render 1 60")) << "the saved name is shown";
    size_t posts = 0;
    for (const auto& r : orvo_test::recordedRequests(*backend_)) {
        if (r.method != "POST" || r.path != kFavorites) continue;
        ++posts;
        EXPECT_NE(r.body.find(R"("remark":"Desk")"), std::string::npos) << r.body;
    }
    EXPECT_EQ(posts, 1u);

    backend_->setFaults(std::string(R"({")") + kFavorites + R"(":{"kind":"status","status":503,"count":-1}})");
    onGui([&] {
        view_.take();
        presenter_->refreshFavoriteDevices();
        return 0;
    });
    ASSERT_TRUE(waitForCall("rejected"));
    onGui([&] {
        EXPECT_EQ(view_.take(), Calls{"rejected"}) << "the list stays";
        EXPECT_EQ(view_.state.items.size(), 1u);

        // Without a page the answers still say whether the device is listed.
        presenter_->clearView();
        EXPECT_TRUE(presenter_->onUpdateRequested({"100000002", "", L"Den"}));
        EXPECT_FALSE(presenter_->onUpdateRequested({"999999999", "", L"x"}));
        EXPECT_TRUE(presenter_->onDeleteRequested("100000002"));
        EXPECT_FALSE(presenter_->onDeleteRequested("999999999"));
        EXPECT_TRUE(view_.calls.empty());
        presenter_->setView(&view_);
        return 0;
    });
}

TEST_F(FavoriteDevicePresenterTest, ConnectingUsesTheSavedCodeAndRunsThePrompts) {
    onGui([&] {
        auto saved = core_->modelContext()->remoteAssistSavedDeviceModel();
        remote_assist::RemoteAssistSavedDevice known;
        known.connectId = "200000001";
        known.code = "s4ved";
        std::vector<remote_assist::RemoteAssistSavedDevice> devices(4, known);
        devices[1].connectId = "20000000";
        devices[2].connectId = "2000000010";
        devices[3].connectId = "20000000x";
        saved->listChanged.emit(saved.get(),
                                remote_assist::RemoteAssistSavedDeviceListChangedEvent{
                                    remote_assist::RemoteAssistSavedDeviceListType::Favorites, true, devices});
        EXPECT_EQ(view_.take(), Calls{"render 1 60"}) << "only nine-digit ids are shown";

        // A window already open for the device takes the request.
        windows_.open = "200000001";
        presenter_->onConnectRequested("200000001");
        EXPECT_TRUE(view_.take().empty());
        windows_.open.clear();
        return 0;
    });

    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v2/room/share/control_mode", 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"by_code"})"},
         {"/api/v2/room/join/share/by_code", 200, 1131, "wrong", "{}"}}));
    onGui([&] { return presenter_->onConnectRequested("200000001"), 0; });
    // The saved code goes without a prompt; the backend calls it wrong.
    ASSERT_TRUE(waitForCall("prompt 200000001 error"));
    bool savedCodeSent = false;
    for (const auto& r : orvo_test::recordedRequests(*backend_)) {
        savedCodeSent |= r.path == "/api/v2/room/join/share/by_code" && r.body.find("s4ved") != std::string::npos;
    }
    EXPECT_TRUE(savedCodeSent);
    onGui([&] {
        EXPECT_EQ(view_.calls.front(), "started 200000001");
        view_.take();
        emitResult("200000001", 2, 3, 1131);  // the command line's attempt
        emitResult("200000009", 1, 3, 1131);  // another device
        EXPECT_TRUE(view_.take().empty());
        emitResult("200000001", 1, 3, 1131);
        emitResult("200000001", 1, 3, 1136);
        EXPECT_EQ(view_.take(), (Calls{"password error", "close prompt", "waiting 200000001"}));
        emitResult("200000001", 1, 4, 0);
        EXPECT_EQ(view_.take(), (Calls{"close boxes", "over 200000001"}));
        emitResult("200000001", 1, 4, 0);
        EXPECT_TRUE(view_.take().empty()) << "the attempt is over";

        // Unknown device: the prompt without error; cancelling it discards the attempt.
        presenter_->onConnectRequested("300000001");
        emitResult("300000001", 1, 1, 1133);
        presenter_->onCancelInputPassword();
        EXPECT_EQ(view_.take(), (Calls{"started 300000001", "prompt 300000001", "over 300000001"}));
        EXPECT_FALSE(core_->modelContext()->remoteAssistModel()->controlStatus("300000001"));

        struct Case {
            int32_t stage, code, type;
        };
        for (const Case c : {Case{1, 1130, 0}, Case{1, 119, 1}, Case{2, 1135, 2}, Case{3, 1134, 2}, Case{4, 1134, 0},
                             Case{5, 118, 0}}) {
            presenter_->onConnectRequested("300000002");
            view_.take();
            emitResult("300000002", 1, c.stage, c.code);
            EXPECT_EQ(view_.calls.back(), "error 300000002 type " + std::to_string(c.type)) << c.stage << "/" << c.code;
            EXPECT_EQ(view_.error.message, L"nope");
        }

        presenter_->onConnectRequested("300000003");
        view_.take();
        emitResult("300000003", 1, -1, 0);
        emitResult("300000003", 1, 6, 0);
        EXPECT_TRUE(view_.take().empty()) << "a stage out of range is dropped";
        emitResult("300000003", 1, 0, 0);
        EXPECT_EQ(view_.take(), Calls{"over 300000003"}) << "stage 0 ends the attempt without an error";
        return 0;
    });
}

// A favourite added without a code has nothing to send: the user is asked
// for the code, and no empty code goes out to be called wrong.
TEST_F(FavoriteDevicePresenterTest, AFavouriteWithoutASavedCodeAsksForItWithoutAnError) {
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v2/room/share/control_mode", 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"by_code"})"},
         {"/api/v2/room/join/share/by_code", 200, 1131, "wrong", "{}"}}));
    onGui([&] {
        auto saved = core_->modelContext()->remoteAssistSavedDeviceModel();
        remote_assist::RemoteAssistSavedDevice uncoded;
        uncoded.connectId = "200000002";
        saved->listChanged.emit(saved.get(),
                                remote_assist::RemoteAssistSavedDeviceListChangedEvent{
                                    remote_assist::RemoteAssistSavedDeviceListType::Favorites, true, {uncoded}});
        view_.take();
        presenter_->onConnectRequested("200000002");
        return 0;
    });
    ASSERT_TRUE(waitForCall("prompt 200000002")) << ::testing::PrintToString(onGui([&] { return view_.calls; }));
    EXPECT_FALSE(onGui([&] { return view_.saw("prompt 200000002 error"); }));
    for (const auto& r : orvo_test::recordedRequests(*backend_)) {
        EXPECT_NE(r.path, "/api/v2/room/join/share/by_code") << "an empty code was sent";
    }
}

}  // namespace
}  // namespace client_core::favorite_device
