// An assistance request from orvo_server (its stand-in on the client's real
// IPC socket) through the client core's home frame model and presenter into
// the home content's notification box on a real X display, and the user's
// answer back to orvo_server: each request gets exactly one answer, whether
// it is declined by a click, left to count down or allowed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "client_core/homepage/homeframe/presenter/home_frame_presenter.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/model/model_context.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/remote_assist_request_box.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/temp_dir.h"
#include "utils/string/encoding.h"

namespace {

using client_ui::notify_center::RemoteAssistRequestBox;
using kit_test::waitUntil;

constexpr int kAssistRequestNotification = 28;
constexpr int kAssistAnswerRequest = 32;

using Answer = std::pair<std::string, bool>;  // control id, allowed

class HomeAssistAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        shared::business_state::setMachineDataDirectoryOverride(machine_.path());
        std::filesystem::create_directories(dir_.path() / "ipc");
        discovery_.emplace(dir_.path() / "ipc");
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_->discovery());
        server_->start();
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        core_->modelContext()->createModels();
        core_->ipcSvrProxy()->connect();
        ASSERT_TRUE(waitUntil([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }, 20000));

        boxes_ = client_ui::notify_center::NotifyBoxManager::instance();
        boxes_->setPolicy(&policy_);
        auto frame = std::make_unique<client_core::homeframe::HomeFramePresenter>();
        frame->attachModelContext(core_->modelContext());
        content_ = std::make_unique<client_ui::home::HomePageContent>();
        content_->initializeLinuxRuntime(nullptr, std::move(frame), client_ui::home::HomeWindowServices{}, nullptr);
    }

    void TearDown() override {
        if (boxes_) {
            boxes_->closeAll();
            boxes_->setPolicy(nullptr);
        }
        content_.reset();
        if (core_) core_->stop();
        core_.reset();
        server_.reset();
        shared::business_state::setMachineDataDirectoryOverride({});
    }

    void pushRequest(const std::string& controlId, const std::string& name) {
        server_->push(
            nlohmann::json{{"cmd", kAssistRequestNotification}, {"control_id", controlId}, {"control_name", name}}
                .dump());
    }

    // The request's box once it is on screen, null when it never shows.
    static RemoteAssistRequestBox* shownBox(const std::string& controlId) {
        client_ui::notify_center::NotifyMessage request;
        request.type = 1;
        request.subtype = 4;
        request.id = QString::fromStdString(controlId);
        RemoteAssistRequestBox* shown = nullptr;
        waitUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                for (auto* box : top->findChildren<RemoteAssistRequestBox*>()) {
                    if (box->matches(request) && box->isVisible() && !box->isAnswered()) shown = box;
                }
            }
            return shown != nullptr;
        });
        return shown;
    }

    // Every answer orvo_server received, in order.
    std::vector<Answer> answers() {
        std::vector<Answer> out;
        for (const std::string& payload : server_->received()) {
            auto j = nlohmann::json::parse(payload, nullptr, false);
            if (!j.is_object() || j.value("cmd", 0) != kAssistAnswerRequest) continue;
            out.emplace_back(j.value("control_id", std::string()), j.value("allow", true));
        }
        return out;
    }

    orvo_test::TempDir dir_{"orvo-home-assist-"};
    orvo_test::TempDir machine_{"orvo-home-assist-machine-"};
    std::optional<client_core::testing::TestIpcDiscovery> discovery_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    client_ui::common::testing::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
    client_ui::notify_center::MainlineNotifyCenterPolicy policy_{nullptr, nullptr};
    client_ui::notify_center::INotifyCenterManager* boxes_ = nullptr;
    std::unique_ptr<client_ui::home::HomePageContent> content_;
};

// The last request is allowed: its answer travels behind any late second
// answer to the earlier ones on the same channel, so once it has arrived the
// count of answers is final.
TEST_F(HomeAssistAnswerTest, DeclineAndTheCountDownEachSendOrvoServerOneRefusal) {
    pushRequest("ctl-1", "Ann");
    QPointer<RemoteAssistRequestBox> declined = shownBox("ctl-1");
    ASSERT_TRUE(declined) << "the request shows its box";
    const auto labels = declined->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text().contains("Ann"); }))
        << "with the requester's name";
    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
        declined->window()->grab().save(QString::fromLocal8Bit(shots) + "/home_assist_request_box.png");
    }
    QPointer<QWidget> decline = declined->bottomWidget()->secondButton();
    QTest::mouseClick(decline, Qt::LeftButton);
    // A second click during the close animation answers nothing more.
    if (decline && decline->isVisible()) QTest::mouseClick(decline, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !answers().empty(); })) << "the refusal reaches orvo_server";

    pushRequest("ctl-2", "Bo");
    RemoteAssistRequestBox* countingDown = shownBox("ctl-2");
    ASSERT_NE(countingDown, nullptr) << "a later request still shows its box";
    for (int tick = 0; tick < 60; ++tick) countingDown->bottomWidget()->onTimerTimeOut();

    pushRequest("ctl-3", "Cy");
    RemoteAssistRequestBox* allowed = shownBox("ctl-3");
    ASSERT_NE(allowed, nullptr);
    QTest::mouseClick(allowed->bottomWidget()->firstButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return answers().size() >= 3 && answers().back().first == "ctl-3"; }));

    EXPECT_EQ(answers(), (std::vector<Answer>{{"ctl-1", false}, {"ctl-2", false}, {"ctl-3", true}}));
}

// Only one request box shows at a time: a later request takes the box's
// place, and the request it displaces is declined then and there, while the
// later one stays the pending one (logging out declines it). A repeat of the
// request on screen takes its place without an answer.
TEST_F(HomeAssistAnswerTest, ARequestWhoseBoxALaterOneReplacesIsDeclinedOnce) {
    pushRequest("ctl-a", "Ann");
    QPointer<RemoteAssistRequestBox> first = shownBox("ctl-a");
    ASSERT_TRUE(first);
    pushRequest("ctl-b", "Bo");
    ASSERT_NE(shownBox("ctl-b"), nullptr) << "the later request shows in its place";
    ASSERT_TRUE(waitUntil([&] { return !answers().empty(); })) << "the displaced request hears no";
    EXPECT_EQ(answers().front(), Answer("ctl-a", false));

    content_->logout(false);
    ASSERT_TRUE(waitUntil([&] { return answers().size() >= 2; })) << "the later request is still the pending one";

    pushRequest("ctl-c", "Cy");
    QPointer<RemoteAssistRequestBox> original = shownBox("ctl-c");
    ASSERT_TRUE(original);
    pushRequest("ctl-c", "Cy");
    ASSERT_TRUE(waitUntil([&] { return original.isNull(); })) << "the repeat replaces the box";
    RemoteAssistRequestBox* repeat = shownBox("ctl-c");
    ASSERT_NE(repeat, nullptr);
    QTest::mouseClick(repeat->bottomWidget()->firstButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return answers().size() >= 3 && answers().back().first == "ctl-c"; }));

    EXPECT_EQ(answers(), (std::vector<Answer>{{"ctl-a", false}, {"ctl-b", false}, {"ctl-c", true}}));
}

// What the home content sends orvo_server on its own: clipboard text only
// while a session into this machine runs, and a signalling reconnect only
// while the home window shows. A request sent last marks the point by which
// any earlier one has arrived.
TEST_F(HomeAssistAnswerTest, ClipboardTextAndReconnectsGoToOrvoServerOnlyWhenTheyApply) {
    constexpr int kClipboardTextRequest = 16;
    const auto clipboardTexts = [&] {
        std::vector<std::string> out;
        for (const std::string& payload : server_->received()) {
            auto j = nlohmann::json::parse(payload, nullptr, false);
            if (j.is_object() && j.value("cmd", 0) == kClipboardTextRequest) out.push_back(j.value("data", ""));
        }
        return out;
    };
    int marks = 0;
    const auto marked = [&] {
        const std::string mark = "marker-" + std::to_string(++marks);
        core_->ipcSvrProxy()->clipboardText(mark);
        return waitUntil([&] {
            const auto texts = clipboardTexts();
            return !texts.empty() && texts.back() == mark;
        });
    };
    client_core::controlled_session::ControlledSessionInfo session;
    session.deviceId = "c1";
    content_->sendClipboardTextToServer("before");
    content_->setControlledApplicationState(true, session);
    // Sixty characters: their Base64 is past a mail line and still one line.
    content_->sendClipboardTextToServer(std::string(60, 'a'));
    content_->setControlledApplicationState(false, session);
    content_->sendClipboardTextToServer("after");
    ASSERT_TRUE(marked());
    std::string encoded;
    for (int i = 0; i < 20; ++i) encoded += "YWFh";
    EXPECT_EQ(clipboardTexts(), (std::vector<std::string>{encoded, "marker-1"}));

    const auto reconnects = [&] {
        const auto all = server_->received();
        return std::count(all.begin(), all.end(), std::string(R"({"cmd":12})"));
    };
    content_->reconnectSignalServerIfVisible();
    ASSERT_TRUE(marked());
    EXPECT_EQ(reconnects(), 0) << "the home window is hidden";
    content_->show();
    ASSERT_TRUE(waitUntil([&] { return content_->isVisible(); }));
    content_->reconnectSignalServerIfVisible();
    EXPECT_TRUE(server_->waitForPayload(R"({"cmd":12})"));
}

}  // namespace
