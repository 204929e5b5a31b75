// The all-devices page made while nobody is signed in, then the sign-in and
// the sign-out, with the list answered by the local business backend.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <memory>

#include "client_core/homepage/all_device/model/all_device_model.h"
#include "client_core/login/model/login_types.h"
#include "client_core/main/client_core.h"
#include "client_ui/shell/features/all_device/all_device_list.h"
#include "client_ui/shell/features/all_device/all_device_view.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "tests/support/business_exchange.h"
#include "tests/support/client_backend_widget_test.h"

namespace {

using client_core::all_device::AllDeviceModel;
using client_core::all_device::AllDevicePresenter;
using client_ui::all_device::AllDeviceView;

// listQueries() matches this as a prefix, so a request with a query string after the path counts
// too.
constexpr const char* kListPath = "/api/v1/device/groups/of/my";
// The tests look for "pc", the entry that is not the current device "me".
const std::string kList =
    R"({"current_device_id":"me","desktop_devices":[{"device_id":"me","alias":"Mine","platform":8},)"
    R"({"device_id":"pc","alias":"Office","platform":8}],"mobile_devices":[],"tv_devices":[]})";

// Setting state directly changes the identity silently, which suits the time before a page exists;
// change() also tells the listeners. It stores the new state before emitting, so a listener that
// calls loginIdentityState() from its handler reads the new value.
struct FakeLogin : ILoginIdentityModel {
    LoginIdentityState state = LoginIdentityState::kGuest;
    LoginIdentityState loginIdentityState() const override { return state; }
    void change(LoginIdentityState next) {
        state = next;
        loginIdentityStateChanged.emit(this, next);
    }
};

struct FailedLists {
    // Atomic, so the failure may be counted on another thread than the one that polls it.
    std::atomic<int> count{0};
    void onFailed(const client_core::all_device::AllDeviceListLoadFailedEvent&) { ++count; }
};

class AllDeviceSignInTest : public orvo_test::ClientBackendWidgetTest {
protected:
    AllDeviceSignInTest() : ClientBackendWidgetTest("orvo-test-all-device-") {}

    void SetUp() override {
        ClientBackendWidgetTest::SetUp();
        // A skip inside the base SetUp() only leaves that function, so it has to be checked again
        // before backend_ is used.
        if (IsSkipped()) return;
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        backend_->setRoutes(orvo_test::routesJson({{kListPath, 200, 0, "ok", kList}}));
    }
    void TearDown() override {
        // The view goes first because its presenter shares the model, and both go before the base
        // class takes down what they ran on.
        view_.reset();
        model_.reset();
        ClientBackendWidgetTest::TearDown();
    }
    void makePage() {
        model_ = std::make_shared<AllDeviceModel>();
        // Connected before the view is made, so that a failure of the page's very first query is
        // counted as well.
        model_->listLoadFailed.connect(utils::makeSignalSlot<const client_core::all_device::AllDeviceListLoadFailedEvent>(
            &failedLists_, &FailedLists::onFailed));
        view_ = std::make_unique<AllDeviceView>(nullptr, std::make_unique<AllDevicePresenter>(model_, &login_));
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }
    bool listsPc() const { return view_->deviceList()->listModel()->rowOf("pc") >= 0; }
    size_t listQueries() const {
        size_t count = 0;
        for (const auto& request : orvo_test::recordedRequests(*backend_)) {
            count += request.path.rfind(kListPath, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    FakeLogin login_;
    FailedLists failedLists_;
    std::shared_ptr<AllDeviceModel> model_;
    std::unique_ptr<AllDeviceView> view_;
};

// The page was built for a guest; the sign-in alone must bring the list,
// and a sign-out takes it away again.
TEST_F(AllDeviceSignInTest, APageMadeForAGuestListsTheDevicesOnceTheUserSignsIn) {
    makePage();
    EXPECT_TRUE(view_->isGuestLayout());
    // One pass of the event loop lets a query that was merely queued come out before the count is
    // read.
    QTest::qWait(0);
    EXPECT_EQ(listQueries(), 0u) << "a guest asks for nothing";

    login_.change(LoginIdentityState::kUser);
    ASSERT_TRUE(kit_test::waitUntil([&] { return listsPc(); }, 20000)) << "the list never came after the sign-in";
    EXPECT_FALSE(view_->isLoading());
    EXPECT_EQ(listQueries(), 1u);

    login_.change(LoginIdentityState::kGuest);
    // There is no wait here: layout, list and loading flag must all have changed by the time
    // change() returns.
    EXPECT_TRUE(view_->isGuestLayout());
    EXPECT_FALSE(listsPc()) << "the signed-out page keeps no device";
    EXPECT_FALSE(view_->isLoading());
}

// A page made for a signed-in user asks once, as before.
TEST_F(AllDeviceSignInTest, APageMadeForASignedInUserAsksOnce) {
    login_.state = LoginIdentityState::kUser;
    makePage();
    ASSERT_TRUE(kit_test::waitUntil([&] { return listsPc(); }, 20000));
    EXPECT_EQ(listQueries(), 1u);
}

// A broken backend's list, nested a million levels deep, is a failed query:
// the client and the page stay up, and the next good answer is shown.
TEST_F(AllDeviceSignInTest, AListNestedAMillionLevelsDeepIsAFailedQuery) {
    // The brackets balance, a million of each, so the text is well formed and only its depth is
    // unusual.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    // The last field spells out a whole reply with code 0, so the failure comes from the nested
    // list and not from an error code. The two closing braces end the data object and the reply.
    backend_->setRoutes(orvo_test::routesJson(
        {{kListPath, 200, 0, "", "",
          R"({"code":0,"msg":"ok","data":{"current_device_id":"me","desktop_devices":)" + deep + "}}"}}));
    login_.state = LoginIdentityState::kUser;
    makePage();
    ASSERT_TRUE(kit_test::waitUntil([&] { return failedLists_.count == 1; }, 20000));
    EXPECT_FALSE(listsPc());

    backend_->setRoutes(orvo_test::routesJson({{kListPath, 200, 0, "ok", kList}}));
    // The good route is in place before this second query, which goes through the same model the
    // page already follows.
    model_->queryAllDeviceList();
    ASSERT_TRUE(kit_test::waitUntil([&] { return listsPc(); }, 20000)) << "the page no longer takes a list";
}

}  // namespace
