// The whole upgrade flow as the client shows it, on a real X display: the
// local business backend offers a forced update with its change log, the
// coordinator runs with the client's own dialogs (the upgrade prompt, the
// notification centre's result card), the stand-in "Upgrade" program
// prepares the package and a stand-in of the root service's control socket
// takes the installation request.
#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_ui/shell/features/upgrade/widget_upgrade_dialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <fstream>
#include <optional>

#include "client_core/main/client_core.h"
#include "client_core/upgrade/coordinator/coordinator_test_support.h"
#include "client_core/upgrade/model/upgrade_service_stand_in.h"
#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_middle_widget.h"
#include "client_ui/shell/features/notify_center/upgrade_message_box.h"
#include "client_ui/shell/features/upgrade/log_page_view_port.h"
#include "client_ui/shell/features/upgrade/upgrade_prompt_widget.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/string/digest.h"

namespace {

namespace fs = std::filesystem;
namespace upgrade = client_core::upgrade;
using client_ui::notify_center::UpgradeMessageBox;
using client_ui::upgrade::UpgradePromptWidget;
using kit_test::waitUntil;

const std::string kBytes = "the bytes of orvo 2.1.0";
const std::string kPackage = "orvo_2.1.0_amd64.deb";

template <typename T>
T* visibleWidget() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        if (auto* match = qobject_cast<T*>(window)) return match;
        for (T* match : window->findChildren<T*>())
            if (match->isVisible()) return match;
    }
    return nullptr;
}

void saveShot(QWidget* widget, const char* name) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty()) widget->window()->grab().save(QString::fromLocal8Bit(folder) + "/" + name);
}

class UpgradeFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        if (::geteuid() != 0) GTEST_SKIP() << "the result files are root-owned";
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        environment_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
        environment_.set("ORVO_TEST_CA", backend_.certificate());
        environment_.set("ORVO_UPGRADE_STAND_IN", std::nullopt);
        ASSERT_TRUE(backend_.writeClientSettings(dir_.path() / "backend.ini"));
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_.path() / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "2.0.0", "", dir_.path() / "cache");
        backend_.addPackage(kPackage, kBytes);
        backend_.setRoutes(R"({"/api/v1/release/fetch/update":{"code":0,"data":{"version_name":"2.1.0","url":")" +
                           backend_.directBaseUrl() + "/packages/" + kPackage + R"(","md5":")" +
                           utils::string::md5Hex(kBytes) +
                           R"(","version_code":7,"update_type":"UpdateForce",)"
                           R"("change_logs":["更快的连接","<b>修复</b>若干问题"]}}})");
        fs::create_directories(dir_.path() / "setup");
        fs::create_directories(dir_.path() / "results");
        ::chmod((dir_.path() / "results").c_str(), 0755);
        core_ = std::make_unique<client_core::ClientCore>(&ui_);
        client_ui::notify_center::NotifyBoxManager::instance()->setPolicy(&policy_);
    }
    void TearDown() override {
        client_ui::notify_center::NotifyBoxManager::instance()->closeAll();
        client_ui::notify_center::NotifyBoxManager::instance()->setPolicy(nullptr);
        coordinator_.reset();
        core_.reset();
        shared::business_api::stop();
        environment_.restore();
    }
    void makeCoordinator() {
        upgrade::UpgradeCoordinator::Options options = upgrade::testing::standInOptions(dir_.path() / "setup", nullptr);
        options.dialogs = client_ui::upgrade::makeWidgetUpgradeDialogs();
        options.installation = {dir_.path() / "control.sock", dir_.path() / "results", dir_.path() / "setup", 60000};
        coordinator_ = std::make_unique<upgrade::UpgradeCoordinator>(std::move(options));
        QObject::connect(coordinator_.get(), &upgrade::UpgradeCoordinator::startupFinished,
                         [this](bool allowed) { startupResults_.push_back(allowed); });
    }

    orvo_test::BusinessBackend backend_;
    orvo_test::TempDir dir_{"orvo-upgrade-flow-"};
    orvo_test::ScopedEnvironments environment_;
    upgrade::testing::QtUiDelegate ui_;
    std::unique_ptr<client_core::ClientCore> core_;
    client_ui::notify_center::MainlineNotifyCenterPolicy policy_{[](const QString&) {}, [](const QString&) {}};
    std::unique_ptr<upgrade::UpgradeCoordinator> coordinator_;
    std::vector<bool> startupResults_;
};

// The forced update at start-up shows the prompt with its change log as
// plain text; accepting prepares the offered package and hands it to the
// installation, and the installation's result becomes the result card.
TEST_F(UpgradeFlowTest, AnOfferedUpdateIsPromptedInstalledAndItsResultCardFollows) {
    upgrade::testing::ServiceStandIn service(dir_.path() / "control.sock", true);
    makeCoordinator();
    coordinator_->startStartupFlow(false);

    UpgradePromptWidget* prompt = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (prompt = visibleWidget<UpgradePromptWidget>()) != nullptr; }, 30000))
        << "the forced update is prompted for";
    const QString log = prompt->changeLog()->scene()->text();
    EXPECT_TRUE(log.contains(QStringLiteral("更快的连接"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("<b>修复</b>若干问题"))) << "shown as it came: " << log.toStdString();
    EXPECT_EQ(prompt->changeLog()->scene()->textFormat(), Qt::PlainText);
    saveShot(prompt, "upgrade_flow_prompt.png");
    EXPECT_TRUE(service.requests().empty()) << "nothing is installed before the answer";

    QTest::mouseClick(prompt->okButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !service.requests().empty(); }, 60000)) << "the installation gets the package";
    const std::string request = service.requests()[0];
    const fs::path package = dir_.path() / "setup" / kPackage;
    EXPECT_EQ(request.rfind("UPGRADE\n" + package.string() + "\n" + utils::string::md5Hex(kBytes) + "\n2.1.0\n", 0), 0u)
        << request;
    EXPECT_EQ(service.requests().size(), 1u) << "one answer, one request";
    EXPECT_EQ(visibleWidget<UpgradePromptWidget>(), nullptr) << "the prompt went with its answer";

    std::ofstream(coordinator_->taskResultPath()) << "success";
    ASSERT_TRUE(waitUntil([&] { return coordinator_->presenter().phase() == upgrade::UpgradePhase::Idle; }, 30000))
        << "the installation's result is read";
    // The client the package restarts tells the result once its main
    // window is there.
    QWidget home;
    home.resize(920, 632);
    home.show();
    coordinator_->setMainWindow(&home);
    UpgradeMessageBox* card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = visibleWidget<UpgradeMessageBox>()) != nullptr; }, 30000))
        << "the result card follows the installation";
    EXPECT_EQ(card->middleWidget()->detailLabel()->text(), QStringLiteral("V2.1.0"));
    saveShot(card, "upgrade_flow_result_card.png");
}

}  // namespace
