// Taking over a device that another controller holds, from the home window:
// the device is listed by the local business backend, so the home frame's
// presenter finds it and its control connection, and the window's session
// launcher records the sessions it is asked to start.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <vector>

#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/homeframe/presenter/home_frame_presenter.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_core/homepage/navigation/home_navigation.h"
#include "client_ui/shell/features/device_manager/device_manager_view.h"
#include "client_ui/shell/features/home/home_page_assembler.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/home/home_page_main_window.h"
#include "client_ui/shell/features/video_ui/home_video_window_manager.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "tests/support/business_exchange.h"
#include "tests/support/client_backend_widget_test.h"

namespace {

using client_core::homeframe::HomeControlSessionLaunch;
using client_core::homeframe::HomeFrameDeviceControlRequest;

// "busy" is online and controlled by another device.
const std::string kDeviceList =
    R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
    R"("my_binded_devices":[)"
    R"({"device_id":"busy","alias":"Lab","status":"CONNECTED","platform":8,"controllable":true,)"
    R"("controlled_support":true,"version_name":"4.50.0.7156","participants_info":)"
    R"([{"device_id":"other","client_id":"other"}]}]})";

class HomeTakeOverTest : public orvo_test::ClientBackendWidgetTest {
protected:
    HomeTakeOverTest() : ClientBackendWidgetTest("orvo-test-home-takeover-") {}

    void SetUp() override {
        ClientBackendWidgetTest::SetUp();
        if (IsSkipped()) return;
        backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/list", 200, 0, "ok", kDeviceList}}));
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        auto* context = core_->modelContext();
        context->createModels();
        context->myDeviceModel()->start("user-1");
        ASSERT_TRUE(kit_test::waitUntil([&] { return context->myDeviceModel()->hasDeviceList(); }, 20000));
        window_ = std::make_unique<client_ui::home::HomePageMainWindow>();
        client_ui::home::HomeWindowServices services;
        services.sessionWindows = &sessionWindows_;
        services.sessionLauncher = [this](const HomeControlSessionLaunch& launch) { launches_.push_back(launch); };
        window_->assemble(std::make_unique<client_ui::home::HomePageAssembler>(context, std::move(services)));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        window_.reset();
        ClientBackendWidgetTest::TearDown();
    }
    // The take-over question in the home window, once it shows.
    ui_kit::CommandMessageBox* question() const {
        auto* frame = window_->messageWindow();
        auto* box = frame ? frame->findChild<ui_kit::CommandMessageBox*>() : nullptr;
        return box && box->isVisible() && box->okButton()->text() == ui_text::kTakeOverDevice2 ? box : nullptr;
    }

    client_ui::video_ui::HomeVideoWindowManager sessionWindows_;
    std::unique_ptr<client_ui::home::HomePageMainWindow> window_;
    std::vector<HomeControlSessionLaunch> launches_;
};

// Controlling a device someone else controls asks first; Cancel starts
// nothing, "Take over device" starts a forced session for that device.
TEST_F(HomeTakeOverTest, TakingOverStartsTheControlAndCancellingDoesNot) {
    HomeFrameDeviceControlRequest request;
    request.deviceId = "busy";
    request.source = "desktop";
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "take over" : "cancel");
        core_->modelContext()->homeFrameModel()->requestDeviceControl(request);
        ASSERT_TRUE(kit_test::waitUntil([&] { return question() != nullptr; })) << "no take-over question";
        EXPECT_TRUE(launches_.empty()) << "nothing starts before the answer";
        QTest::mouseClick(confirm ? question()->okButton() : question()->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return window_->messageWindow() == nullptr; }));
        if (confirm) { EXPECT_TRUE(kit_test::waitUntil([&] { return !launches_.empty(); })); }
        QTest::qWait(0);
        ASSERT_EQ(launches_.size(), confirm ? 1u : 0u);
    }
    EXPECT_EQ(launches_[0].request.deviceId, "busy");
    EXPECT_TRUE(launches_[0].forceStart) << "a take-over forces the start";
}

// The side panel's requests reach the home frame: a device's control
// request goes through the same checks (here: the take-over question), a
// navigation request changes the page, a device's to that device's page.
TEST_F(HomeTakeOverTest, TheSidePanelsRequestsReachTheHomeFrame) {
    client_ui::home::HomePageContent* content = window_->content();
    client_ui::device_manager::DeviceManagerView* panel = content->sidePanel();
    ASSERT_NE(panel, nullptr);
    Q_EMIT panel->deviceControlRequested(QStringLiteral("busy"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return question() != nullptr; })) << "the control request went nowhere";
    QTest::mouseClick(question()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->messageWindow() == nullptr; }));
    EXPECT_TRUE(launches_.empty());

    QWidget* before = content->currentContentPage();
    client_core::navigation::HomeNavigationRequest settings;
    settings.kind = client_core::navigation::HomeNavigationKind::Settings;
    Q_EMIT panel->navigationRequested(settings);
    EXPECT_TRUE(kit_test::waitUntil([&] { return content->currentContentPage() != before; }))
        << "the navigation request went nowhere";

    client_core::navigation::HomeNavigationRequest device;
    device.kind = client_core::navigation::HomeNavigationKind::DeviceDetail;
    device.deviceId = "busy";
    Q_EMIT panel->navigationRequested(device);
    EXPECT_TRUE(kit_test::waitUntil([&] {
        return content->currentContentPage()->property("contentDeviceId").toString() == QStringLiteral("busy");
    })) << "the device route opened no page of that device";
    EXPECT_EQ(content->currentPageRoute(), QStringLiteral("busy"));
}

}  // namespace
