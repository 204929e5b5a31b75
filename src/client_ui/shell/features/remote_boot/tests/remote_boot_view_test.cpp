// The Wake-on-LAN setup wizard on a real display over its real presenter
// and model: the check through the client's IPC channel to a stand-in of
// orvo_server, the guide's QR link from the business backend stand-in, the
// system network settings started from recording programs laid over
// /usr/bin in a private mount namespace.

#include <gtest/gtest.h>

#include <tuple>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <memory>
#include <optional>

#include "client_core/config/config_store.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/model/model_context.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_boot/check_error_widget.h"
#include "client_ui/shell/features/remote_boot/check_item_widget.h"
#include "client_ui/shell/features/remote_boot/check_list_page.h"
#include "client_ui/shell/features/remote_boot/check_page_widget.h"
#include "client_ui/shell/features/remote_boot/check_result_page.h"
#include "client_ui/shell/features/remote_boot/remote_boot_setup_box.h"
#include "client_ui/shell/features/remote_boot/remote_boot_view.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/child_geometry.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/environment/environment.h"
#include "tests/support/business_backend.h"
#include "tests/support/business_exchange.h"
#include "tests/support/temp_dir.h"

namespace client_ui::remote_boot {
namespace {

using client_core::remote_boot::RemoteBootCheckItem;
using client_core::remote_boot::RemoteBootCheckResult;
using kit_test::waitUntil;

// The pages read the edition from the machine's settings, and the tests
// switch it there: a folder of this program's own, from before the first read.
class PrivateMachineFolder : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<orvo_test::TempDir>();
        shared::business_state::setMachineDataDirectoryOverride(folder_->path());
    }
    // The override is taken off before the folder goes, so the machine data path does not point to
    // a deleted folder in between.
    void TearDown() override {
        shared::business_state::setMachineDataDirectoryOverride({});
        folder_.reset();
    }

private:
    std::unique_ptr<orvo_test::TempDir> folder_;
};
// Registered while the program's static variables are set up, so before the first test runs.
// GoogleTest takes ownership of the environment, hence the bare new; the pointer is there only to
// make the registration happen.
[[maybe_unused]] const auto* const kPrivateMachineFolder =
    ::testing::AddGlobalTestEnvironment(new PrivateMachineFolder);

// The command numbers at the head of the client's requests, which requestIds matches. The answer
// to either one carries 21 instead.
constexpr int kCheckCmd = 23;
constexpr int kEnableCmd = 24;

// The defaults describe a machine with everything on, so a test names only what is off. In the
// order of the fields, {true, true, false, true} has only magic-packet wake off, and {} has
// nothing off.
struct WolAnswer {
    bool cable = true;
    bool s5 = true;
    bool magic = true;
    bool wake = true;
};

class RemoteBootViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        ASSERT_TRUE(backend_.writeClientSettings(dir_.path() / "backend.ini"));
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_.path() / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "1.0.0.0", "", dir_.path() / "cache");
        std::filesystem::create_directories(dir_.path() / "ipc");
        discovery_.emplace(dir_.path() / "ipc");
        // The server runs before the core is told to connect. The wait below asks both ends, since
        // each learns of the connection by itself and a push needs the server's side to be ready.
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_->discovery());
        server_->start();
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        core_->ipcSvrProxy()->connect();
        ASSERT_TRUE(waitUntil([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }, 20000));
        host_ = std::make_unique<QWidget>();
        host_->resize(960, 720);
        host_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get(), 30000));
    }
    // GoogleTest calls this even when SetUp skipped or failed half way, so core_ may still be
    // null. The window goes first and takes the wizard and its presenter along while the core they
    // use still exists; the server follows only after its client is gone.
    void TearDown() override {
        host_.reset();
        if (core_) core_->stop();
        core_.reset();
        server_.reset();
        shared::business_api::stop();
    }

    // Opens the wizard as the settings page does and waits for its check.
    RemoteBootView* open() {
        // The wait ends when the view is visible; the request for the check is awaited separately
        // with waitForRequest. The holder is kept in a QPointer, which turns null when the box
        // deletes itself, and that is how the tests see it close.
        frame_ = openRemoteBootSetupBox(host_.get());
        if (!frame_) return nullptr;
        auto* view = host_->findChild<RemoteBootView*>();
        waitUntil([&] { return view && view->isVisible(); }, 10000);
        return view;
    }
    // The ids of the requests of `cmd` the server received, oldest first.
    std::vector<std::string> requestIds(int cmd) {
        // Compares text instead of parsing JSON, so the payload must have exactly this form. In
        // {"cmd":23,"req_id":"a7"} the head is all that stands before a7, and the two characters
        // cut from the end are the closing quote and brace, which leaves a7.
        std::vector<std::string> ids;
        const std::string head = "{\"cmd\":" + std::to_string(cmd) + ",\"req_id\":\"";
        for (const auto& payload : server_->received()) {
            if (payload.rfind(head, 0) == 0)
                ids.push_back(payload.substr(head.size(), payload.size() - head.size() - 2));
        }
        return ids;
    }
    // `count` is the total since the server started, not since the last call: 2 waits until a
    // second request of this command is there and returns its id. An empty id means that ten
    // seconds went by without it.
    std::string waitForRequest(int cmd, size_t count) {
        if (!waitUntil([&] { return requestIds(cmd).size() >= count; }, 10000)) return {};
        return requestIds(cmd)[count - 1];
    }
    // Checks and enable requests get the same kind of message, told apart by the id that is sent
    // back. The state after enabling is therefore whatever the test passes here. "Vendor" is the
    // board maker that the first test later looks for in the request for the QR code.
    void answer(const std::string& id, const WolAnswer& a) {
        auto flag = [](bool on) { return on ? "true" : "false"; };
        server_->push(std::string(R"({"cmd":21,"req_id":")") + id + R"(","wol_supported":true,"cable_connected":)" +
                      flag(a.cable) + R"(,"allow_S5_wake_on_lan":)" + flag(a.s5) + R"(,"allow_wake_on_magic_packet":)" +
                      flag(a.magic) + R"(,"allow_wake_up_this_device":)" + flag(a.wake) +
                      R"(,"board_manufacturer":"Vendor","router_support_wol":false,"router_model":"",)"
                      R"("router_name":"","router_type":"","router_sn":""})");
    }
    CheckItemWidget* row(RemoteBootView* view, const char* name) {
        return view->findChild<CheckItemWidget*>(QLatin1String(name));
    }
    static QString text(QWidget* row) { return row->findChild<QLabel*>(QStringLiteral("textLabel"))->text(); }
    static QWidget* button(QWidget* parent, const char* name) {
        return parent->findChild<QWidget*>(QLatin1String(name));
    }
    // The index of the mark's picture: 0 for a setting that is on, 1 for one that is off.
    static int mark(QWidget* row) {
        return row->findChild<ui_kit::SvgLabel*>(QStringLiteral("stateIcon"))->currentIndex();
    }
    // Returns the path because the QR test hands the picture to zbarimg. With ORVO_SHOT_DIR set
    // the pictures go to that folder, otherwise to the test's own one.
    QString shot(const char* name) {
        const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
        const QString path =
            QDir(dir.isEmpty() ? QString::fromStdString(dir_.path().string()) : QString::fromLocal8Bit(dir))
                .filePath(QString::fromLatin1(name) + ".png");
        QTest::qWait(250);  // let the slide-in and fades end before the picture
        host_->grab().save(path);
        return path;
    }

    // Declared first and so destroyed last: the settings file, the cache and the IPC folder used
    // by the members below all lie in it.
    orvo_test::TempDir dir_{"orvo-remote-boot-view-"};
    orvo_test::BusinessBackend backend_;
    // Optional because it can be made only in SetUp, once its folder exists. It stands before
    // server_, which is built from it and so is destroyed earlier.
    std::optional<client_core::testing::TestIpcDiscovery> discovery_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    // Declared before core_, which is given its address, so that it outlives the core.
    client_ui::common::testing::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::unique_ptr<QWidget> host_;
    QPointer<ui_kit::GlobalMessageFrame> frame_;
};

TEST_F(RemoteBootViewTest, WalksFromTheCheckThroughEnablingToAQrCodeTheAppCanScan) {
    const std::string link = "https://orvo.example/wol/guide?q=7f3a";
    // The link is refused at first, so the walk passes through the load error and its retry button
    // before a code appears.
    backend_.setRoutes(orvo_test::routesJson({{"/api/v1/qrcode/abstract", 200, 3, "refused"}}));
    RemoteBootView* view = open();
    ASSERT_NE(view, nullptr);
    // The veil covers the whole window and holds the box in its middle.
    EXPECT_EQ(frame_->geometry(), host_->rect());
    auto* box = host_->findChild<ui_kit::ModalBoxFrame*>();
    ASSERT_NE(box, nullptr);
    // mapTo gives the box's place in the host's coordinates, whatever widgets lie in between.
    EXPECT_EQ(box->mapTo(host_.get(), QPoint(0, 0)),
              QPoint((host_->width() - box->width()) / 2, (host_->height() - box->height()) / 2));
    const std::string check = waitForRequest(kCheckCmd, 1);
    ASSERT_FALSE(check.empty()) << "the wizard asks orvo_server to check when it opens";
    CheckItemWidget* title = row(view, "titleWidget");
    // The count starts at 1, so any other text shows that it moves; waiting for a certain number
    // would depend on timing.
    ASSERT_TRUE(waitUntil([&] { return text(title) != ui_text::kChecking1.arg(1); }))
        << "the title row counts while the check runs";
    // The part of the text before the placeholder is the same at every count, so this holds
    // whatever number is on screen.
    EXPECT_TRUE(text(title).startsWith(ui_text::kChecking1.section(QLatin1Char('%'), 0, 0)));
    EXPECT_FALSE(button(view, "nextBtn")->isEnabled());

    // Only the third value, magic-packet wake, is off: the title must count 1, and of the three
    // setting rows only the magic-packet one may carry mark 1.
    answer(check, {true, true, false, true});
    ASSERT_TRUE(waitUntil([&] { return text(title) == ui_text::kThereIs1SettingThatIsNot.arg(1); }));
    EXPECT_EQ(mark(row(view, "powerOffWidget")), 0);
    EXPECT_EQ(mark(row(view, "magicPacketWidget")), 1) << "magic-packet wake is off";
    EXPECT_EQ(mark(row(view, "wakeupWidget")), 0);
    EXPECT_FALSE(button(view, "nextBtn")->isEnabled());
    EXPECT_TRUE(button(view, "reTestBtn")->isEnabled());
    shot("remote_boot_wizard_one_off");

    QWidget* activate = button(title, "commandBtn");
    ASSERT_TRUE(activate->isVisible());
    QTest::mouseClick(activate, Qt::LeftButton);
    // Checked without waiting: this click reaches the presenter by a direct connection, unlike
    // Next, so the text must have changed by the time mouseClick returns.
    EXPECT_EQ(text(title), ui_text::kAutomaticallyEnablingSettings);
    const std::string enable = waitForRequest(kEnableCmd, 1);
    ASSERT_FALSE(enable.empty()) << "one click asks orvo_server to switch the settings on";
    answer(enable, {});
    ASSERT_TRUE(waitUntil([&] { return text(title) == ui_text::kSoftwareSetupIsCompleteWakeFromShutdown; }));
    EXPECT_EQ(mark(row(view, "magicPacketWidget")), 0);
    EXPECT_FALSE(button(view, "reTestBtn")->isVisible());
    ASSERT_TRUE(button(view, "nextBtn")->isEnabled());
    shot("remote_boot_wizard_all_on");

    QTest::mouseClick(button(view, "nextBtn"), Qt::LeftButton);
    // Next is delivered through the event loop, so the page does not exist right after the click.
    // The pointer is tested before the page is asked whether it is visible.
    ASSERT_TRUE(waitUntil([&] { return view->resultPage() && view->resultPage()->isVisible(); }));
    EXPECT_FALSE(view->checkPage()->isVisible());
    CheckResultPage* page = view->resultPage();
    QWidget* retry = button(page, "errorRetryBtn");
    ASSERT_TRUE(waitUntil([&] { return retry->isVisible(); }, 20000)) << "a refused link offers a retry";
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("errorLabel"))->text(), ui_text::kFailedToLoadQRCode);

    // Set before the click, so that the retry meets the new route. The jump_url is the text the
    // code has to hold, and zbarimg must read the same text back from the picture.
    backend_.setRoutes(orvo_test::routesJson(
        {{"/api/v1/qrcode/abstract", 200, 0, "ok", R"({"qrcode_id":"q-9","jump_url":")" + link + R"("})"}}));
    QTest::mouseClick(retry, Qt::LeftButton);
    QWidget* qr = button(page, "qrCodeLabl");
    ASSERT_TRUE(waitUntil([&] { return qr->isVisible(); }, 20000));
    const QString picture = shot("remote_boot_wizard_qr");
    // Without zbarimg only the decoding is left out; the rest of the walk still runs.
    if (QFileInfo::exists(QStringLiteral("/usr/bin/zbarimg"))) {
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), picture});
        ASSERT_TRUE(zbar.waitForFinished(20000));
        EXPECT_EQ(zbar.readAllStandardOutput().trimmed().toStdString(), link);
    }
    // Both the refused request and the retry went to this path. The loop keeps overwriting the
    // body, so the last one, from the retry, is the one examined.
    std::string guide;
    for (const auto& r : orvo_test::recordedRequests(backend_)) {
        if (r.path == "/api/v1/qrcode/abstract") guide = r.body;
    }
    EXPECT_NE(guide.find("wol_guide"), std::string::npos) << guide;
    EXPECT_NE(guide.find("Vendor"), std::string::npos) << "the board maker from the check goes along";

    // Back to the check page: the result page no longer shows through it.
    view->showCheckPage();
    EXPECT_TRUE(view->checkPage()->isVisible());
    EXPECT_FALSE(view->resultPage()->isVisible());

    // A second result page replaces the first and asks for a code again.
    const size_t asked = orvo_test::recordedRequests(backend_).size();
    // This deletes the first result page, so `page`, `retry` and `qr` must not be used from here
    // on. The new request leaves only after the view's short delay, hence the wait for the number
    // to pass the one taken before.
    view->showResultPage("someone");
    EXPECT_EQ(view->findChildren<CheckResultPage*>().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return orvo_test::recordedRequests(backend_).size() > asked; }, 20000));

    // Closing after Next asks first, with the line on remote boot staying off
    // unless remote boot is already allowed.
    auto* frame = host_->findChild<ui_kit::ModalBoxFrame*>();
    // Clicks the box's close button and tells whether the question came up. The wait would be met
    // at once by a question box left over from an earlier call, so that one has to be gone first.
    auto askToClose = [&] {
        QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
        return waitUntil([&] { return host_->findChild<ui_kit::QuitQuestionBox*>() != nullptr; });
    };
    // Looks for the first eight characters of the sentence in each label of the question. It may
    // be called only after askToClose returned true, as it uses the question box without a null
    // test.
    auto questionNamesRemoteBoot = [&] {
        bool shown = false;
        for (QLabel* label : host_->findChild<ui_kit::QuitQuestionBox*>()->findChildren<QLabel*>()) {
            shown = shown || label->text().contains(ui_text::kExitingWillKeepAllowRemoteBootOff.left(8));
        }
        return shown;
    };
    ASSERT_TRUE(askToClose());
    shot("remote_boot_wizard_quit_question");
    EXPECT_TRUE(questionNamesRemoteBoot());
    // Removed by hand, so that the next askToClose finds a new question, whose texts were asked
    // for after the switch below was changed.
    delete host_->findChild<ui_kit::QuitQuestionBox*>();
    core_->configStore()->setRemoteBootSwitch(true);
    ASSERT_TRUE(askToClose());
    EXPECT_FALSE(questionNamesRemoteBoot());
    // Asking alone must not close anything: with no answer given, the box is still there.
    EXPECT_TRUE(frame_);
}

// Opened from any widget of a window, the veil covers that whole window to
// its corners, the wizard in it at its fixed size; the wizard waits for the
// user rather than going as a passing notice does. Without a window there
// is nothing to open it over.
TEST_F(RemoteBootViewTest, OpensOverTheAnchorsWholeWindowAndStaysUntilClosed) {
    EXPECT_EQ(openRemoteBootSetupBox(nullptr), nullptr);
    // A small widget away from the corner: a veil that took its size or place from the anchor
    // would be 50 by 50 or begin at (100, 100), and not fill the window.
    auto* inner = new QWidget(host_.get());
    inner->setGeometry(100, 100, 50, 50);
    inner->show();
    const QImage before = host_->grab().toImage();
    // An odd, short time set before the box opens: a box that closed by itself would go after 30
    // ms or own a running timer with just that interval, which the loop at the end looks for.
    ui_kit::GlobalMessageFrame::setAutoCloseMsForTesting(30);
    frame_ = openRemoteBootSetupBox(inner);
    ASSERT_NE(frame_, nullptr);
    EXPECT_EQ(frame_->parentWidget(), host_.get());
    EXPECT_EQ(frame_->geometry(), host_->rect());
    auto* view = host_->findChild<RemoteBootView*>();
    ASSERT_TRUE(waitUntil([&] { return view && view->isVisible(); }, 10000));
    EXPECT_EQ(view->size(), QSize(640, 392));
    const QImage veiled = host_->grab().toImage();
    // Both points lie outside the anchor, which begins at (100, 100), so they show the plain
    // window. The first comparison proves the dimming; the second, that it has no margin or
    // rounded corner.
    EXPECT_NE(veiled.pixelColor(20, 20), before.pixelColor(20, 20)) << "the window is dimmed";
    EXPECT_EQ(veiled.pixelColor(0, 0), veiled.pixelColor(20, 20)) << "to its very corner";
    // The time is set by a static call and so holds for later boxes too, hence a long one again as
    // soon as the short one has served.
    ui_kit::GlobalMessageFrame::setAutoCloseMsForTesting(12000);
    for (const QTimer* timer : frame_->findChildren<QTimer*>()) {
        EXPECT_FALSE(timer->isActive() && timer->interval() == 30) << "the wizard waits for the user";
    }
}

TEST_F(RemoteBootViewTest, NoAdapterShowsOnlyTheNoticeRetestsAndClosesAtOnce) {
    RemoteBootView* view = open();
    ASSERT_NE(view, nullptr);
    const std::string check = waitForRequest(kCheckCmd, 1);
    ASSERT_FALSE(check.empty());
    // The missing cable alone is enough: the three settings are reported as on, and still the
    // notice takes the place of the rows.
    answer(check, {false, true, true, true});
    QWidget* notice = button(view, "errorResultpage");
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->geometry(), QRect(40, 4, 560, 252));
    EXPECT_FALSE(row(view, "titleWidget")->isVisible());
    EXPECT_FALSE(row(view, "powerOffWidget")->isVisible());
    EXPECT_TRUE(button(view, "reTestBtn")->isEnabled());
    EXPECT_FALSE(button(view, "nextBtn")->isEnabled());
    shot("remote_boot_wizard_no_adapter");
    // No check boxes behind the notice: the settings box's grey is absent.
    CheckListPage* list = view->checkPage()->checkList();
    const QImage behind = list->grab().toImage();
    // The column of rows is 560 wide and starts at x = 40, so x = 45 lies just inside it and x =
    // 20 in the margin. Equal colours mean that nothing is painted there behind the notice.
    EXPECT_EQ(behind.pixelColor(45, 40), behind.pixelColor(20, 40)) << "the page's own background";

    QTest::mouseClick(button(view, "reTestBtn"), Qt::LeftButton);
    ASSERT_FALSE(waitForRequest(kCheckCmd, 2).empty()) << "Re-test checks again";
    EXPECT_TRUE(row(view, "titleWidget")->isVisible());
    // The newest id is the one waiting for an answer, as the first check was answered above.
    answer(requestIds(kCheckCmd).back(), {false, true, true, true});
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));

    auto* frame = host_->findChild<ui_kit::ModalBoxFrame*>();
    QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
    // The null pointer shows that the box was really deleted and not just hidden, with no question
    // in between.
    ASSERT_TRUE(waitUntil([&] { return frame_.isNull(); })) << "nothing to lose: the box closes at once";
    EXPECT_EQ(host_->findChild<ui_kit::QuitQuestionBox*>(), nullptr);
}

// What the presenter asks of the view reaches the box: its back button
// shows, and Back hides it again; an expired code shows as expired; the
// wizard's end, whether finished or closed, closes the box.
// The result page names the account from the client's login model: with
// nobody signed in, the name it gives for that.
TEST_F(RemoteBootViewTest, TheResultPageNamesTheAccountOfTheLoginModel) {
    // The models are made here because without a login model the view's name lookup gives an empty
    // string, and there would be no name to find on the page.
    core_->modelContext()->createModels();
    ASSERT_NE(core_->modelContext()->loginModel(), nullptr);
    const QString account = QString::fromStdWString(core_->modelContext()->loginModel()->displayName());
    // An empty name would make the last check worthless, since every text contains the empty
    // string.
    ASSERT_FALSE(account.isEmpty());
    RemoteBootView* view = open();
    ASSERT_NE(view, nullptr);
    const std::string check = waitForRequest(kCheckCmd, 1);
    ASSERT_FALSE(check.empty());
    answer(check, {});
    ASSERT_TRUE(waitUntil([&] { return button(view, "nextBtn")->isEnabled(); }));
    QTest::mouseClick(button(view, "nextBtn"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->resultPage() && view->resultPage()->isVisible(); }));
    const auto* content = view->resultPage()->findChild<QLabel*>(QStringLiteral("contentLabel"));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->text().contains(account)) << content->text().toStdString();
}

TEST_F(RemoteBootViewTest, ThePresentersCallsReachTheBox) {
    RemoteBootView* view = open();
    ASSERT_NE(view, nullptr);
    auto* frame = host_->findChild<ui_kit::ModalBoxFrame*>();
    ASSERT_NE(frame, nullptr);
    view->setBackButtonVisible(true);
    EXPECT_TRUE(frame->backButton()->isVisible());
    // The click goes the whole way round: the frame tells the view, whose onBackRequested emits
    // sigBackBtnVisible(false), and the frame hides its button.
    QTest::mouseClick(frame->backButton(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_TRUE(waitUntil([&] { return !frame->backButton()->isVisible(); })) << "Back hides it";

    view->showResultPage("someone");
    ASSERT_TRUE(waitUntil([&] { return view->resultPage() && view->resultPage()->isVisible(); }));
    // Sent by hand in place of the code's 30 minutes. The text for an expired code appears only if
    // the presenter answers with reason 1, so its part in the exchange is tested as well.
    Q_EMIT view->resultPage()->sigQrCodeExpired();
    auto* error = view->resultPage()->findChild<QLabel*>(QStringLiteral("errorLabel"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(waitUntil([&] { return error->isVisible() && error->text() == QStringLiteral("二维码已失效"); }));

    for (const bool finished : {true, false}) {
        // The first pass ends the box opened at the top, and the view is deleted with it. The
        // second pass must open a new one before `view` may be used again.
        if (!frame_) view = open();
        ASSERT_NE(view, nullptr);
        if (finished) {
            view->finishWizard();
        } else {
            view->closeWizard();
        }
        EXPECT_TRUE(waitUntil([&] { return frame_.isNull(); })) << (finished ? "finished" : "closed");
    }
}

// The rows follow the order and number of the items the presenter sends;
// the settings box fits them, with a line between each two of its rows.
TEST_F(RemoteBootViewTest, RowsStackInTheOrderGivenAndTheBoxFitsThem) {
    RemoteBootView* view = open();
    ASSERT_NE(view, nullptr);
    // In `rows`, 0 is the title, 1 wake from off, 2 magic packet and 3 the adapter's wake. The
    // title ends at y = 76 and each setting row takes 52 pixels, so {0, 3, 1} puts the adapter's
    // row at 76 and wake from off at 128. The numbers 9 and -1 name no row and must leave no gap:
    // {0, 9, 2, -1} has the magic packet at 76.
    const struct {
        std::vector<int> rows;
        std::vector<std::pair<const char*, int>> expectedY;
        std::vector<const char*> hidden;
    } cases[] = {
        {{0, 1, 2, 3}, {{"powerOffWidget", 76}, {"magicPacketWidget", 128}, {"wakeupWidget", 180}}, {}},
        {{0, 3, 1}, {{"wakeupWidget", 76}, {"powerOffWidget", 128}}, {"magicPacketWidget"}},
        {{0, 9, 2, -1}, {{"magicPacketWidget", 76}}, {"powerOffWidget"}},
        {{0}, {}, {"powerOffWidget", "magicPacketWidget", "wakeupWidget"}},
        {{0, 1, 2}, {{"powerOffWidget", 76}, {"magicPacketWidget", 128}}, {"wakeupWidget"}},
    };
    CheckListPage* list = view->checkPage()->checkList();
    for (const auto& c : cases) {
        const int shown = static_cast<int>(c.expectedY.size());
        SCOPED_TRACE(std::to_string(shown) + " setting rows");
        RemoteBootCheckResult result;
        result.type = 1;
        result.unconfiguredCount = 1;
        result.retestVisible = result.retestEnabled = true;
        for (int r : c.rows) result.items.push_back(RemoteBootCheckItem{r, 0, r == 0 ? 3 : 5, false, false, false});
        // Handed to the view directly, past the presenter, so the test alone decides the order and
        // number of items.
        view->showCheckResult(result);
        for (const auto& [name, y] : c.expectedY) {
            EXPECT_TRUE(row(view, name)->isVisible()) << name;
            EXPECT_EQ(row(view, name)->y(), y) << name;
        }
        for (const char* name : c.hidden) EXPECT_FALSE(row(view, name)->isVisible()) << name;
        const QImage image = list->grab().toImage();
        // With two rows this is 76 + 104 = 180. The pixel at y = 186 must then have the page's
        // colour and the one at y = 174 the box's fill; x = 45 lies within the box and x = 20
        // beside it.
        const int bottom = 76 + 52 * shown;
        const QColor page = image.pixelColor(20, bottom + 6);
        EXPECT_EQ(image.pixelColor(45, bottom + 6), page) << "below the box";
        // Without a setting row the box has no inside to take a colour from.
        if (shown == 0) continue;
        // The settings box ends under the last shown row.
        const QColor fill = image.pixelColor(45, bottom - 6);
        EXPECT_NE(fill, page) << "inside the box";
        for (int i = 1; i < shown; ++i) {
            // Row 2 begins at 76 + 52 = 128: the line is painted at that height, and six pixels
            // further down the fill must be back.
            const int between = 76 + 52 * i;
            EXPECT_EQ(image.pixelColor(45, between + 6), fill) << "row " << i + 1 << " on the box";
            EXPECT_NE(image.pixelColor(45, between), fill) << "the line above row " << i + 1;
        }
    }
    shot("remote_boot_wizard_two_rows");

    // Each of the result's three button switches acts on its own button.
    for (const auto& [visible, enabled, next] : {std::tuple{true, false, true}, std::tuple{false, true, false},
                                                std::tuple{true, true, false}, std::tuple{false, false, true}}) {
        SCOPED_TRACE(std::to_string(visible) + std::to_string(enabled) + std::to_string(next));
        RemoteBootCheckResult result;
        result.type = 1;
        result.items.push_back(RemoteBootCheckItem{0, 0, 3, false, false, false});
        result.retestVisible = visible;
        result.retestEnabled = enabled;
        result.nextEnabled = next;
        view->showCheckResult(result);
        EXPECT_EQ(button(view, "reTestBtn")->isVisible(), visible);
        // Asked of the hidden button too: whether it is enabled must follow its own switch and not
        // its visibility.
        EXPECT_EQ(button(view, "reTestBtn")->isEnabled(), enabled);
        EXPECT_EQ(button(view, "nextBtn")->isEnabled(), next);
    }

    // The title row's text leaves room for its button only when it has one.
    for (const bool withButton : {true, false}) {
        RemoteBootCheckResult result;
        result.type = 1;
        result.unconfiguredCount = 1;
        result.items = {RemoteBootCheckItem{0, 0, 3, false, false, withButton}};
        view->showCheckResult(result);
        CheckItemWidget* title = row(view, "titleWidget");
        // The text starts at x = 60, so a width of 356 ends it at 416, just where the global
        // edition's wider button begins. Without a button it may run on to 540.
        EXPECT_EQ(title->findChild<QLabel*>(QStringLiteral("textLabel"))->width(), withButton ? 356 : 480);
        EXPECT_EQ(button(title, "commandBtn")->isVisible(), withButton);
    }
}

// A check asked for with the overlay spins it over the list until the result.
TEST(CheckPageWidgetTest, TheOverlaySpinsOnlyWhileACheckAskedForItRuns) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget host;
    host.resize(640, 392);
    auto* page = new CheckPageWidget(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 30000));
    // The rows of the check list have loading icons of the same name. Searching only the page's
    // direct children makes sure that the overlay's own spinner is found.
    auto* spinner =
        page->findChild<ui_kit::SpinIconWidget*>(QStringLiteral("loadingIcon"), Qt::FindDirectChildrenOnly);
    auto* label = page->findChild<QWidget*>(QStringLiteral("loadingLabel"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(spinner, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(spinner->isVisible()) << "hidden at the start";
    // Spinner and label share the page's middle: 302 + 18 and 250 + 70 both give 320, half of 640.
    // The list begins at 56 and is 336 high, which ends it at 392, the page's lower edge.
    EXPECT_EQ(spinner->geometry(), QRect(302, 154, 36, 36));
    EXPECT_EQ(label->geometry(), QRect(250, 204, 140, 32));
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("checkListPage"))->geometry(), QRect(0, 56, 640, 336));
    RemoteBootCheckResult result;
    result.type = 1;
    result.items = {RemoteBootCheckItem{0, 0, 2, false, true, false}};
    // The overlay comes first, so the pass without it also shows that nothing of it stays switched
    // on from the check before.
    for (const bool withOverlay : {true, false}) {
        SCOPED_TRACE(withOverlay ? "with the overlay" : "without it");
        page->showChecking(withOverlay);
        EXPECT_EQ(spinner->isVisible(), withOverlay);
        EXPECT_EQ(label->isVisible(), withOverlay);
        EXPECT_EQ(spinner->isRunning(), withOverlay);
        page->showCheckResult(result);
        EXPECT_FALSE(spinner->isVisible());
        EXPECT_FALSE(label->isVisible());
        EXPECT_FALSE(spinner->isRunning());
    }
}

// Each button of the check page by a real click: the one request the page
// passes on to the wizard (a setting row's tutorial names its setting).
TEST(CheckPageWidgetTest, EachButtonPassesOnItsOneRequest) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget host;
    host.resize(640, 392);
    auto* page = new CheckPageWidget(&host);
    RemoteBootCheckResult result;
    result.type = 1;
    result.unconfiguredCount = 3;
    result.retestVisible = true;
    result.retestEnabled = true;
    result.nextEnabled = true;
    // The fields are the row, the setting, the text kind, loading, passed and whether the row has
    // a button. Row and setting differ on purpose: row 1 carries setting 3, so a tutorial signal
    // that sent the row's number would be noticed.
    result.items = {{0, 0, 3, false, false, true},
                    {1, 3, 5, false, false, true},
                    {2, 1, 6, false, false, true},
                    {3, 2, 7, false, false, true}};
    page->showCheckResult(result);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 30000));
    std::vector<std::string> calls;
    QObject::connect(page, &CheckPageWidget::sigNextBtnClicked, [&] { calls.push_back("next"); });
    QObject::connect(page, &CheckPageWidget::sigReTestBtnClicked, [&] { calls.push_back("retest"); });
    QObject::connect(page, &CheckPageWidget::sigOneClickAutoActivate, [&] { calls.push_back("enable"); });
    QObject::connect(page, &CheckPageWidget::sigReferTutorial,
                     [&](int setting) { calls.push_back("tutorial " + std::to_string(setting)); });
    // The button has the same name in every row, so the row is found first and the button only
    // inside it.
    const auto command = [&](const char* row) {
        return page->findChild<CheckItemWidget*>(QLatin1String(row))
            ->findChild<QPushButton*>(QStringLiteral("commandBtn"));
    };
    const struct {
        const char* name;
        QPushButton* control;
        std::vector<std::string> calls;
    } cases[] = {
        {"Next", page->findChild<QPushButton*>(QStringLiteral("nextBtn")), {"next"}},
        {"Re-test", page->findChild<QPushButton*>(QStringLiteral("reTestBtn")), {"retest"}},
        {"One-click activation", command("titleWidget"), {"enable"}},
        {"wake from off: View Tutorial", command("powerOffWidget"), {"tutorial 3"}},
        {"magic packet: View Tutorial", command("magicPacketWidget"), {"tutorial 1"}},
        {"adapter may wake: View Tutorial", command("wakeupWidget"), {"tutorial 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        ASSERT_NE(c.control, nullptr);
        ASSERT_TRUE(c.control->isVisible());
        ASSERT_TRUE(c.control->isEnabled());
        QTest::mouseClick(c.control, Qt::LeftButton);
        // The list is emptied before each click and compared as a whole, so a second or wrong
        // signal fails the case just as a missing one does.
        EXPECT_EQ(calls, c.calls);
    }
}

// Where each part of the check list sits, in both language editions: the
// global one has wider buttons.
// The no-adapter notice: its warning mark and heading centred over a grey
// panel whose advice sits 20 pixels in, in the panel's middle.
TEST(CheckErrorWidgetTest, PlacesTheMarkTheHeadingAndTheAdvice) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    CheckErrorWidget notice;
    EXPECT_EQ(notice.size(), QSize(560, 252));
    // The mark is centred in the width of 560: 258 + 44 / 2 = 280. The grey panel starts at 132
    // and is 120 high, so it reaches the notice's lower edge at 252.
    kit_test::expectChildGeometries(notice, {{"stateIcon", {258, 24, 44, 44}},
                                             {"textLabel_1", {0, 78, 560, 24}},
                                             {"widget", {1, 132, 560, 120}}});
    auto* heading = notice.findChild<ui_kit::ThemedLabel*>(QStringLiteral("textLabel_1"));
    EXPECT_EQ(heading->textPixelSize(), 16);
    EXPECT_EQ(heading->fontWeight(), 700);
    EXPECT_EQ(heading->alignment(), Qt::AlignCenter);
    auto* advice = notice.findChild<ui_kit::ThemedLabel*>(QStringLiteral("noticelabel"));
    ASSERT_NE(advice, nullptr);
    // The panel's 560 less 20 on each side.
    EXPECT_EQ(advice->width(), 520);
    EXPECT_EQ(advice->x(), 20);
    // The text's height depends on the font and on how it wraps, so its place is worked out from
    // the real height within the panel's 120.
    EXPECT_EQ(advice->y(), (120 - advice->height()) / 2);
    EXPECT_EQ(advice->textColor(), client::theme::kTextBlackAlpha154);
    EXPECT_TRUE(advice->wordWrap());
}

TEST(CheckListPageTest, PlacesEachRowItsMarksAndButtonsAtTheirSizes) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    // The edition is shared by the whole program, so the value found here is put back after the
    // loop for the tests that follow.
    const bool wasGlobal = shared::environment::isGlobalLanguage();
    for (const bool global : {false, true}) {
        SCOPED_TRACE(global ? "global edition" : "home edition");
        shared::environment::setGlobalLanguage(global);
        QWidget host;
        host.resize(640, 336);
        // A new list is made in each pass, after the edition is set, so that its buttons are built
        // for that edition.
        auto* list = new CheckListPage(&host);
        RemoteBootCheckResult result;
        result.type = 1;
        result.unconfiguredCount = 1;
        result.retestVisible = true;
        result.items = {{0, 0, 3, false, false, true},
                        {1, 3, 5, false, false, true},
                        {2, 1, 6, false, false, true},
                        {3, 2, 7, false, false, true}};
        list->showResult(result);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 30000));
        EXPECT_EQ(list->size(), QSize(640, 336));
        EXPECT_EQ(list->findChild<QWidget*>(QStringLiteral("reTestBtn"))->geometry(), QRect(350, 280, 120, 32));
        EXPECT_EQ(list->findChild<QWidget*>(QStringLiteral("nextBtn"))->geometry(), QRect(480, 280, 120, 32));
        // The wider buttons grow in different directions. The title's keeps its right edge, as 416
        // + 128 and 448 + 96 both give 544. A setting row's keeps its left edge at 448 and ends at
        // 520 or at 544. Marks and text stay where they are in both editions.
        const struct {
            const char* row;
            QRect geometry;
            QRect mark;
            QRect command;
            int labelX;
        } rows[] = {
            {"titleWidget", QRect(40, 4, 560, 72), QRect(16, 20, 32, 32),
             global ? QRect(416, 24, 128, 24) : QRect(448, 24, 96, 24), 60},
            {"powerOffWidget", QRect(40, 76, 560, 52), QRect(40, 16, 20, 20),
             QRect(448, 14, global ? 96 : 72, 24), 64},
            {"magicPacketWidget", QRect(40, 128, 560, 52), QRect(40, 16, 20, 20),
             QRect(448, 14, global ? 96 : 72, 24), 64},
            {"wakeupWidget", QRect(40, 180, 560, 52), QRect(40, 16, 20, 20),
             QRect(448, 14, global ? 96 : 72, 24), 64},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.row);
            auto* row = list->findChild<CheckItemWidget*>(QLatin1String(r.row));
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->geometry(), r.geometry);
            EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("stateIcon"))->geometry(), r.mark);
            // The spinner has exactly the mark's place, because a row shows one or the other and
            // nothing may jump when they change.
            EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("loadingIcon"))->geometry(), r.mark);
            EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("commandBtn"))->geometry(), r.command);
            const QWidget* label = row->findChild<QWidget*>(QStringLiteral("textLabel"));
            EXPECT_EQ(label->x(), r.labelX);
            // The same width in both editions, since every row has a button here. In a setting row
            // the text ends at 64 + 356 = 420, clear of the button at 448.
            EXPECT_EQ(label->width(), 356);
            EXPECT_EQ(label->y(), (r.geometry.height() - label->height()) / 2) << "centred in its row";
        }
    }
    shared::environment::setGlobalLanguage(wasGlobal);
}

// Each text a result may give a row, its count where it has one, and the
// mark or the spinner the row shows with it.
TEST(CheckItemWidgetTest, ShowsTheTextTheMarkAndTheSpinnerTheResultNames) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget host;
    host.resize(640, 336);
    auto* row = new CheckItemWidget(&host);
    // False makes this the title row. The setting row further down is set up with true and its
    // setting, 1 for the magic packet.
    row->setup(false);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 30000));
    const struct {
        int textKind;
        bool loading;
        bool passed;
        QString text;
    } cases[] = {
        {0, false, true, ui_text::kChecking1.arg(1)},
        {1, true, false, ui_text::kAutomaticallyEnablingSettings},
        {2, false, true, ui_text::kSoftwareSetupIsCompleteWakeFromShutdown},
        {3, false, false, ui_text::kThereIs1SettingThatIsNot.arg(2)},
        {4, false, false, ui_text::kThereIs1SettingThatIsNot2.arg(2)},
        {5, false, true, ui_text::kTheDeviceIsInAStateOf},
        {6, false, false, ui_text::kMagicPacketWakeUpStatus},
        {7, false, true, ui_text::kThisComputerStateIsAllowedToBe},
        {8, false, false, QString()},
    };
    auto* label = row->findChild<QLabel*>(QStringLiteral("textLabel"));
    auto* mark = row->findChild<ui_kit::SvgLabel*>(QStringLiteral("stateIcon"));
    auto* spinner = row->findChild<ui_kit::SpinIconWidget*>(QStringLiteral("loadingIcon"));
    for (const auto& c : cases) {
        SCOPED_TRACE("text kind " + std::to_string(c.textKind));
        // The count passed is 2 each time, but only kinds 3 and 4 print it; kind 0 shows the
        // progress, which is still 1. Kind 8 has no text and must leave the label empty.
        row->applyState(RemoteBootCheckItem{0, 0, c.textKind, c.loading, c.passed, false}, 2);
        EXPECT_EQ(label->text(), c.text);
        EXPECT_EQ(spinner->isVisible(), c.loading);
        EXPECT_EQ(spinner->isRunning(), c.loading);
        EXPECT_EQ(mark->isVisible(), !c.loading);
        // The mark is hidden while the row loads, so its picture matters only otherwise.
        if (!c.loading) {
            EXPECT_EQ(mark->currentIndex(), c.passed ? 0 : 1);
        }
    }

    // A new check hides the button and the mark and spins; only the title
    // row counts, a setting row keeps its name.
    row->applyState(RemoteBootCheckItem{0, 0, 3, false, false, true}, 1);
    ASSERT_TRUE(row->findChild<QWidget*>(QStringLiteral("commandBtn"))->isVisible());
    // A second row beside the title row, both with a button and a mark showing, so that
    // startChecking has something to hide in each.
    auto* setting = new CheckItemWidget(&host);
    setting->setup(true, 1);
    setting->applyState(RemoteBootCheckItem{2, 1, 6, false, false, true}, 1);
    setting->show();
    for (CheckItemWidget* r : {row, setting}) {
        SCOPED_TRACE(r->isSettingRow() ? "setting row" : "title row");
        r->startChecking();
        // Given to both rows alike: the title must show 42, while the setting row takes the call
        // and keeps its name.
        r->setProgress(42);
        EXPECT_FALSE(r->findChild<QWidget*>(QStringLiteral("commandBtn"))->isVisible());
        EXPECT_FALSE(r->findChild<QWidget*>(QStringLiteral("stateIcon"))->isVisible());
        EXPECT_TRUE(r->findChild<ui_kit::SpinIconWidget*>(QStringLiteral("loadingIcon"))->isRunning());
        EXPECT_EQ(r->findChild<QLabel*>(QStringLiteral("textLabel"))->text(),
                  r->isSettingRow() ? ui_text::kMagicPacketWakeUpStatus : ui_text::kChecking1.arg(42));
        // With its button gone the title's text widens to 480; a setting row stays at 356 even
        // without one.
        EXPECT_EQ(r->findChild<QLabel*>(QStringLiteral("textLabel"))->width(), r->isSettingRow() ? 356 : 480);
    }
}

TEST(CheckListPageTest, CountsToNinetyNineHoldsThereAndStopsWhenHidden) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget host;
    host.resize(640, 336);
    auto* list = new CheckListPage(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 30000));
    list->startChecking();
    EXPECT_EQ(list->progress(), 1);
    for (const char* name : {"reTestBtn", "nextBtn"}) {
        EXPECT_FALSE(list->findChild<QWidget*>(QLatin1String(name))->isEnabled()) << name << " while checking";
    }
    // The count must reach 99 within the limit. The pause further down would reveal one that ran
    // on to 100 or began again.
    ASSERT_TRUE(waitUntil([&] { return list->progress() == 99; }, 15000));
    // Every row has a label of this name; the next check makes sure that the one found is the
    // title's, the only one that counts.
    auto* title = list->findChild<QLabel*>(QStringLiteral("textLabel"));
    EXPECT_EQ(title->text(), ui_text::kChecking1.arg(99));
    QTest::qWait(300);
    EXPECT_EQ(list->progress(), 99) << "holds until a result arrives";

    list->startChecking();
    // Waits until the count has visibly moved, since a result can be seen to stop only a count
    // that was running.
    ASSERT_TRUE(waitUntil([&] { return list->progress() > 3; }));
    RemoteBootCheckResult result;
    result.type = 1;
    result.unconfiguredCount = 1;
    result.items = {RemoteBootCheckItem{0, 0, 3, false, false, true}};
    list->showResult(result);
    const int resultAt = list->progress();
    QTest::qWait(300);
    EXPECT_EQ(list->progress(), resultAt) << "a result stops the count";
    EXPECT_EQ(title->text(), ui_text::kThereIs1SettingThatIsNot.arg(1));

    list->startChecking();
    ASSERT_TRUE(waitUntil([&] { return list->progress() > 5; }));
    // Only the window is hidden, not the list itself, and the count must stop for that too. One
    // further step is allowed for.
    host.hide();
    const int stoppedAt = list->progress();
    QTest::qWait(300);
    EXPECT_LE(list->progress(), stoppedAt + 1) << "a hidden page stops counting";
}

// The "View Tutorial" of a setting that stayed off opens the system network
// settings: the first program that starts, else an error box; the check
// runs again either way.
TEST_F(RemoteBootViewTest, ASettingStillOffOpensTheSystemNetworkSettings) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    // An installed program would really be started by the test, and the first round needs a
    // machine on which neither can start.
    if (QFileInfo::exists(QStringLiteral("/usr/bin/nm-connection-editor")) ||
        QFileInfo::exists(QStringLiteral("/usr/bin/gnome-control-center"))) {
        GTEST_SKIP() << "a network settings program is installed here";
    }
    // The GUI thread starts the programs: its mounts become its own.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    // A new mount namespace may still pass its mounts on to the old one. Making every mount
    // private, from the root down, keeps the overlays below away from the machine's own /usr/bin.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const std::filesystem::path record = dir_.path() / "started";
    auto layOver = [&](const std::vector<std::string>& programs) {
        // The folder is named after the number of programs, so the two overlays get bin1 and bin2.
        // Lists of equal length would share a folder.
        const std::filesystem::path bin = dir_.path() / ("bin" + std::to_string(programs.size()));
        std::filesystem::create_directories(bin);
        for (const auto& name : programs) {
            // Each script adds one line with its name and arguments to the record. Called without
            // arguments it leaves a blank after the name, which is why the last comparison expects
            // one there.
            std::ofstream(bin / name) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << record.string() << "'\n";
            std::filesystem::permissions(bin / name, std::filesystem::perms(0755));
        }
        // With lower folders only, the overlay is read-only and the first folder wins. The scripts
        // thus appear next to the real contents of /usr/bin, where tools such as basename can
        // still be found.
        const std::string options = "lowerdir=" + bin.string() + ":/usr/bin";
        return ::mount("overlay", "/usr/bin", "overlay", 0, options.c_str()) == 0;
    };
    RemoteBootView* view = open();
    ASSERT_NE(view, nullptr);
    // One round: a check finds the magic packet off, one-click enabling leaves it off, and the
    // tutorial button then showing in its row is clicked. `checks` is the number of checks asked
    // for so far; each round uses up one check and one enable request and ends when the next check
    // is asked for. Round 1 answers check 1 and leaves check 2 for round 2.
    auto stillOff = [&](size_t checks) {
        answer(waitForRequest(kCheckCmd, checks), {true, true, false, true});
        QTest::mouseClick(button(row(view, "titleWidget"), "commandBtn"), Qt::LeftButton);
        answer(waitForRequest(kEnableCmd, checks), {true, true, false, true});
        QWidget* tutorial = button(row(view, "magicPacketWidget"), "commandBtn");
        EXPECT_TRUE(waitUntil([&] { return tutorial->isVisible(); }));
        QTest::mouseClick(tutorial, Qt::LeftButton);
        return waitUntil([&] { return requestIds(kCheckCmd).size() == checks + 1; });
    };
    // Reads the whole record anew at each call; while no script has run there is no file and the
    // result is empty.
    auto started = [&] {
        std::ifstream in(record);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all;
    };

    ASSERT_TRUE(stillOff(1)) << "no program: the check still runs again";
    auto* frame = host_->findChild<ui_kit::ModalBoxFrame*>();
    ASSERT_TRUE(waitUntil([&] { return frame->messageFrame() != nullptr; })) << "an error box";
    shot("remote_boot_wizard_no_network_settings");
    auto* error = host_->findChild<ui_kit::ErrorMessageBox*>();
    ASSERT_NE(error, nullptr);
    QTest::mouseClick(error->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return frame->messageFrame() == nullptr; })) << "its button closes the error box";

    ASSERT_TRUE(layOver({"gnome-control-center"}));
    ASSERT_TRUE(stillOff(2));
    // nm-connection-editor, tried first, is still missing, so the search goes on to the second
    // entry with its argument. The program runs detached and writes when it gets to it, hence the
    // wait.
    ASSERT_TRUE(waitUntil([&] { return started() == "gnome-control-center network\n"; })) << started();
    ::umount("/usr/bin");

    ASSERT_TRUE(layOver({"nm-connection-editor", "gnome-control-center"}));
    ASSERT_TRUE(stillOff(3));
    // The record is not emptied between rounds, so the earlier line stands first. Just one new
    // line shows that the search stopped at the first program that started, though the second was
    // there as well.
    ASSERT_TRUE(waitUntil([&] { return started() == "gnome-control-center network\nnm-connection-editor \n"; }))
        << started();
    ::umount("/usr/bin");
    EXPECT_EQ(frame->messageFrame(), nullptr) << "no error box when a program started";
}

}  // namespace
}  // namespace client_ui::remote_boot
