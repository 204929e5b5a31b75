// The remote-assistance page with its own presenter on a client core whose
// user is already signed in: opening the page loads the recent partners from
// the local business backend, with no sign-in change to set it off.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/shell/features/remote_assist/remote_assist_content.h"
#include "client_ui/shell/features/remote_assist/remote_assist_history_item.h"
#include "client_ui/shell/features/remote_assist/remote_assist_history_panel.h"
#include "client_ui/shell/features/remote_assist/remote_assist_page.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "tests/support/business_exchange.h"
#include "tests/support/client_backend_widget_test.h"
#include "tests/support/signed_in_user.h"

namespace client_ui::remote_assist {
namespace {

// The path the test backend answers; a request for the recent partners has to arrive here to get
// the list below.
constexpr const char* kRecentPath = "/api/v1/device/share/saved/recent";
// One saved partner. Its connect_id is the value the test expects back as the id of the single
// history tile.
const std::string kRecent =
    R"({"saved":[{"connect_id":"100000001","publisher_device_id":"p1","remark":"Mum","last_connected_at":2}]})";

// Adds the remote-assistance page and its history route to the base fixture, whose backend,
// delegate and core members it uses.
class RemoteAssistPageHistoryTest : public orvo_test::ClientBackendWidgetTest {
protected:
    RemoteAssistPageHistoryTest() : ClientBackendWidgetTest("orvo-test-remote-assist-") {}

    void SetUp() override {
        ClientBackendWidgetTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be asked
        // for here before the backend is used.
        if (IsSkipped()) return;
        // The route is in place before the core exists, so even the first request finds its
        // answer.
        backend_->setRoutes(orvo_test::routesJson({{kRecentPath, 200, 0, "ok", kRecent}}));
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        // signIn goes through the login model, so the models must be created before a test body
        // runs.
        core_->modelContext()->createModels();
    }
    void TearDown() override {
        // The page goes before the base tears down the core and backend it works with.
        page_.reset();
        ClientBackendWidgetTest::TearDown();
    }
    void signIn(const std::string& userId) {
        core_->modelContext()->loginModel()->onUserLoginInfo(orvo_test::signedInUser(userId));
    }
    // Ids in the order the panel holds its tiles; an empty list means nothing has been loaded yet.
    QStringList historyIds() const {
        QStringList ids;
        for (const RemoteAssistHistoryItem* tile : page_->content()->historyPanel()->tiles()) ids.append(tile->id());
        return ids;
    }

    std::unique_ptr<RemoteAssistPage> page_;
};

TEST_F(RemoteAssistPageHistoryTest, OpeningThePageLoadsTheSignedInUsersHistory) {
    // Signing in before the page is built is the point of the test: the other way round, the
    // sign-in itself could set off the loading.
    signIn("u1");
    // The typed null picks the constructor that takes a window host, the one that gives the page
    // its own presenter.
    page_ = std::make_unique<RemoteAssistPage>(
        nullptr, static_cast<client_core::remote_assist::IRemoteAssistWindowHost*>(nullptr));
    page_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    // The list travels through the local backend and arrives some time after the page is shown,
    // hence the long limit.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !historyIds().isEmpty(); }, 20000)) << "no history after opening";
    EXPECT_EQ(historyIds(), QStringList{QStringLiteral("100000001")});
    EXPECT_TRUE(page_->content()->historyPanel()->isVisible());
}

}  // namespace
}  // namespace client_ui::remote_assist
