#include "client_core/homepage/all_device/presenter/all_device_presenter.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/homepage/all_device/model/all_device_model.h"
#include "client_core/login/model/login_types.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "tests/support/business_exchange.h"
#include "tests/support/temp_dir.h"

namespace client_core::all_device {
namespace {

using client_core::testing::waitFor;

AllDeviceInfo device(const std::string& id, int32_t platform, std::vector<std::string> controllers = {},
                     bool controlledSupport = false) {
    AllDeviceInfo d;
    d.deviceId = id;
    d.alias = std::wstring(id.begin(), id.end());
    d.platform = platform;
    d.controlledSupport = controlledSupport;
    d.participantDeviceIds = std::move(controllers);
    return d;
}

TEST(AllDeviceSectionTest, ConnectabilityAndControlLinksWithinASection) {
    const auto desktop = buildAllDeviceSection(
        AllDeviceGroup::kDesktop,
        {device("me", 8), device("lin", 8), device("win", 1), device("mac", 4), device("mac2", 4, {}, true),
         device("tv", 5), device("unknown", 0)},
        "me");
    std::vector<bool> connectable;
    for (const auto& item : desktop.items) connectable.push_back(item.connectable);
    EXPECT_EQ(connectable, (std::vector<bool>{false, true, true, false, true, false, false}));
    EXPECT_TRUE(desktop.items[0].isCurrentDevice);

    // B controlled by A, in either order; C and D both by E; F by a phone.
    const auto linked = buildAllDeviceSection(
        AllDeviceGroup::kDesktop,
        {device("B", 8, {"A"}), device("A", 8), device("E", 8), device("C", 8, {"E"}), device("D", 8, {"E"}),
         device("F", 8, {"phone"}), device("G", 8), device("H", 8, {"G"})},
        "");
    const auto& i = linked.items;
    EXPECT_EQ(i[0].controllerDeviceId, "A");
    EXPECT_EQ(i[1].controlledDeviceId, "B") << "the controller listed after the device";
    EXPECT_EQ(i[2].controlledDeviceId, "D") << "the last of several";
    EXPECT_EQ(i[5].controllerDeviceId, "phone");
    EXPECT_EQ(i[6].controlledDeviceId, "H") << "the controller listed before the device";
    for (const auto& item : i) EXPECT_NE(item.controlledDeviceId, "F");
}

struct RecordingView : IAllDeviceView {
    static std::string text(const AllDeviceItemInfo& info) {
        return info.deviceId + ":" + std::string(info.deviceName.begin(), info.deviceName.end()) + ":" +
               std::to_string(info.removeAble);
    }
    std::vector<std::string> calls;
    std::vector<AllDeviceListPage> pages;
    std::vector<AllDeviceListStats> stats;
    std::vector<AllDeviceItemInfo> renamed;
    std::vector<AllDeviceDetailInfo> systemInfo;

    void showUserLayout() override { calls.push_back("user_layout"); }
    void showGuestLayout() override { calls.push_back("guest_layout"); }
    void showDeviceList(const AllDeviceListPage& page) override { pages.push_back(page); }
    void reportDeviceListShown(const AllDeviceListStats& s) override { stats.push_back(s); }
    void reportAddDeviceGuideClicked(int32_t n) override { calls.push_back("guide_clicked:" + std::to_string(n)); }
    void reportAddDeviceGuideClosed(int32_t n) override { calls.push_back("guide_closed:" + std::to_string(n)); }
    void showAddDeviceGuide() override {}
    void closeAddDeviceGuide() override {}
    void openDevicePage(const std::string& id) override { calls.push_back("open:" + id); }
    void showDeviceDetail(const AllDeviceItemInfo& info) override { calls.push_back("detail:" + text(info)); }
    void showRenamePrompt(const AllDeviceItemInfo& info) override { calls.push_back("rename:" + text(info)); }
    void openSettingsPage(const AllDeviceItemAction& action) override { calls.push_back("settings:" + action.deviceId); }
    void showRemoveConfirm(const AllDeviceItemInfo& info) override { calls.push_back("remove:" + text(info)); }
    void closeRenamePrompt() override { calls.push_back("close_rename"); }
    void showDetailRenamePrompt(const AllDeviceItemInfo& info) override {
        calls.push_back("detail_rename:" + text(info));
    }
    void showDetailRemoveConfirm(const AllDeviceItemInfo& info) override {
        calls.push_back("detail_remove:" + text(info));
    }
    void closeDetailPrompt() override { calls.push_back("close_prompt"); }
    void showDetailError() override { calls.push_back("error"); }
    void showDetailErrorLater() override { calls.push_back("error_later"); }
    void showDetailSystemInfo(const AllDeviceDetailInfo& info) override { systemInfo.push_back(info); }
    void updateDetailDevice(const AllDeviceItemInfo& info) override { calls.push_back("update:" + text(info)); }
    void showDetailRenamed(const AllDeviceItemInfo& info) override { renamed.push_back(info); }
    void closeDeviceDetail() override { calls.push_back("close_detail"); }
};

struct FakeLogin : ILoginIdentityModel {
    explicit FakeLogin(LoginIdentityState initial) : state(initial) {}
    LoginIdentityState state;
    LoginIdentityState loginIdentityState() const override { return state; }
    void change(LoginIdentityState next) {
        state = next;
        loginIdentityStateChanged.emit(this, next);
    }
};

// A presenter over a fresh model with its view attached, for a user in
// `state`.
struct AttachedPresenter {
    explicit AttachedPresenter(LoginIdentityState state = LoginIdentityState::kGuest) : login(state) {
        presenter.attachView(&view);
    }
    std::shared_ptr<AllDeviceModel> model = std::make_shared<AllDeviceModel>();
    FakeLogin login;
    RecordingView view;
    AllDevicePresenter presenter{model, &login};
};

TEST(AllDevicePresenterTest, ListsAreShownOnlyToASignedInUser) {
    AttachedPresenter rig;
    auto& [model, login, view, presenter] = rig;
    AllDeviceListLoadedEvent list;
    list.desktopDevices = {device("w", 1), device("m", 4)};
    list.mobileDevices = {device("a", 2), device("i", 3), device("h", 9)};
    list.tvDevices = {device("t", 5)};
    model->listLoaded.emit(model.get(), list);
    EXPECT_TRUE(view.pages.empty()) << "the guest layout shows no list";

    login.change(LoginIdentityState::kUser);
    model->listLoaded.emit(model.get(), list);
    list.fromPush = true;
    model->listLoaded.emit(model.get(), list);
    ASSERT_EQ(view.pages.size(), 2u);
    EXPECT_TRUE(view.pages[0].rebuild);
    EXPECT_FALSE(view.pages[1].rebuild);
    EXPECT_EQ(view.pages[0].sections.size(), 3u);
    EXPECT_EQ(view.stats, (std::vector<AllDeviceListStats>{{6, 1, 1, 1, 1, 1}})) << "a pushed update reports nothing";

    presenter.onViewStateResetRequested();
    presenter.onAddDeviceGuideClicked();
    model->listLoaded.emit(model.get(), list);
    EXPECT_TRUE(view.pages.back().rebuild);
    login.change(LoginIdentityState::kGuest);
    login.change(LoginIdentityState::kUnlogin);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"guest_layout", "user_layout", "guide_clicked:0", "guest_layout"}));
}

TEST(AllDevicePresenterTest, TheDetailDialogShowsEachFieldBesideItsOwnValue) {
    AttachedPresenter rig;
    auto& [model, login, view, presenter] = rig;
    presenter.onItemActionRequested({AllDeviceItemActionType::kShowDetail, "pc", L"Office", true});

    const std::vector<AllDeviceDetailItem> details{{L"OS", L"Debian 12"}, {L"CPU", L"x86_64"}};
    model->detailLoaded.emit(model.get(), AllDeviceDetailInfoLoadedEvent{true, "other", details});
    EXPECT_TRUE(view.systemInfo.empty()) << "another device's details stay out of the dialog";
    model->detailLoaded.emit(model.get(), AllDeviceDetailInfoLoadedEvent{true, "pc", details});
    ASSERT_EQ(view.systemInfo.size(), 1u);
    EXPECT_EQ(view.systemInfo[0].deviceName, L"Office");
    EXPECT_EQ(view.systemInfo[0].items,
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"OS", L"Debian 12"}, {L"CPU", L"x86_64"}}));
}

// The page's sections in their fixed order, each device in its own row, the
// counts reported when the list is first shown, and the total the add-device
// guide reports.
TEST(AllDevicePresenterTest, ThePageListsEachGroupInItsSectionAndCountsItsPlatforms) {
    AttachedPresenter rig(LoginIdentityState::kUser);
    auto& [model, login, view, presenter] = rig;
    AllDeviceListLoadedEvent list;
    list.desktopDevices = {device("w1", 1), device("w2", 1), device("m", 4), device("l", 8)};
    list.mobileDevices = {device("a", 2), device("i1", 3), device("i2", 3), device("i3", 3), device("h", 9)};
    list.tvDevices = {device("t1", 5), device("t2", 5)};
    list.currentDeviceId = "l";
    model->listLoaded.emit(model.get(), list);
    ASSERT_EQ(view.pages.size(), 1u);
    const AllDeviceListPage& page = view.pages[0];
    EXPECT_EQ(page.totalCount, 11);
    ASSERT_EQ(page.sections.size(), 3u);
    const std::vector<std::pair<AllDeviceGroup, std::string>> expected = {{AllDeviceGroup::kDesktop, "w1,w2,m,l"},
                                                                          {AllDeviceGroup::kMobile, "a,i1,i2,i3,h"},
                                                                          {AllDeviceGroup::kTv, "t1,t2"}};
    for (size_t s = 0; s < expected.size(); ++s) {
        std::string ids;
        for (const auto& item : page.sections[s].items) ids += (ids.empty() ? "" : ",") + item.deviceId;
        EXPECT_EQ(page.sections[s].group, expected[s].first) << s;
        EXPECT_EQ(ids, expected[s].second) << s;
    }
    EXPECT_TRUE(page.sections[0].items[3].isCurrentDevice);
    EXPECT_FALSE(page.sections[0].items[3].connectable) << "this machine";
    EXPECT_FALSE(page.sections[0].items[0].isCurrentDevice);
    // total, Windows, Android, iOS, macOS, TV
    EXPECT_EQ(view.stats, (std::vector<AllDeviceListStats>{{11, 2, 1, 3, 1, 2}}));

    presenter.onAddDeviceGuideClicked();
    presenter.onAddDeviceGuideClosed();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"user_layout", "guide_clicked:11", "guide_closed:11"}));
    login.change(LoginIdentityState::kGuest);
    presenter.onAddDeviceGuideClosed();
    EXPECT_EQ(view.calls.back(), "guide_closed:0") << "the guest layout lists no devices";
}

// The detail dialog follows its own device: the view's changes to it, the
// prompts with its current name, and nothing after it is closed.
TEST(AllDevicePresenterTest, TheDetailDialogFollowsItsDeviceUntilClosed) {
    AttachedPresenter rig;
    auto& [model, login, view, presenter] = rig;
    view.calls.clear();
    presenter.onDetailRenameRequested();
    presenter.onDetailRemoveRequested();
    EXPECT_TRUE(view.calls.empty()) << "no dialog open";
    presenter.onItemActionRequested({AllDeviceItemActionType::kShowDetail, "pc", L"Office", true});
    presenter.onDetailDeviceInfoChanged({"other", L"Elsewhere", false});
    presenter.onDetailDeviceInfoChanged({"pc", L"Desk", false});
    presenter.onDetailRenameRequested();
    presenter.onDetailRemoveRequested();
    presenter.onDetailRenameConfirmed(L"Desk");
    presenter.onDetailRemoveConfirmed();
    EXPECT_EQ(view.calls,
              (std::vector<std::string>{"detail:pc:Office:1", "update:pc:Desk:0", "detail_rename:pc:Desk:0",
                                        "detail_remove:pc:Desk:0", "close_prompt", "close_prompt", "error_later"}))
        << "the changed name is the unchanged one now, and the device became not removable";

    model->detailLoaded.emit(model.get(), AllDeviceDetailInfoLoadedEvent{false, "pc", {{L"OS", L"x"}}});
    EXPECT_TRUE(view.systemInfo.empty()) << "a failed query shows nothing";

    presenter.onDetailDialogClosed();
    view.calls.clear();
    presenter.onDetailDeviceInfoChanged({"pc", L"Again", true});
    presenter.onDetailRenameRequested();
    presenter.onDetailRemoveRequested();
    presenter.onDetailRenameConfirmed(L"Bench");
    presenter.onDetailRemoveConfirmed();
    model->detailLoaded.emit(model.get(), AllDeviceDetailInfoLoadedEvent{true, "pc", {{L"OS", L"x"}}});
    EXPECT_TRUE(view.calls.empty()) << ::testing::PrintToString(view.calls);
    EXPECT_TRUE(view.systemInfo.empty());

    presenter.onDeviceItemActivated("tv");
    EXPECT_EQ(view.calls, std::vector<std::string>{"open:tv"});
}

// The view replaces an open dialog with a newer one before the old one's
// end arrives: from then on the presenter serves the newer dialog's device.
TEST(AllDevicePresenterTest, ANewerDetailDialogTakesOverFromTheOpenOne) {
    AttachedPresenter rig;
    auto& [model, login, view, presenter] = rig;
    view.calls.clear();
    presenter.onItemActionRequested({AllDeviceItemActionType::kShowDetail, "pc", L"Office", true});
    presenter.onItemActionRequested({AllDeviceItemActionType::kShowDetail, "lab", L"Lab PC", false});
    presenter.onDetailDeviceInfoChanged({"pc", L"Desk", true});
    presenter.onDetailRenameRequested();
    presenter.onDetailRemoveRequested();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"detail:pc:Office:1", "detail:lab:Lab PC:0",
                                                    "detail_rename:lab:Lab PC:0", "detail_remove:lab:Lab PC:0"}))
        << "the older device's change is not the dialog's";

    model->detailLoaded.emit(model.get(), AllDeviceDetailInfoLoadedEvent{true, "pc", {{L"OS", L"x"}}});
    model->detailLoaded.emit(model.get(), AllDeviceDetailInfoLoadedEvent{true, "lab", {{L"OS", L"y"}}});
    ASSERT_EQ(view.systemInfo.size(), 1u);
    EXPECT_EQ(view.systemInfo[0].deviceName, L"Lab PC");
}

// Renames and removals from the detail dialog, answered by the local backend.
class AllDeviceDetailTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "",
                                                                cache_.path());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        gui_.run([&] {
            model_ = std::make_shared<AllDeviceModel>();
            presenter_ = std::make_unique<AllDevicePresenter>(model_, &login_);
            presenter_->attachView(&view_);
            presenter_->onItemActionRequested({AllDeviceItemActionType::kShowDetail, "pc", L"Office", true});
            return 0;
        });
    }
    void TearDown() override {
        if (core_) {
            gui_.run([&] {
                presenter_.reset();
                model_.reset();
                core_.reset();
                return 0;
            });
        }
        shared::business_api::ZrbBusinessEntry::instance().stop();
        BackendTest::TearDown();
    }
    template <typename F>
    auto gui(F f) {
        return gui_.run(std::move(f));
    }
    bool waitForCall(const std::string& call) {
        return waitFor([&] {
            return gui([&] { return std::find(view_.calls.begin(), view_.calls.end(), call) != view_.calls.end(); });
        });
    }

    orvo_test::TempDir cache_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    FakeLogin login_{LoginIdentityState::kGuest};
    RecordingView view_;
    std::shared_ptr<AllDeviceModel> model_;
    std::unique_ptr<AllDevicePresenter> presenter_;
};

TEST_F(AllDeviceDetailTest, RenameAndRemoveEndOnlyWithTheirOwnDevice) {
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/pc", 200, 0, "ok"},
                                               {"/api/v1/device/pc/unbind", 200, 0, "ok"}}));
    gui([&] {
        presenter_->onDetailRenameConfirmed(L"Office");
        presenter_->onDetailRenameConfirmed(L"Desk");
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui([&] { return !view_.renamed.empty(); }); })) << ::testing::PrintToString(view_.calls);
    EXPECT_EQ(view_.renamed[0].deviceName, L"Desk");
    EXPECT_EQ(view_.calls,
              (std::vector<std::string>{"guest_layout", "detail:pc:Office:1", "close_prompt", "close_prompt"}))
        << "the unchanged name sends nothing";

    gui([&] {
        presenter_->onDetailRemoveConfirmed();
        // Another device's removal, started elsewhere, answers first.
        model_->removeFinished.emit(model_.get(), AllDeviceRemoveDeviceResult{true, "other"});
        return 0;
    });
    ASSERT_TRUE(waitForCall("close_detail")) << "the dialog's own answer still closes it";
    EXPECT_EQ(view_.calls.size(), 6u) << "the other device's answer closed nothing";

    gui([&] {
        presenter_->onItemActionRequested({AllDeviceItemActionType::kShowDetail, "me", L"This", false});
        presenter_->onDetailRemoveConfirmed();
        return 0;
    });
    EXPECT_EQ(view_.calls.back(), "error_later") << "a device the view marked not removable is never sent";
}

// The backend's refusal of the dialog's rename or removal shows the error and
// keeps the dialog; an answer for the other operation is not the dialog's.
TEST_F(AllDeviceDetailTest, ARefusedRenameOrRemovalKeepsTheDialogOpen) {
    backend_->setRoutes(
        orvo_test::routesJson({{"/api/v1/device/pc", 200, 5, "no"},
                               {"/api/v1/device/pc/unbind", 200, 5, "no"},
                               {"/api/v1/device/pc/detail", 200, 0, "ok", R"({"details":[["OS","Debian"]]})"}}));
    gui([&] {
        view_.calls.clear();
        presenter_->onDetailRenameConfirmed(L"Desk");
        // A removal's answer while the dialog renames, and another device's rename.
        model_->removeFinished.emit(model_.get(), AllDeviceRemoveDeviceResult{true, "pc"});
        model_->renameFinished.emit(model_.get(), AllDeviceRenameDeviceResult{true, "other", L"Elsewhere"});
        return 0;
    });
    ASSERT_TRUE(waitForCall("error"));
    gui([&] {
        EXPECT_EQ(view_.calls, (std::vector<std::string>{"close_prompt", "error"}));
        EXPECT_TRUE(view_.renamed.empty());
        view_.calls.clear();
        presenter_->onDetailRemoveConfirmed();
        model_->renameFinished.emit(model_.get(), AllDeviceRenameDeviceResult{true, "pc", L"Desk"});
        model_->removeFinished.emit(model_.get(), AllDeviceRemoveDeviceResult{true, "other"});
        return 0;
    });
    ASSERT_TRUE(waitForCall("error"));
    gui([&] {
        EXPECT_EQ(view_.calls, (std::vector<std::string>{"close_prompt", "error"})) << "the dialog stays";
        EXPECT_TRUE(view_.renamed.empty()) << "a rename answer while removing";
        view_.calls.clear();
        presenter_->onDetailRenameRequested();
        return 0;
    });
    EXPECT_EQ(view_.calls, std::vector<std::string>{"detail_rename:pc:Office:0"}) << "still open, its name unchanged";

    // Shown, the dialog asks for its own device's details only.
    gui([&] {
        presenter_->onDetailDeviceShown("other");
        presenter_->onDetailDeviceShown("pc");
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui([&] { return view_.systemInfo.size(); }) == 1; }));
    EXPECT_EQ(view_.systemInfo[0].items, (std::vector<std::pair<std::wstring, std::wstring>>{{L"OS", L"Debian"}}));
    int detailQueries = 0;
    for (const auto& r : orvo_test::recordedRequests(*backend_)) detailQueries += r.path.ends_with("/detail") ? 1 : 0;
    EXPECT_EQ(detailQueries, 1);
}

// The list page's item menu: each entry opens its own prompt or page, and a
// confirmed prompt sends the request for the device it was opened on.
TEST_F(AllDeviceDetailTest, TheListsItemMenuOpensItsPromptAndSendsForItsDevice) {
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/lab", 200, 0, "ok"},
                                               {"/api/v1/device/lab/unbind", 200, 0, "ok"}}));
    const auto sentTo = [&](const std::string& path) {
        int count = 0;
        for (const auto& r : orvo_test::recordedRequests(*backend_)) count += r.path.starts_with(path) ? 1 : 0;
        return count;
    };
    gui([&] {
        view_.calls.clear();
        presenter_->onItemActionRequested({AllDeviceItemActionType::kRename, "lab", L"Lab PC", true});
        presenter_->onItemActionRequested({AllDeviceItemActionType::kOpenSettings, "lab", L"Lab PC", true});
        EXPECT_EQ(view_.calls, (std::vector<std::string>{"rename:lab:Lab PC:0", "settings:lab"}));
        view_.calls.clear();
        presenter_->onRenameConfirmed(L"");
        presenter_->onRenameConfirmed(L"Lab PC");
        EXPECT_EQ(view_.calls, (std::vector<std::string>{"close_rename", "close_rename"})) << "nothing to change";
        presenter_->onRenameConfirmed(L"Bench");
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return sentTo("/api/v1/device/lab") == 1; }));
    for (const auto& r : orvo_test::recordedRequests(*backend_)) {
        if (r.path.starts_with("/api/v1/device/lab")) {
            EXPECT_NE(r.body.find("Bench"), std::string::npos) << r.body;
        }
    }
    gui([&] {
        presenter_->onItemActionRequested({AllDeviceItemActionType::kRemove, "lab", L"Bench", true});
        EXPECT_EQ(view_.calls.back(), "remove:lab:Bench:0");
        presenter_->onRemoveConfirmed();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return sentTo("/api/v1/device/lab/unbind") == 1; }));
    EXPECT_EQ(sentTo("/api/v1/device/pc"), 0) << "the detail dialog's device is not touched";
}

}  // namespace
}  // namespace client_core::all_device
