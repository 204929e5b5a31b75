// The device page against the client core's real models and the device
// detail presenter, with the account's devices served by the local business
// backend and the desktop thumbnail by a local HTTPS server.

#include <gtest/gtest.h>

#include <functional>

#include <QBuffer>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QProcessEnvironment>
#include <QSslConfiguration>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/push/push_model.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/all_device/tests/test_home_window.h"
#include "client_ui/shell/features/device_data/ui/controller_info/controller_info_list.h"
#include "client_ui/shell/features/device_data/ui/controller_info/controller_info_title.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_bottom_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_image_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/device_desktop_scene.h"
#include "client_ui/shell/features/device_data/ui/desktop/status_buttons.h"
#include "client_ui/shell/features/device_data/ui/device_desktop_view.h"
#include "client_ui/shell/features/device_data/ui/device_info_title.h"
#include "client_ui/shell/features/device_data/ui/offline_notice/offline_notices.h"
#include "client_ui/shell/features/device_data/ui/quick_launch/quick_launch_item.h"
#include "client_ui/shell/features/device_data/ui/quick_launch/quick_launch_view.h"
#include "client_ui/shell/features/more_tools/more_tools_list.h"
#include "client_ui/shell/features/more_tools/more_tools_window.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/boxes/input_message_box.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/url_recorder.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/utils/text_metrics.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/feature/feature_ability_config.h"
#include "tests/support/business_exchange.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace {

namespace dd = client_core::device_detail;
using client_core::homeframe::HomeFrameDeviceControlRequest;
using client_core::homeframe::HomeFrameDeviceDisconnectRequest;
using client_core::homeframe::HomeFrameFileTransferOpenRequest;
using client_ui::device_data::DesktopButton;
using client_ui::device_data::DeviceDesktopView;

// Keeps what the home frame model asks for, in the order it arrives, so a test can count the
// requests and read their fields. The fixture connects the three slots in SetUp and takes them off
// in TearDown by building a slot from the same object and method again, so both places must name
// the same pair.
struct HomeFrameRequests {
    std::vector<HomeFrameDeviceControlRequest> controls;
    std::vector<HomeFrameDeviceDisconnectRequest> disconnects;
    std::vector<HomeFrameFileTransferOpenRequest> fileTransfers;
    void onControl(const HomeFrameDeviceControlRequest& r) { controls.push_back(r); }
    void onDisconnect(const HomeFrameDeviceDisconnectRequest& r) { disconnects.push_back(r); }
    void onFileTransfer(const HomeFrameFileTransferOpenRequest& r) { fileTransfers.push_back(r); }
};

// A blue picture of 1600 x 900 with a yellow block from (500, 300) to (1099, 599). The centre,
// (800, 450), lies inside the block, so a test can tell from the middle pixel alone that the
// picture was really drawn and not just its frame.
QByteArray desktopPicture() {
    QImage image(1600, 900, QImage::Format_RGB32);
    image.fill(qRgb(40, 110, 180));
    for (int y = 300; y < 600; ++y) {
        for (int x = 500; x < 1100; ++x) image.setPixel(x, y, qRgb(250, 200, 40));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives the platforms 1 and 8 the same list of features, which are the two platform numbers
// devicesJson() uses. The function returns void because ASSERT_TRUE leaves with a plain return,
// which a function with a result could not compile.
void installDeviceFeatures() {
    std::string features = "[";
    for (const char* name :
         {"file_trans_v4", "port_mapping", "remote_connection_cli", "device_reboot", "device_shutdown"}) {
        // The text is just "[" before the first entry, so its size is 1 then and no comma is
        // written; from the second entry on it is longer and a comma goes in between.
        if (features.size() > 1) features += ",";
        features += std::string(R"({"feature":")") + name + R"(","original_version":"1.0.0","final_version":""})";
    }
    features += "]";
    ASSERT_TRUE(shared::feature_ability::FeatureAbilityConfig::instance(0).update(
        R"([{"platform":1,"abilitys":)" + features + R"(},{"platform":8,"abilitys":)" + features + "}]"));
}

// Saves a picture of the whole window around the widget, not of the widget alone, under `name` in
// the directory the environment variable gives. Without the variable it does nothing, and no check
// depends on the result. A name used twice overwrites the earlier picture.
void shoot(QWidget* widget, const char* name) {
    const QString dir = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ORVO_SHOT_DIR"));
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    widget->window()->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

// Runs the page against a real client core whose backend and picture server are local. SetUp
// brings up the servers, the core and the device list, a test opens one page through open() or
// openWithMoreTools(), and TearDown takes it all down from the page inwards. What the page asks
// for ends up in three places: requests_ for the home frame model, home_ for the home window, and
// the backend's record of requests.
class DevicePage : public shared::business_api::testing::BackendTest {
protected:
    // The steps depend on each other: the routes stand before the core can ask for anything, the
    // core before context() can be used, and the device list before a page can open. A skip or
    // failure on the way still leads to TearDown, which therefore checks what was really built.
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X server";
        installDeviceFeatures();
        BackendTest::SetUp();
        // A skip inside the base class returns from the base's SetUp only, so this one has to look
        // for it and stop as well.
        if (IsSkipped()) return;
        // The picture is binary and the server's answers are given as JSON text, so the bytes go
        // in as base64.
        images_ = std::make_unique<orvo_test::HttpsServer>(orvo_test::HttpsServer::Options{
            R"({"/desk.png": {"status": 200, "body_base64": ")" + desktopPicture().toBase64().toStdString() + R"("}})",
            false});
        if (!images_->ok()) GTEST_SKIP() << images_->error();
        // Qt hands out the default configuration as a copy, so the changed copy has to be set back
        // before it counts. It must be in place before the page loads its thumbnail, which comes
        // from this server over HTTPS.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QString::fromStdString(images_->certificate().string()));
        QSslConfiguration::setDefaultConfiguration(config);
        // Called for its effect alone: the first call points XDG_DATA_HOME at a temporary
        // directory, which has to happen before the core starts, or its data would go to the
        // user's own.
        dataDir();
        // Each route gives the path, the HTTP status, the code and message inside the answer, and
        // its data. A refusal by the backend is thus a status of 200 with a code other than 0.
        backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/list", 200, 0, "ok", devicesJson()},
                                                   {"/api/v1/device/pc/preferences/tools", 200, 0, "ok", "{}"}}));
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "",
                                                                cache_.path());
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        context()->createModels();
        auto frame = context()->homeFrameModel();
        // Connected before the device model starts, so that a request made early on is recorded
        // too.
        frame->deviceControlRequested.connect(
            utils::makeSignalSlot<const HomeFrameDeviceControlRequest>(&requests_, &HomeFrameRequests::onControl));
        frame->deviceDisconnectRequested.connect(utils::makeSignalSlot<const HomeFrameDeviceDisconnectRequest>(
            &requests_, &HomeFrameRequests::onDisconnect));
        frame->fileTransferOpenRequested.connect(utils::makeSignalSlot<const HomeFrameFileTransferOpenRequest>(
            &requests_, &HomeFrameRequests::onFileTransfer));
        context()->myDeviceModel()->start("user-1");
        // createDeviceDesktopPage() gives no page for a device the list does not hold, so a test
        // that began before the list arrived would fail to open "pc" as well.
        ASSERT_TRUE(kit_test::waitUntil([&] { return context()->myDeviceModel()->hasDeviceList(); }, 15000));
        client_ui::home::setMainWindowDelegate(&home_);
    }

    // Goes from the outside in: the message window, the page under it, the home delegate the page
    // works with, and the client core last. After a skipped SetUp the page is null, which delete
    // accepts, and core_ and backend_ may be null too, which is why both are checked.
    void TearDown() override {
        home_.closeMessageWindow();
        delete page_;
        client_ui::home::setMainWindowDelegate(nullptr);
        if (core_) {
            // The model must go with the client core, not after it.
            std::shared_ptr<client_core::homeframe::HomeFrameModel> frame = context()->homeFrameModel();
            // The slot is built anew from the same object and method as in SetUp; that pair is
            // what names the connection to remove. requests_ is declared after core_ and so is
            // destroyed before it, hence the explicit disconnect while both still live.
            frame->deviceControlRequested.disconnect(
                utils::makeSignalSlot<const HomeFrameDeviceControlRequest>(&requests_, &HomeFrameRequests::onControl));
            frame->deviceDisconnectRequested.disconnect(utils::makeSignalSlot<const HomeFrameDeviceDisconnectRequest>(
                &requests_, &HomeFrameRequests::onDisconnect));
            frame->fileTransferOpenRequested.disconnect(utils::makeSignalSlot<const HomeFrameFileTransferOpenRequest>(
                &requests_, &HomeFrameRequests::onFileTransfer));
            frame.reset();
            core_.reset();
        }
        shared::business_api::ZrbBusinessEntry::instance().stop();
        if (backend_) BackendTest::TearDown();
    }

    // Both objects are made once, on the first call, and shared by the tests of one process. The
    // directory comes first because the variable needs its path; at exit they go in reverse order,
    // the variable before the directory.
    static const orvo_test::TempDir& dataDir() {
        static const orvo_test::TempDir dir;
        static const orvo_test::ScopedEnvironment home{"XDG_DATA_HOME", dir.path().string()};
        return dir;
    }

    // With `controlled`, "laptop-1" controls this machine ("me").
    std::string devicesJson(bool controlled = false) const {
        // The address is that of the server of the running test, so images_ has to exist before
        // the device list is written.
        const std::string wallpaper = images_->url("/desk.png");
        // Starts with a comma because it is put behind the last field of current_device; empty, it
        // leaves that object as it is.
        const std::string participants =
            controlled
                ? R"(,"participants_info":[{"device_id":"laptop-1","client_id":"laptop-1","alias":"<b>Laptop</b>",)"
                  R"("platform":1}])"
                : "";
        // Three devices: "me" is this machine, "pc" is connected and has a thumbnail, "off" is
        // offline and has none. ARefreshThatDropsTheDeviceClosesItsMoreToolsWindow cuts "pc" out
        // of this text by searching for the two openings, so device_id has to stay the first field
        // and "off" has to stay right behind "pc".
        return R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8,)"
               R"("controllable":true,"controlled_support":true)" +
               participants +
               R"(},"my_binded_devices":[)"
               R"({"device_id":"pc","alias":"<i>Office</i>","status":"CONNECTED","platform":8,"controllable":true,)"
               R"("controlled_support":true,"version_name":"4.50.0","support_wol":true,"wallpaper_url":")" +
               wallpaper +
               R"("},)"
               R"({"device_id":"off","alias":"Home","status":"OFFLINE","platform":8,"controllable":true,)"
               R"("controlled_support":true,"version_name":"4.50.0","support_wol":true}]})";
    }

    // Replaces the current page: the one opened before is deleted first, so pointers a test took
    // from it end here. When no page is made, qobject_cast passes the null on and page_ becomes
    // null instead of keeping the deleted address. The result stays the fixture's, and a test does
    // not delete it.
    DeviceDesktopView* open(const char* id) {
        delete page_;
        auto* page = client_ui::device_data::createDeviceDesktopPage(QString::fromLatin1(id), 60, &home_.window);
        page_ = qobject_cast<DeviceDesktopView*>(page);
        if (page_) {
            page_->move(240, 48);
            page_->show();
        }
        return page_;
    }

    // Opens the page of "pc" and then its more-tools window from the last
    // button of the card's bar; the page once the window shows, or null.
    DeviceDesktopView* openWithMoreTools() {
        DeviceDesktopView* page = open("pc");
        if (!page) return nullptr;
        auto* card = page->scene()->desktopWidget();
        // The bar fills some time after the page opens. Five is four tools plus the more button,
        // which comes last; clicking earlier could hit a tool instead.
        if (!kit_test::waitUntil([&] { return card->bottomWidget()->buttons().size() == 5; })) {
            // The function returns a pointer, so an ASSERT could not be used here; the failure is
            // noted by hand and the null result lets the test's own ASSERT_NE stop it.
            ADD_FAILURE() << "the card's bar did not fill";
            return nullptr;
        }
        QTest::mouseClick(card->bottomWidget()->buttons().last(), Qt::LeftButton, {}, QPoint(20, 20));
        // The window has to exist as soon as the click returns, and the second half waits only for
        // it to show. A null window ends the condition before it is used.
        if (!page->moreToolsWindow() || !kit_test::waitUntil([&] { return page->moreToolsWindow()->isVisible(); })) {
            ADD_FAILURE() << "the more-tools window did not show";
            return nullptr;
        }
        return page;
    }

    // The page asks the backend for the device's preferences, its apps and a
    // room for the link it prepares as it opens; a test counting what an
    // action asks waits for these first, or they land in its count.
    bool openingRequestsArrived(const std::string& id) const {
        // Each of the three must have come at least once; how often does not matter. The path of
        // the app list holds no device id, so there any request for a list counts.
        return requestsTo("GET", "/api/v1/device/" + id + "/preferences") > 0 &&
               requestsTo("GET", "/api/v1/app/list/of/device") > 0 &&
               requestsTo("POST", "/api/v1/room/join/by_device/" + id) > 0;
    }

    // Asks the page to confirm an action of `kind` on "pc"; the box once it
    // shows, or null.
    ui_kit::CommandMessageBox* confirmationFor(DeviceDesktopView* page, dd::DeviceActionConfirmKind kind,
                                               const char* source = "") {
        // The request goes straight to the page, without the tool button that would lead to it, so
        // each kind can be tried whatever state the device is in. `source` travels with the
        // request, and the take-over tests find it again in what the confirmation opens. The box
        // belongs to the message window: the pointer is good until that window closes.
        dd::DeviceActionConfirmRequest request;
        request.deviceId = "pc";
        request.kind = kind;
        request.source = source;
        page->showActionConfirm(request);
        if (!kit_test::waitUntil(
                [&] { return home_.message && home_.message->findChild<ui_kit::CommandMessageBox*>(); })) {
            return nullptr;
        }
        return home_.message->findChild<ui_kit::CommandMessageBox*>();
    }

    // Counts the matching requests since the backend started, not since the last look, so most
    // tests take a number before an action and compare afterwards. The query is cut off:
    // "/a/b?x=1" counts as "/a/b", and without a question mark find() gives npos and substr()
    // keeps the whole path. The rest must match in full, so "/api/v1/device/pc" does not count
    // "/api/v1/device/pc/preferences".
    size_t requestsTo(const std::string& method, const std::string& path) const {
        const auto all = orvo_test::recordedRequests(*backend_);
        return std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return r.method == method && r.path.substr(0, r.path.find('?')) == path;
        });
    }

    // Usable from the creation of core_ in SetUp until its reset in TearDown; outside that span
    // core_ is null.
    client_core::model::ModelContext* context() const { return core_->modelContext(); }

    orvo_test::TempDir cache_;
    std::unique_ptr<orvo_test::HttpsServer> images_;
    // Declared before core_, which gets its address: members are destroyed in reverse order, so
    // the delegate outlives the core even where the core is still there when the fixture goes.
    client_ui::common::testing::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
    client_ui::home::testing::TestHomeWindow home_;
    HomeFrameRequests requests_;
    // Deleted by open() and by TearDown. A test that closes its page for good has to set this to
    // null, or the page would be deleted a second time.
    DeviceDesktopView* page_ = nullptr;
};

// Follows an online device from the list to the screen and back: the name and state in the title,
// the thumbnail from the HTTPS server, the tools on the bar, then a click on the picture and one
// on a tool, each of which has to reach its own receiver.
TEST_F(DevicePage, ShowsTheDeviceThumbnailAndToolsAndOpensTheDesktop) {
    ASSERT_EQ(open("missing"), nullptr) << "a device the list does not hold opens no page";
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->property("contentDeviceId").toString(), QStringLiteral("pc"));
    // The page is there before its data. A name in the title is the sign that the first state of
    // the device has been shown, and the other tests wait for it for the same reason.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page->title()->deviceName().isEmpty(); }));
    EXPECT_EQ(page->title()->deviceName(), QStringLiteral("<i>Office</i>")) << "markup in a name shows literally";
    EXPECT_EQ(page->title()->statusIcon()->text(), ui_text::kOnline);

    auto* card = page->scene()->desktopWidget();
    ASSERT_NE(card, nullptr);
    auto* picture = card->imageWidget();
    // Given 10 seconds because the picture has to come over HTTPS and be decoded first.
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return picture->loadState() == client_ui::device_data::ImageLoadState::Loaded; }, 10000));
    // The tools the presenter publishes: four on the bar, then the more button.
    const auto& buttons = card->bottomWidget()->buttons();
    ASSERT_EQ(buttons.size(), 5);
    QStringList shownTools;
    for (int i = 0; i < 4; ++i) shownTools << buttons[i]->text();
    // Both lists are sorted before they are compared, so the test fixes which tools stand on the
    // bar but not their order.
    shownTools.sort();
    QStringList expected{ui_text::kViewMode, ui_text::kFileTransfer, ui_text::kPortForwarding, ui_text::kTerminal};
    expected.sort();
    EXPECT_EQ(shownTools, expected);
    DesktopButton* portMapping = nullptr;
    // The button is found by its tool, not by its place. isTool() is asked first because the list
    // also holds the more button.
    for (auto* button : buttons) {
        if (button->isTool() && button->tool() == dd::DeviceDetailToolType::PortMapping) portMapping = button;
    }
    ASSERT_NE(portMapping, nullptr);
    EXPECT_EQ(portMapping->state(), 0) << "enabled while this machine is not controlled";
    // The thumbnail's bottom strip becomes the bar's background.
    EXPECT_TRUE(kit_test::waitUntil([&] { return !card->bottomWidget()->background().isNull(); }));
    // The thumbnail's yellow middle shows in the picture.
    const QImage shown = picture->grab().toImage();
    // The yellow of the block is (250, 200, 40) and the blue around it (40, 110, 180). Red above
    // 200 and blue below 120 fit only the yellow, with room for the small changes that scaling
    // makes.
    const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.blue(), 120);
    shoot(page, "device_page_online");

    // QTest sends its mouse events to the widget without regard to where the real pointer is, so
    // the pointer is moved there first. The X server moves it in its own time, hence the wait
    // until it is reported over the picture.
    QCursor::setPos(picture->mapToGlobal(QPoint(300, 60)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return picture->rect().contains(picture->mapFromGlobal(QCursor::pos())); }));
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(300, 60));
    ASSERT_EQ(requests_.controls.size(), 1u);
    EXPECT_EQ(requests_.controls[0].deviceId, "pc");
    QTest::mouseClick(portMapping, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !home_.portMappings.empty(); }));
    // The home window's record joins the device and the source of the request with a colon.
    EXPECT_EQ(home_.portMappings[0], "pc:home_menu");
}

// An offline device is shown with a way to wake it: the button on the picture, the notice after a
// failed attempt, and one request to the backend when the button is clicked.
TEST_F(DevicePage, AnOfflineDeviceOffersPowerOn) {
    DeviceDesktopView* page = open("off");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page->title()->deviceName().isEmpty(); }));
    EXPECT_EQ(page->title()->statusIcon()->text(), ui_text::kOffline);
    auto* picture = page->scene()->desktopWidget()->imageWidget();
    ASSERT_NE(picture->remoteBootButton(), nullptr);
    EXPECT_FALSE(picture->remoteBootButton()->isHidden());
    // The list gives "off" no wallpaper_url, so there is nothing to load and the picture stands at
    // Failed from the start.
    EXPECT_EQ(picture->loadState(), client_ui::device_data::ImageLoadState::Failed) << "no thumbnail address";
    shoot(page, "device_page_offline");
    page->scene()->showRemoteBootFailedNotice(QStringLiteral("off"));
    // The notice slides in; the picture for the eye is taken once the movement has ended.
    ASSERT_TRUE(kit_test::waitUntil([&] { return page->scene()->offlineNotice() && !page->scene()->isMoving(); }));
    shoot(page, "device_page_power_on_failed");

    // Its power-on button asks the backend to wake the device.
    QWidget* powerOn = picture->remoteBootButton();
    ASSERT_NE(powerOn, nullptr);
    page->scene()->offlineNotice()->hide();
    QCursor::setPos(powerOn->mapToGlobal(powerOn->rect().center()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return powerOn->rect().contains(powerOn->mapFromGlobal(QCursor::pos())); }));
    QTest::mouseClick(powerOn, Qt::LeftButton, {}, powerOn->rect().center());
    // The count adds up both methods, so the test leaves open whether the wake goes out as a POST
    // or a GET but asks for one request in all.
    EXPECT_TRUE(kit_test::waitUntil([&] {
        return requestsTo("POST", "/api/v1/device/off/wake_on_lan/req") +
                   requestsTo("GET", "/api/v1/device/off/wake_on_lan/req") ==
               1;
    })) << "one wake request";
}

// A power-on command that did not go out ends the progress on the picture
// and the page says so in a box of its own; a power-on that timed out shows
// its notice on its own device's page only.
TEST_F(DevicePage, APowerOnCommandThatDidNotGoOutSaysSo) {
    const ui_text::testing::EnglishUiTexts english;
    DeviceDesktopView* page = open("off");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page->title()->deviceName().isEmpty(); }));
    auto* picture = page->scene()->desktopWidget()->imageWidget();
    // A power-on of another device that timed out is not this page's.
    page->onWakeTimeout("pc");
    // "pc" is in the account's list too, so the notice is held back because of the id, not because
    // the device is unknown.
    EXPECT_EQ(page->scene()->offlineNotice(), nullptr);
    page->onWakeTimeout("off");
    EXPECT_NE(page->scene()->offlineNotice(), nullptr);
    page->scene()->showWakeLoading();
    // The progress is looked up after showWakeLoading(), which puts it on the picture, and has to
    // be there before a result can be handed to it.
    ASSERT_NE(picture->remoteBootProgress(), nullptr);
    picture->remoteBootProgress()->setWakeResult(false, 7);
    // The timer's slot is called by hand, twice, so the test does not have to sit through the real
    // intervals. The result has to be set before, since the box asked for below tells of it.
    picture->remoteBootProgress()->onTimerOut();
    picture->remoteBootProgress()->onTimerOut();
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return home_.message && home_.message->findChild<ui_kit::CommandMessageBox*>(); }));
    auto* box = home_.message->findChild<ui_kit::CommandMessageBox*>();
    // Asks whether the text is contained, not equal, so the label may hold more than the bare
    // sentence.
    EXPECT_TRUE(box->contentLabel()->text().contains(ui_text::kFailedToSendRemotePowerOnCommand))
        << box->contentLabel()->text().toStdString();
}

// The picture's two requests reach the presenter as their own kinds: a new
// session is refused for a device the list calls offline, while its open
// session window is still brought up (a window outlives a lost device).
TEST_F(DevicePage, AnOfflineDeviceStartsNoSessionButShowsItsOpenSessionWindow) {
    DeviceDesktopView* page = open("off");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page->title()->deviceName().isEmpty(); }));
    ASSERT_EQ(page->title()->statusIcon()->text(), ui_text::kOffline);
    auto* scene = page->scene();
    // Searches again on each call, so it sees toasts that came or went since the last one.
    const auto toasts = [&] { return page->findChildren<ui_kit::ToastWidget*>(QStringLiteral("deviceToast")); };
    struct Case {
        const char* what;
        // A signal is an ordinary member function, so its address can stand in the table and be
        // emitted through the scene below.
        void (client_ui::device_data::DeviceDesktopScene::*request)();
        size_t controls;
        int toasts;
    };
    // The numbers are totals over both cases, since nothing is cleared in between. The first
    // request adds a toast and no control; the second adds a control and leaves the toasts at 1,
    // so it brings no refusal of its own. The order of the rows therefore matters.
    const Case cases[] = {
        {"new session", &client_ui::device_data::DeviceDesktopScene::sigOpenDesktopRequested, 0, 1},
        {"open session window", &client_ui::device_data::DeviceDesktopScene::sigShowExistingVideoRequested, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Q_EMIT(scene->*c.request)();
        EXPECT_EQ(requests_.controls.size(), c.controls);
        EXPECT_EQ(toasts().size(), c.toasts);
    }
    ASSERT_EQ(requests_.controls.size(), 1u);
    EXPECT_EQ(requests_.controls[0].deviceId, "off");
    EXPECT_EQ(requests_.controls[0].source, "desktop");
    ASSERT_FALSE(toasts().isEmpty());
    // The toast names the device by its alias from the list, "Home", not by its id.
    EXPECT_EQ(toasts().front()->textLabel()->text(), ui_text::kDevice1IsOffline.arg(QStringLiteral("Home")));
}

// Takes a new order of the tools through its whole life: dragged in the window, refused by the
// backend with the draft kept, accepted on the second try, and finally shown by the page's own
// bar.
TEST_F(DevicePage, TheMoreToolsWindowReordersAndSavesToTheBackend) {
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return page->scene()->desktopWidget() != nullptr; }));
    auto* card = page->scene()->desktopWidget();
    ASSERT_TRUE(kit_test::waitUntil([&] { return card->bottomWidget()->buttons().size() == 5; }));
    QTest::mouseClick(card->bottomWidget()->buttons().last(), Qt::LeftButton, {}, QPoint(20, 20));
    auto* window = page->moreToolsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(home_.message, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->isVisible(); }));
    const auto before = window->list()->currentOrder();
    // The window lists the seven tools, while the bar has room for four of them.
    ASSERT_EQ(before.size(), 7u);
    window->sortButton()->click();
    ASSERT_TRUE(window->isSorting());
    // Drag the fifth row to the top with the real pointer path of the list.
    auto* row = window->list()->rows()[4];
    const QPoint start = row->rect().center();
    QTest::mousePress(row, Qt::LeftButton, {}, start);
    // A move names no button as its cause but lists the left one as held; the release below is the
    // other way round. The 12 px down are enough to turn the press into a drag, which the
    // assertion after it makes sure of before the rest relies on it.
    QMouseEvent move(QEvent::MouseMove, start + QPoint(0, 12), row->mapToGlobal(start + QPoint(0, 12)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &move);
    ASSERT_TRUE(window->list()->isDragging());
    // The target is the middle of the first slot. It is kept in screen coordinates and mapped back
    // to the list for each event, because an event carries both positions and they have to agree.
    const QPoint top = window->list()->mapToGlobal(client_ui::more_tools::MoreToolsList::slotRect(0).center());
    QMouseEvent over(QEvent::MouseMove, window->list()->mapFromGlobal(top), top, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // Once the drag runs, the list follows the pointer, so the events go to the list and no longer
    // to the row that was pressed.
    QApplication::sendEvent(window->list(), &over);
    QMouseEvent release(QEvent::MouseButtonRelease, window->list()->mapFromGlobal(top), top, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window->list(), &release);
    const auto after = window->list()->currentOrder();
    // Index 4 is the fifth row, so its tool has to be the first one now.
    ASSERT_EQ(after.front(), before[4]);
    shoot(page, "more_tools_reordered");
    ASSERT_TRUE(window->saveButton()->isEnabled());
    // A save the backend refuses shows the banner and keeps the draft to try again.
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/device/list", 200, 0, "ok", devicesJson()}, {"/api/v1/device/pc/preferences/tools", 200, 7, "no"}}));
    window->saveButton()->click();
    // The route now answers with code 7. The banner is the sign that the refusal has arrived; the
    // checks after it would also hold before any answer, so they have to wait for it.
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->banner()->isVisible(); }));
    EXPECT_TRUE(window->isSorting());
    EXPECT_EQ(window->list()->currentOrder(), after);
    EXPECT_TRUE(window->saveButton()->isEnabled()) << "a retry";
    // The backend answers a save with the order it stored.
    static const char* const kNames[] = {"view_mode",   "file_transfer", "port_mapping",   "remote_connection_cli",
                                         "wake_on_lan", "device_reboot", "device_shutdown"};
    // Written as the inside of a JSON array. A tool's number is its index into the names, so the
    // names have to follow the values of the enum: value 2 becomes "port_mapping". The first name
    // gets no comma because the text is still empty then.
    std::string sequence;
    for (auto type : after)
        sequence += std::string(sequence.empty() ? "\"" : ",\"") + kNames[static_cast<int>(type)] + "\"";
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/device/list", 200, 0, "ok", devicesJson()},
         {"/api/v1/device/pc/preferences/tools", 200, 0, "ok", R"({"sequence":[)" + sequence + "]}"}}));
    window->saveButton()->click();
    // Two requests in all: the refused save and this one. The draft closes only with the answer,
    // so the end of sorting is waited for separately.
    ASSERT_TRUE(kit_test::waitUntil([&] { return requestsTo("PUT", "/api/v1/device/pc/preferences/tools") == 2; }));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window->isSorting(); }));
    EXPECT_FALSE(window->banner()->isVisible());
    EXPECT_EQ(window->list()->currentOrder(), after);
    // The page's own bar follows the saved order.
    ASSERT_TRUE(kit_test::waitUntil([&] {
        const auto& buttons = card->bottomWidget()->buttons();
        // The bar may be empty while it is filled anew, so that is ruled out before the first
        // button is read.
        return !buttons.isEmpty() && buttons[0]->tool() == after.front();
    }));
}

// Shows the page of this machine while another one controls it: the controller is listed with its
// name and platform, the menu does not offer removal, and the button ends the session of that one
// controller.
TEST_F(DevicePage, ThisMachinesPageListsItsControllerAndDisconnectsThatOne) {
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/list", 200, 0, "ok", devicesJson(true)}}));
    auto devices = context()->myDeviceModel();
    // The list loaded in SetUp had no controller in it, so the changed answer has to be fetched.
    // hasDeviceList() is already true from the first load, hence the wait for the participants
    // themselves.
    devices->refreshDeviceList();
    ASSERT_TRUE(kit_test::waitUntil(
        [&] {
            const auto me = devices->deviceSnapshot("me");
            return me && !me->participants.empty();
        },
        15000));
    DeviceDesktopView* page = open("me");
    ASSERT_NE(page, nullptr);
    auto* scene = page->scene();
    ASSERT_TRUE(kit_test::waitUntil([&] { return scene->controllerTitle() != nullptr; }));
    QTest::mouseClick(scene->controllerTitle(), Qt::LeftButton, {}, QPoint(200, 20));
    // The list opens with a movement, and its button is clicked further down, so the test waits
    // until the scene is at rest.
    ASSERT_TRUE(kit_test::waitUntil([&] { return scene->controllerList() && !scene->isMoving(); }));
    EXPECT_EQ(scene->controllerList()->shownName(), QStringLiteral("<b>Laptop</b>"));
    auto* platform = scene->controllerList()->findChild<ui_kit::SvgLabel*>(QStringLiteral("controllerPlatform"));
    ASSERT_NE(platform, nullptr);
    auto* platformGlyph = platform->findChild<QSvgWidget*>();
    ASSERT_NE(platformGlyph, nullptr);
    // A renderer is valid only when it has loaded a picture, so an icon that is missing would show
    // here even though its widget exists.
    EXPECT_TRUE(platformGlyph->renderer()->isValid()) << "the laptop's Windows icon is drawn";
    shoot(page, "device_page_controlled");
    // A device in use cannot be removed: the menu offers the entry greyed.
    Q_EMIT page->title()->moreButton()->btnClicked();
    ASSERT_TRUE(kit_test::waitUntil([&] { return page->detailMenu() && page->detailMenu()->isVisible(); }));
    for (const auto& [entry, enabled] :
         {std::pair{"refresh_device", true}, std::pair{"rename_device", true}, std::pair{"remove_device", false}}) {
        auto* item = page->detailMenu()->findChild<QWidget*>(QLatin1String(entry));
        ASSERT_NE(item, nullptr) << entry;
        EXPECT_TRUE(item->isVisible()) << entry;
        EXPECT_EQ(item->isEnabled(), enabled) << entry;
    }
    page->detailMenu()->close();
    scene->controllerList()->disconnectButton()->click();
    ASSERT_EQ(requests_.disconnects.size(), 1u);
    // The request must name the one controller and not ask to disconnect everybody.
    EXPECT_FALSE(requests_.disconnects[0].disconnectAll);
    EXPECT_EQ(requests_.disconnects[0].controllerDeviceId, "laptop-1");
}

// Each entry of the title's menu, clicked, leads to its own request: refresh
// asks for the device at once, rename and remove each through their own
// dialog, which closes once the backend agrees; no entry sends another's
// request.
TEST_F(DevicePage, EachMenuEntryReachesTheBackendThroughItsOwnDialog) {
    const ui_text::testing::EnglishUiTexts english;
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page->title()->deviceName().isEmpty(); }));
    ASSERT_TRUE(kit_test::waitUntil([&] { return openingRequestsArrived("pc"); }));
    // The box is looked up on each call because every dialog brings its own, and there is none
    // while home_.message is null.
    const auto renameBox = [&]() -> ui_kit::InputMessageBox* {
        return home_.message ? home_.message->findChild<ui_kit::InputMessageBox*>() : nullptr;
    };
    const auto commandBox = [&]() -> ui_kit::CommandMessageBox* {
        return home_.message ? home_.message->findChild<ui_kit::CommandMessageBox*>() : nullptr;
    };
    struct Request {
        const char* method;
        const char* path;
    };
    // Refresh and rename go to the same path and differ only in the method, so requests are told
    // apart by both. Since requestsTo() compares whole paths, the preferences the page reads below
    // that path do not pass as a refresh.
    const Request refresh{"GET", "/api/v1/device/pc"};
    const Request rename{"PUT", "/api/v1/device/pc"};
    const Request remove{"POST", "/api/v1/device/pc/unbind"};
    struct Row {
        const char* entry;
        std::function<void()> answerDialog;  // none: the entry opens no dialog
        Request request;
        // Left empty for the refresh, which keeps the routes as they are.
        std::string replyData;  // the backend's answer to the request
    };
    // The order counts: removing the device comes last, because the rows before it need the device
    // in the account. The lambdas hold references to the locals above and run within this
    // function.
    const Row rows[] = {
        {"refresh_device", {}, refresh, ""},
        {"rename_device",
         [&] {
             // An ASSERT in here leaves just the lambda. The request then does not go out, and the
             // loop's wait for it stops the test.
             ASSERT_TRUE(kit_test::waitUntil([&] { return renameBox() != nullptr; }));
             EXPECT_EQ(commandBox(), nullptr);
             ui_kit::InputMessageBox* box = renameBox();
             EXPECT_EQ(box->lineEdit()->text(), QStringLiteral("<i>Office</i>"));
             box->lineEdit()->setText(QStringLiteral("Study"));
             box->okButton()->click();
         },
         rename, R"({"device_id":"pc","alias":"Study"})"},
        {"remove_device",
         [&] {
             ASSERT_TRUE(kit_test::waitUntil([&] { return commandBox() != nullptr; }));
             EXPECT_EQ(renameBox(), nullptr);
             ui_kit::CommandMessageBox* box = commandBox();
             EXPECT_EQ(box->titleLabel()->text(), ui_text::kRemoveDevice);
             EXPECT_EQ(box->okButton()->text(), ui_text::kConfirmDeletion);
             box->okButton()->click();
         },
         remove, "{}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        // The route has to be ready before the entry is clicked, as the dialog closes only on a
        // good answer. The one for the rename sends back the new alias.
        if (!row.replyData.empty()) {
            backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/list", 200, 0, "ok", devicesJson()},
                                                       {row.request.path, 200, 0, "ok", row.replyData}}));
        }
        const auto sent = [&](const Request& r) { return requestsTo(r.method, r.path); };
        // Two numbers are taken: the row's own request has to rise by one, and so does the sum of
        // all three. A click that also sent another entry's request would raise the sum by two.
        const size_t own = sent(row.request);
        const size_t all = sent(refresh) + sent(rename) + sent(remove);
        // The title's more button asks for the menu.
        Q_EMIT page->title()->moreButton()->btnClicked();
        ASSERT_TRUE(kit_test::waitUntil([&] { return page->detailMenu() && page->detailMenu()->isVisible(); }));
        QWidget* entry = page->detailMenu()->findChild<QWidget*>(QLatin1String(row.entry));
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->isEnabled()) << "a device nobody uses offers every entry";
        // The rows are taken by reference, so comparing addresses tells the first pass from the
        // others.
        if (&row == &rows[0]) shoot(page, "device_page_menu");
        QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(20, 10));
        if (row.answerDialog) row.answerDialog();
        ASSERT_TRUE(kit_test::waitUntil([&] { return sent(row.request) == own + 1; }))
            << row.request.method << " " << row.request.path;
        // For the refresh, which opens no dialog, this holds from the start.
        EXPECT_TRUE(kit_test::waitUntil([&] { return !home_.message; })) << "the dialog closes on the answer";
        EXPECT_EQ(sent(refresh) + sent(rename) + sent(remove), all + 1) << "only its own request";
        // The menu has to be gone before the next row asks for one: while it is open, the more
        // button keeps the old menu, as TheDetailMenuOpensOnceAndClosesWithThePage shows.
        ASSERT_TRUE(kit_test::waitUntil([&] { return !page->detailMenu(); }));
    }
}

// Saving the rename dialog with the name the device already has asks the
// backend for nothing, and the dialog closes all the same.
TEST_F(DevicePage, RenamingToTheSameNameClosesTheDialogWithoutARequest) {
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page->title()->deviceName().isEmpty(); }));
    const auto renameBox = [&]() -> ui_kit::InputMessageBox* {
        return home_.message ? home_.message->findChild<ui_kit::InputMessageBox*>() : nullptr;
    };
    // Taken before the dialog opens, so the comparison at the end covers everything the dialog
    // does.
    const size_t renames = requestsTo("PUT", "/api/v1/device/pc");
    Q_EMIT page->title()->moreButton()->btnClicked();
    ASSERT_TRUE(kit_test::waitUntil([&] { return page->detailMenu() && page->detailMenu()->isVisible(); }));
    QWidget* entry = page->detailMenu()->findChild<QWidget*>(QStringLiteral("rename_device"));
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(kit_test::waitUntil([&] { return renameBox() != nullptr; }));
    // The text is left as the dialog filled it in, which is the name the device has.
    renameBox()->okButton()->click();
    // A request that is not sent cannot be waited for; the closing of the dialog is the event that
    // shows the click has been dealt with, and the count is read after it.
    EXPECT_TRUE(kit_test::waitUntil([&] { return !home_.message; })) << "the dialog closes";
    EXPECT_EQ(requestsTo("PUT", "/api/v1/device/pc"), renames);
}

// The English edition confirms each power action with its own button text;
// restarting keeps its Chinese one.
TEST_F(DevicePage, PowerActionsAreConfirmedWithTheirOwnButtonTexts) {
    // The table below holds English literals, so this has to be alive before the page and its
    // boxes take their texts.
    const ui_text::testing::EnglishUiTexts english;
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    struct Case {
        dd::DeviceActionConfirmKind kind;
        // Empty for the two kinds that ask about a device in use, whose title is then not checked.
        QString title;
        QString confirm;
        QString content;
    };
    const QString restart = QStringLiteral("\u786e\u5b9a\u91cd\u542f");
    for (const Case& c :
         {Case{dd::DeviceActionConfirmKind::Reboot, QStringLiteral("Restart"), restart,
               ui_text::kMakeSureYouHaveSavedAllYour},
          Case{dd::DeviceActionConfirmKind::RebootOccupied, QString(), restart, ui_text::kDeviceIsUnderControlAreYouSure},
          Case{dd::DeviceActionConfirmKind::Shutdown, QStringLiteral("Shut Down"), QStringLiteral("Confirm"),
               ui_text::kMakeSureYouHaveSavedAllYour2},
          Case{dd::DeviceActionConfirmKind::ShutdownOccupied, QString(), QStringLiteral("Confirm"),
               ui_text::kDeviceIsUnderControlAreYouSure2}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto* box = confirmationFor(page, c.kind);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->okButton()->text(), c.confirm);
        EXPECT_NE(box->contentLabel()->text().indexOf(c.content), -1) << box->contentLabel()->text().toStdString();
        if (!c.title.isEmpty()) {
            EXPECT_EQ(box->titleLabel()->text(), c.title);
        }
        // Closed without an answer, so no restart or shutdown is sent. The wait matters as well:
        // confirmationFor() takes whatever box it finds, and one left open would be read as the
        // next kind's.
        home_.closeMessageWindow();
        ASSERT_TRUE(kit_test::waitUntil([&] { return !home_.message; }));
    }
}

// Taking over a device for file transfer: each prompt shows its own texts;
// confirming opens the file-transfer window, cancelling opens nothing.
TEST_F(DevicePage, FileTransferTakeOverPromptsShowTheirTextsAndOpenTheWindowOnConfirm) {
    const ui_text::testing::EnglishUiTexts english;
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    struct Case {
        dd::DeviceActionConfirmKind kind;
        QString title;
        QString content;
        QString confirm;
    };
    for (const Case& c :
         {Case{dd::DeviceActionConfirmKind::FileTransferOccupied, QStringLiteral("Take Over Device"),
               QStringLiteral("Device is under control. Take over to enable file transfer."),
               QStringLiteral("Take Over Device")},
          Case{dd::DeviceActionConfirmKind::FileTransferSecondScreen, QString(),
               QStringLiteral("This device is using the wireless secondary screen feature. Continuing file transfer "
                              "will disconnect it."),
               QStringLiteral("Continue File Transfer")}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Cleared for each kind, so the count below speaks of that kind's two prompts alone.
        requests_.fileTransfers.clear();
        // The same prompt is asked twice, cancelled first and confirmed second, and the two
        // together may leave one request.
        for (const bool confirm : {false, true}) {
            auto* box = confirmationFor(page, c.kind, "home_page");
            ASSERT_NE(box, nullptr);
            // An empty title in the table is a real expectation here: the prompt about the second
            // screen has none.
            EXPECT_EQ(box->titleLabel()->text(), c.title);
            EXPECT_NE(box->contentLabel()->text().indexOf(c.content), -1) << box->contentLabel()->text().toStdString();
            EXPECT_EQ(box->okButton()->text(), c.confirm);
            EXPECT_TRUE(box->cancelButton()->isVisible());
            shoot(page, c.title.isEmpty() ? "file_transfer_second_screen" : "file_transfer_take_over");
            QTest::mouseClick(confirm ? box->okButton() : box->cancelButton(), Qt::LeftButton);
            // The next prompt has to find no old box, and the click's work is done once the
            // message window is gone.
            ASSERT_TRUE(kit_test::waitUntil([&] { return !home_.message; }));
        }
        ASSERT_EQ(requests_.fileTransfers.size(), 1u) << "only the confirmed prompt opens the window";
        EXPECT_EQ(requests_.fileTransfers[0].deviceId, "pc");
        EXPECT_EQ(requests_.fileTransfers[0].source, "home_page");
    }
}

// The device's applications come from the backend, their icons from the
// HTTPS server (an address of another scheme is never read); a tile starts
// its application through the backend, "App Management" opens the desktop.
TEST_F(DevicePage, QuickLaunchListsTheDevicesApplicationsAndStartsOne) {
    // The first application has a target path and an icon on the local server; the second has
    // neither, but a name with markup and an icon address of the file: scheme.
    const std::string apps =
        R"({"device_app_list":[{"dapp_id":"a1","app_id":"k1","name":"Editor","target_path":"C:/e.exe","icon_url":")" +
        images_->url("/desk.png") +
        R"("},{"dapp_id":"a2","app_id":"k2","name":"<b>Files</b>","icon_url":"file:///etc/passwd"}]})";
    // Set before the page opens, because the applications are asked for while it opens.
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/list", 200, 0, "ok", devicesJson()},
                                               {"/api/v1/device/pc/preferences/tools", 200, 0, "ok", "{}"},
                                               {"/api/v1/app/list/of/device", 200, 0, "ok", apps},
                                               {"/api/v1/app/a1/of/device/pc/action", 200, 0, "ok", "{}"}}));
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    client_ui::device_data::QuickLaunchView* panel = nullptr;
    ASSERT_TRUE(kit_test::waitUntil(
        [&] {
            // Assigned anew on each poll, so after the wait it points to the view that passed all
            // three conditions.
            panel = page->scene()->quickLaunchView();
            return panel && panel->listScene() && panel->isVisible();
        },
        10000));
    // A tile is named after its target path in lower case where there is one, and otherwise after
    // its app_id: C:/e.exe gives "p:c:/e.exe", and the second application, which has no path,
    // gives "k:k2".
    auto* editor =
        panel->listScene()->findChild<client_ui::device_data::QuickLaunchItem*>(QStringLiteral("p:c:/e.exe"));
    auto* files = panel->listScene()->findChild<client_ui::device_data::QuickLaunchItem*>(QStringLiteral("k:k2"));
    ASSERT_TRUE(editor && files);
    EXPECT_EQ(files->texts().appName, QStringLiteral("<b>Files</b>"));
    // State 1 is an icon that arrived and state 2, asked for below, one that did not. The waiting
    // is for the first alone, since that one has to come over the network.
    ASSERT_TRUE(kit_test::waitUntil([&] { return editor->iconState() == 1; }, 10000)) << "the icon from the server";
    EXPECT_EQ(files->iconState(), 2) << "a file: address is refused";
    shoot(page, "device_page_quick_launch");

    // A tile counts a release only under the pointer.
    QCursor::setPos(editor->mapToGlobal(QPoint(46, 30)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return editor->rect().contains(editor->mapFromGlobal(QCursor::pos())); }));
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(46, 30));
    // The path carries the dapp_id, a1, and not the app_id, k1.
    ASSERT_TRUE(kit_test::waitUntil([&] { return requestsTo("POST", "/api/v1/app/a1/of/device/pc/action") == 1; }));
    Q_EMIT panel->managementButton()->sigButtonClicked();
    ASSERT_EQ(requests_.controls.size(), 1u) << "apps are managed on the device's desktop";
    EXPECT_EQ(requests_.controls[0].deviceId, "pc");
}

// The update-failure notice that follows an update running too long: its
// "Submit Feedback" link reaches the home window's feedback page through the
// scene and the page.
TEST_F(DevicePage, TheUpdateNoticesFeedbackLinkOpensTheHomeWindowsFeedback) {
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    // The signal is emitted by hand, so the test need not wait for an update to run too long.
    Q_EMIT page->scene()->sigIdleUpgradingTimeout();
    client_ui::device_data::IdleUpdatingTimeoutWidget* notice = nullptr;
    ASSERT_TRUE(kit_test::waitUntil([&] {
        notice = page->scene()->findChild<client_ui::device_data::IdleUpdatingTimeoutWidget*>();
        return notice && notice->isVisible();
    }));
    auto* label = notice->contentLabel();
    const QString text = ui_text::kRestartAppOnDevice;
    // The text has a "%1" where the link is put in. The link begins after the text before that
    // mark and is as wide as its own words, both measured in the label's font: with 100 px before
    // it and a link of 60, the click lands at x = 130, in its middle. This holds as long as the
    // link stands on the first line.
    const int linkStart = ui_kit::textWidth(label->font(), text.left(text.indexOf(QLatin1String("%1"))));
    const int linkWidth = ui_kit::textWidth(label->font(), ui_text::kSubmitFeedback);
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(linkStart + linkWidth / 2, 9));
    EXPECT_EQ(home_.feedbackRequests, 1);
}

// A line under the title marks the page's content scrolled under it, and
// only while it is.
TEST_F(DevicePage, TheLineUnderTheTitleShowsOnlyWhileTheContentIsScrolled) {
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page->title()->deviceName().isEmpty(); }));
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    // Makes the content twice as high as its window, 1200 for 600, so there is something to scroll
    // however little the page holds. The range of the bar follows with the next layout, hence the
    // wait.
    page->scene()->setMinimumHeight(page->scrollArea()->height() * 2);
    ASSERT_TRUE(kit_test::waitUntil([&] { return bar->maximum() > 0; }));
    // Beside the card, where the content leaves the page's own painting seen.
    const QPoint onLine(4, page->scrollArea()->y());
    // Reads the page as painted, from a fresh picture on each call. The line's colour is partly
    // transparent, so the pixel right below it is passed along as the ground it lies on, and 6 is
    // the difference still allowed.
    const auto lineShown = [&] {
        const QImage shot = page->grab().toImage();
        return bool(kit_test::paintedAs(shot, onLine, {client::theme::kBorderBlackAlpha26}, 6,
                                        shot.pixelColor(onLine.x(), onLine.y() + 1)));
    };
    EXPECT_FALSE(lineShown()) << "at the top";
    // A single pixel is enough for the line to appear.
    bar->setValue(1);
    EXPECT_TRUE(lineShown()) << "scrolled";
    bar->setValue(0);
    EXPECT_FALSE(lineShown()) << "back at the top";
}

}  // namespace

// A terminal request for a device whose controlled side is too old asks to
// update it first; confirming starts a control session for the update (not
// the user's desktop), through which the update is requested once it
// connects. Any other request opens the terminal window.
TEST_F(DevicePage, TheTerminalRequestOpensTheWindowOrAsksForTheUpdate) {
    // Defined outside the unnamed namespace above; the fixture is still found, as its names are
    // visible through the rest of this source file.
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    auto prompt = [&]() -> ui_kit::CommandMessageBox* {
        // This prompt hangs below the page's window and not in home_.message, so it is searched by
        // its object name. One that has been answered may still exist for a while, which is why
        // only a visible one counts.
        for (auto* box : page->window()->findChildren<ui_kit::CommandMessageBox*>("terminalUpgradePrompt")) {
            if (box->isVisible()) return box;
        }
        return nullptr;
    };

    // The last value decides: 0 opens the terminal window, 1 asks for the update first. The
    // window's record joins the device and the second value, "pc:8".
    page->openTerminal({"pc", 8, 0});
    EXPECT_EQ(home_.terminals, std::vector<std::string>{"pc:8"});
    EXPECT_EQ(prompt(), nullptr);

    page->openTerminal({"pc", 8, 1});
    EXPECT_EQ(home_.terminals.size(), 1u) << "no terminal window before the update";
    ASSERT_TRUE(kit_test::waitUntil([&] { return prompt() != nullptr; }));
    ui_kit::CommandMessageBox* box = prompt();
    EXPECT_EQ(box->titleLabel()->text(), ui_text::kTerminalUpgradePromptTitle);
    shoot(page, "device_page_terminal_upgrade_prompt");
    QTest::mouseClick(box->okButton(), Qt::LeftButton);
    // The session is started within the click, so no wait is needed. It has to be listed with the
    // home controls, marked by its source, and not with the desktops the user opened.
    ASSERT_EQ(home_.homeControls.size(), 1u);
    EXPECT_EQ(home_.homeControls.front().deviceId, "pc");
    EXPECT_EQ(home_.homeControls.front().source, "terminal_upgrade");
    EXPECT_TRUE(home_.desktopControls.empty());
    EXPECT_TRUE(kit_test::waitUntil([&] { return prompt() == nullptr; }));

    // A device the list does not hold is not started.
    page->openTerminal({"missing", 8, 1});
    ASSERT_TRUE(kit_test::waitUntil([&] { return prompt() != nullptr; }));
    QTest::mouseClick(prompt()->okButton(), Qt::LeftButton);
    // The prompt is asked for this device too; it is the confirmation that starts nothing, so the
    // count stays at the one from "pc".
    EXPECT_EQ(home_.homeControls.size(), 1u);
}

// Each confirmation the page asks, accepted and cancelled: an accept asks
// the presenter for its action (a request to the backend, a page opened in
// the browser, a tool started), a cancel asks for nothing.
TEST_F(DevicePage, EachConfirmationsAcceptActsAndItsCancelDoesNothing) {
    const ui_text::testing::EnglishUiTexts english;
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page->title()->deviceName().isEmpty(); }));
    ASSERT_TRUE(kit_test::waitUntil([&] { return openingRequestsArrived("pc"); }));
    // Collects the addresses that would otherwise open in the browser; it has to be in place
    // before the first dialog is answered.
    kit_test::UrlRecorder browser;
    // What the backend was asked for since `from`, the list refreshes aside.
    const auto askedSince = [&](size_t from) {
        QStringList asked;
        const auto all = orvo_test::recordedRequests(*backend_);
        for (size_t i = from; i < all.size(); ++i) {
            const std::string path = all[i].path.substr(0, all[i].path.find('?'));
            if (path == "/api/v1/device/list" || path.find("/preferences/tools") != std::string::npos) continue;
            asked << QString::fromStdString(all[i].method + " " + path);
        }
        return asked;
    };
    dd::DeviceActionConfirmRequest reboot;
    reboot.deviceId = "pc";
    reboot.kind = dd::DeviceActionConfirmKind::Reboot;
    struct Row {
        const char* what;
        std::function<void()> ask;
        bool accept;
        // Everything the answer may send, in order; empty means nothing at all.
        QStringList requests;
        int urls;
    };
    const Row rows[] = {
        {"restart, confirmed", [&] { page->showActionConfirm(reboot); }, true, {"POST /api/v1/device/pc/reboot"}, 0},
        {"restart, cancelled", [&] { page->showActionConfirm(reboot); }, false, {}, 0},
        {"power-on guide, tutorial", [&] { page->showDeviceDialog({"pc", L"Office", dd::DeviceDialogKind::WakeOnLanGuide, 0}); },
         true, {}, 1},
        {"power-on guide, closed", [&] { page->showDeviceDialog({"pc", L"Office", dd::DeviceDialogKind::WakeOnLanGuide, 0}); },
         false, {}, 0},
        {"power-on failure, tutorial", [&] { page->showWakeFailure(false); }, true, {}, 1},
        {"power-on failure, got it", [&] { page->showWakeFailure(false); }, false, {}, 0},
        {"remove, confirmed", [&] { page->showDeviceDialog({"pc", L"Office", dd::DeviceDialogKind::Remove, 0}); }, true,
         {"POST /api/v1/device/pc/unbind"}, 0},
        {"remove, cancelled", [&] { page->showDeviceDialog({"pc", L"Office", dd::DeviceDialogKind::Remove, 0}); }, false,
         {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both marks are taken before the dialog opens, so opening it must not ask for anything
        // either.
        const size_t before = orvo_test::recordedRequests(*backend_).size();
        const int urlsBefore = browser.urls.size();
        row.ask();
        ASSERT_TRUE(kit_test::waitUntil(
            [&] { return home_.message && home_.message->findChild<ui_kit::CommandMessageBox*>(); }));
        auto* box = home_.message->findChild<ui_kit::CommandMessageBox*>();
        QTest::mouseClick(row.accept ? box->okButton() : box->cancelButton(), Qt::LeftButton);
        // Only a row that expects a request has something to wait for. The comparison after it is
        // for the whole list, so one request too many fails as well as one too few.
        if (!row.requests.isEmpty()) {
            EXPECT_TRUE(kit_test::waitUntil([&] { return askedSince(before).size() >= row.requests.size(); }));
        }
        EXPECT_EQ(askedSince(before), row.requests);
        EXPECT_EQ(browser.urls.size() - urlsBefore, row.urls);
        // Done for each row, whatever its button did to the box, so that the next row cannot take
        // this one for its own.
        home_.closeMessageWindow();
        ASSERT_TRUE(kit_test::waitUntil([&] { return !home_.message; }));
    }
}

// A tool chosen in the more-tools window starts as it does from the bar.
TEST_F(DevicePage, AToolChosenInTheMoreToolsWindowStarts) {
    DeviceDesktopView* page = openWithMoreTools();
    ASSERT_NE(page, nullptr);
    auto* window = page->moreToolsWindow();
    const auto order = window->list()->currentOrder();
    // The place is looked up because the order is the account's to choose; the rows stand in the
    // order currentOrder() gives, so the index fits both.
    const auto at = std::find(order.begin(), order.end(), dd::DeviceDetailToolType::PortMapping);
    ASSERT_NE(at, order.end());
    window->list()->rows()[static_cast<int>(at - order.begin())]->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !home_.portMappings.empty(); }));
    // One click starts the tool once.
    EXPECT_EQ(home_.portMappings.size(), 1u);
}

// The log records each change of the tool set the open more-tools window
// shows, a tool moving onto or off the page's bar included; the same set
// again records nothing.
TEST_F(DevicePage, EachChangeOfTheMoreToolsWindowsToolsIsLogged) {
    DeviceDesktopView* page = openWithMoreTools();
    ASSERT_NE(page, nullptr);
    // The state is made by hand and handed to the page directly, so each change is known exactly.
    // It has the seven tools, all enabled, the first four on the bar.
    dd::DeviceDetailViewState state;
    state.deviceId = "pc";
    state.name = L"Office";
    state.status = dd::DeviceDetailStatus::Online;
    state.offline = false;
    state.showMore = true;
    for (int type = 0; type < 7; ++type)
        state.tools.push_back({static_cast<dd::DeviceDetailToolType>(type), true, type < 4});
    // Shown once before the cases: this is the state the first of them is compared with. Without
    // it, the "none" row would itself be a change and be logged.
    page->showDeviceState(state);
    const struct {
        const char* change;
        // Works on the state the former cases left behind. Tool 3, once taken off the bar, stays
        // off, and each row differs from the one before by its own change alone.
        std::function<void(std::vector<dd::DeviceDetailToolItem>&)> apply;
        bool logged;
    } cases[] = {
        {"none", [](auto&) {}, false},
        {"a tool leaves the bar", [](auto& tools) { tools[3].onHome = false; }, true},
        {"a tool joins the bar", [](auto& tools) { tools[6].onHome = true; }, true},
        {"a tool is disabled", [](auto& tools) { tools[5].enabled = false; }, true},
        {"two tools swap places", [](auto& tools) { std::swap(tools[0], tools[1]); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply(state.tools);
        // Begun after the change is made and ended right after the page has shown it, so it holds
        // the lines of this one call.
        orvo_test::StderrCapture capture;
        page->showDeviceState(state);
        const std::string log = capture.finish();
        // The number is 7 in each case because the changes touch flags and order and never add or
        // drop a tool.
        EXPECT_EQ(log.find("more_tools_window_state result=updated tool_count=7") != std::string::npos, c.logged)
            << log;
    }
}

// A confirmed restart or shutdown tells the backend's answer: a toast of its
// own for each outcome (the backend's message in place of the page's when
// there is one), an error box for a refused restart and for a shutdown the
// device refuses while busy, whose box shows the device's reason.
TEST_F(DevicePage, APowerActionsAnswerShowsItsToastOrItsErrorBox) {
    const ui_text::testing::EnglishUiTexts english;
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page->title()->deviceName().isEmpty(); }));
    struct Row {
        const char* what;
        dd::DeviceActionConfirmKind kind;
        int code;
        std::string message;
        QString toast;         // empty: no toast
        QString errorContent;  // empty: no error box
        QString errorTitle;
    };
    // A box with nothing set, never shown: it supplies the standard title and advice that a
    // refused restart must display. It is made after the English texts, as it has to speak the
    // same language as the page.
    const ui_kit::ErrorMessageBox plainError(nullptr);
    const QString networkAdvice = plainError.contentLabel()->text();
    const QString failed = plainError.titleLabel()->text();
    // Code 0 is success. With 3001 a restart brings a toast and an error box, and a shutdown the
    // toast alone. With 2141 a shutdown brings only the box, holding the backend's message. A
    // message with 3001 replaces the toast's text but leaves the box as it is.
    const Row rows[] = {
        {"restart accepted", dd::DeviceActionConfirmKind::Reboot, 0, "ok", ui_text::kCommandSent, {}},
        {"restart failed", dd::DeviceActionConfirmKind::Reboot, 3001, "", ui_text::kFailedToSendCommandPleaseCheckYour,
         networkAdvice, failed},
        {"restart failed with a message", dd::DeviceActionConfirmKind::Reboot, 3001, "Not now",
         QStringLiteral("Not now"), networkAdvice, failed},
        {"shutdown accepted", dd::DeviceActionConfirmKind::Shutdown, 0, "ok", ui_text::kCommandSent2, {}},
        {"shutdown failed",
         dd::DeviceActionConfirmKind::Shutdown,
         3001,
         "",
         ui_text::kInstructionSendFailedPleaseCheckTheNetwork,
         {}},
        {"shutdown refused while busy",
         dd::DeviceActionConfirmKind::Shutdown,
         2141,
         "A meeting is on",
         {},
         QStringLiteral("A meeting is on"),
         ui_text::kOperationFailed},
    };
    const auto toasts = [&] { return page->findChildren<ui_kit::ToastWidget*>(QStringLiteral("deviceToast")); };
    const auto errorBox = [&]() -> ui_kit::ErrorMessageBox* {
        return home_.message ? home_.message->findChild<ui_kit::ErrorMessageBox*>() : nullptr;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A restart has an address of its own, while a shutdown goes to the device through the
        // transport's request path.
        const std::string path = row.kind == dd::DeviceActionConfirmKind::Reboot ? "/api/v1/device/pc/reboot"
                                                                                 : "/api/v1/transport/pc/rpc/request";
        backend_->setRoutes(orvo_test::routesJson(
            {{"/api/v1/device/list", 200, 0, "ok", devicesJson()}, {path, 200, row.code, row.message, "{}"}}));
        // A toast stays for a while after its row, and the checks below take the first one they
        // find, so the old ones go first.
        qDeleteAll(toasts());
        const size_t asked = requestsTo("POST", path);
        auto* box = confirmationFor(page, row.kind);
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return requestsTo("POST", path) == asked + 1; }));
        if (row.errorContent.isEmpty()) {
            EXPECT_TRUE(kit_test::waitUntil([&] { return !home_.message; })) << "the confirmation closes";
        } else {
            ASSERT_TRUE(kit_test::waitUntil([&] { return errorBox() != nullptr; }));
            // The error box appears in the same message window, so the confirmation has to be gone
            // by then.
            EXPECT_EQ(home_.message->findChild<ui_kit::CommandMessageBox*>(), nullptr)
                << "in place of the confirmation";
            EXPECT_EQ(errorBox()->titleLabel()->text(), row.errorTitle);
            EXPECT_TRUE(errorBox()->contentLabel()->text().contains(row.errorContent))
                << errorBox()->contentLabel()->text().toStdString();
            home_.closeMessageWindow();
            ASSERT_TRUE(kit_test::waitUntil([&] { return !home_.message; }));
        }
        if (row.toast.isEmpty()) {
            // Read after the error box has come, so the answer has been dealt with and a toast
            // would be there already.
            EXPECT_TRUE(toasts().isEmpty());
        } else {
            ASSERT_TRUE(kit_test::waitUntil([&] { return !toasts().isEmpty(); }));
            EXPECT_EQ(toasts().front()->textLabel()->text(), row.toast);
        }
    }
}

// Taking over a device for port mapping or the terminal: each prompt shows
// its own texts; confirming opens that tool's window, cancelling opens none.
TEST_F(DevicePage, PortMappingAndTerminalTakeOverPromptsOpenTheirWindowOnConfirm) {
    const ui_text::testing::EnglishUiTexts english;
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page->title()->deviceName().isEmpty(); }));
    using Home = client_ui::home::testing::TestHomeWindow;
    // `windows` is a pointer to a member of the home window: it picks which of its two records the
    // tool has to appear in, so one loop serves both tools.
    struct Case {
        dd::DeviceActionConfirmKind kind;
        QString title;
        QString content;
        QString confirm;
        std::vector<std::string> Home::*windows;
        std::string opened;
    };
    const Case cases[] = {
        {dd::DeviceActionConfirmKind::PortMappingOccupied, ui_text::kTakeOverDevice,
         ui_text::kThisDeviceIsBeingControlledTakeOver, ui_text::kTakeOverDevice, &Home::portMappings, "pc:home_menu"},
        {dd::DeviceActionConfirmKind::PortMappingSecondScreen, QString(),
         ui_text::kThisDeviceIsUsingWirelessDisplayEnabling, ui_text::kContinue, &Home::portMappings, "pc:home_menu"},
        {dd::DeviceActionConfirmKind::TerminalOccupied, ui_text::kTakeOverDevice,
         ui_text::kThisDeviceIsCurrentlyBeingControlledTake, ui_text::kTakeOverDevice, &Home::terminals, "pc:8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Both records are emptied for each kind, since the sum below has to count this kind's
        // windows alone.
        home_.portMappings.clear();
        home_.terminals.clear();
        for (const bool confirm : {false, true}) {
            // The source shows up again in the record for port mapping, "pc:home_menu"; the
            // terminal's record has the platform in its place, "pc:8".
            auto* box = confirmationFor(page, c.kind, "home_menu");
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->titleLabel()->text(), c.title);
            EXPECT_NE(box->contentLabel()->text().indexOf(c.content), -1) << box->contentLabel()->text().toStdString();
            EXPECT_EQ(box->okButton()->text(), c.confirm);
            QTest::mouseClick(confirm ? box->okButton() : box->cancelButton(), Qt::LeftButton);
            ASSERT_TRUE(kit_test::waitUntil([&] { return !home_.message; }));
        }
        EXPECT_EQ(home_.*c.windows, std::vector<std::string>{c.opened}) << "only the confirmed prompt opens it";
        // The tool's own record holds one entry by now, so a sum of 1 means the other is empty.
        EXPECT_EQ(home_.portMappings.size() + home_.terminals.size(), 1u) << "and no other tool's";
    }
}

// The toasts the page shows on the presenter's word alone, each in its own
// text and kind.
TEST_F(DevicePage, ToastsWithoutABackendMessageShowTheirOwnTextAndKind) {
    const ui_text::testing::EnglishUiTexts english;
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    struct Case {
        dd::DeviceDetailToastKind kind;
        QString text;
        ui_kit::ToastType type;
    };
    const Case cases[] = {
        {dd::DeviceDetailToastKind::Unavailable, ui_text::kDevice1IsOffline.arg(QStringLiteral("Office")),
         ui_kit::ToastType::kCritical},
        {dd::DeviceDetailToastKind::UpgradeUnsupported, ui_text::kTheControlledDeviceVersionIsOutdatedUpgrade,
         ui_kit::ToastType::kCritical},
        {dd::DeviceDetailToastKind::RestartRequested, ui_text::kCommandSent, ui_kit::ToastType::kInfo},
        {dd::DeviceDetailToastKind::RestartFailed, ui_text::kFailedToSendCommandPleaseCheckYour,
         ui_kit::ToastType::kCritical},
        {dd::DeviceDetailToastKind::ShutdownRequested, ui_text::kCommandSent2, ui_kit::ToastType::kInfo},
        {dd::DeviceDetailToastKind::ShutdownFailed, ui_text::kInstructionSendFailedPleaseCheckTheNetwork,
         ui_kit::ToastType::kCritical},
        {dd::DeviceDetailToastKind::CleanRoomDone, ui_text::kTakingOverRemoteControl, ui_kit::ToastType::kNoIcon},
        {dd::DeviceDetailToastKind::CleanRoomFailed, ui_text::kDisconnectionFailedPleaseCheckTheNetwork,
         ui_kit::ToastType::kCritical},
        {dd::DeviceDetailToastKind::AppLaunchFailed, ui_text::kDisconnectionFailedPleaseCheckTheNetwork,
         ui_kit::ToastType::kCritical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // findChild() gives one toast of this name, so an old one must not be there to be found.
        qDeleteAll(page->findChildren<ui_kit::ToastWidget*>(QStringLiteral("deviceToast")));
        // The message at the end is left empty, so the page has to choose the text by the kind.
        // The name is used by the one for an offline device: "Office" goes into its text.
        page->showDeviceToast({"pc", c.kind, L"Office", {}});
        auto* toast = page->findChild<ui_kit::ToastWidget*>(QStringLiteral("deviceToast"));
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->textLabel()->text(), c.text);
        EXPECT_EQ(toast->toastType(), c.type);
    }
}

// Confirming the update a too-old device needs for a tool: a device that
// cannot be updated from here says so in a toast and starts no session;
// cancelling says nothing.
TEST_F(DevicePage, ConfirmingTheUpdateOfADeviceThatCannotBeUpdatedSaysSo) {
    const ui_text::testing::EnglishUiTexts english;
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page->title()->deviceName().isEmpty(); }));
    const auto toasts = [&] { return page->findChildren<ui_kit::ToastWidget*>(QStringLiteral("deviceToast")); };
    // Cancelling has to come first: toasts are not cleared in between, so one from a confirmation
    // would still be counted after the cancel.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        page->showUpgradePrompt({"pc", dd::DeviceDetailToolType::FileTransfer});
        ASSERT_TRUE(kit_test::waitUntil(
            [&] { return home_.message && home_.message->findChild<ui_kit::CommandMessageBox*>(); }));
        auto* box = home_.message->findChild<ui_kit::CommandMessageBox*>();
        EXPECT_EQ(box->okButton()->text(), ui_text::kUpdateNow5);
        QTest::mouseClick(confirm ? box->okButton() : box->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return !home_.message; }));
        EXPECT_EQ(toasts().size(), confirm ? 1 : 0);
    }
    EXPECT_EQ(toasts().front()->textLabel()->text(), ui_text::kTheControlledDeviceVersionIsOutdatedUpgrade);
    // Neither answer may have started a session; the record was never cleared in this test.
    EXPECT_TRUE(requests_.controls.empty());
}

// The title tells a device in any session as online, only an offline one as
// offline.
TEST_F(DevicePage, TheTitleShowsEverySessionStateAsOnline) {
    const ui_text::testing::EnglishUiTexts english;
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page->title()->deviceName().isEmpty(); }));
    using S = dd::DeviceDetailStatus;
    for (const auto& [status, online] :
         {std::pair{S::Online, true}, std::pair{S::DesktopConnected, true}, std::pair{S::FileTransferConnected, true},
          std::pair{S::PortMappingConnected, true}, std::pair{S::TerminalConnected, true},
          std::pair{S::Offline, false}}) {
        SCOPED_TRACE(static_cast<int>(status));
        dd::DeviceDetailViewState state;
        state.deviceId = "pc";
        state.name = L"Office";
        state.status = status;
        // Kept in step with the status, as the state carries both.
        state.offline = !online;
        page->showDeviceState(state);
        EXPECT_EQ(page->title()->statusIcon()->text(), online ? ui_text::kOnline : ui_text::kOffline);
    }
}

// The title's menu opens once however often its button is pressed, and goes
// with the page when the page closes.
TEST_F(DevicePage, TheDetailMenuOpensOnceAndClosesWithThePage) {
    DeviceDesktopView* page = open("pc");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page->title()->deviceName().isEmpty(); }));
    Q_EMIT page->title()->moreButton()->btnClicked();
    ASSERT_TRUE(kit_test::waitUntil([&] { return page->detailMenu() && page->detailMenu()->isVisible(); }));
    // Becomes null when the menu is deleted, so the wait at the end can ask about a menu that is
    // gone without touching it.
    QPointer<ui_kit::CustomMenu> menu = page->detailMenu();
    Q_EMIT page->title()->moreButton()->btnClicked();
    // The second press has to leave the same object in place, not close it or put another there.
    EXPECT_EQ(page->detailMenu(), menu.data());
    page->close();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !menu; })) << "the menu closes with the page";
}

// A device that leaves the account while its more-tools window is open
// takes the window with it.
TEST_F(DevicePage, RemovingTheDeviceClosesItsMoreToolsWindow) {
    DeviceDesktopView* page = openWithMoreTools();
    ASSERT_NE(page, nullptr);
    // The account says the device was unbound elsewhere.
    client_core::push::DeviceChangedEvent unbound;
    unbound.changeKind = client_core::push::DeviceChangeKind::Unbound;
    unbound.deviceId = "pc";
    // Sent as the push model would on news from the account. The backend's list still holds "pc",
    // so it is this event that has to close the window.
    context()->pushModel()->deviceChanged.emit(this, unbound);
    // home_.message goes null when the window has closed, and only then is the page asked whether
    // it has let go of its own pointer.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !home_.message; }, 15000));
    EXPECT_EQ(page->moreToolsWindow(), nullptr);
}

// A refreshed device list that no longer holds the device closes its
// more-tools window as a removal does; one that still holds it leaves the
// window open.
TEST_F(DevicePage, ARefreshThatDropsTheDeviceClosesItsMoreToolsWindow) {
    DeviceDesktopView* page = openWithMoreTools();
    ASSERT_NE(page, nullptr);
    auto devices = context()->myDeviceModel();
    // The state is Loaded already from the first list. The wait for one more request comes first,
    // so that the Loaded asked for after it is the one of this refresh.
    const size_t listsBefore = requestsTo("GET", "/api/v1/device/list");
    devices->refreshDeviceList();
    ASSERT_TRUE(kit_test::waitUntil([&] { return requestsTo("GET", "/api/v1/device/list") > listsBefore; }));
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return devices->queryState() == client_core::my_device::MyDeviceQueryState::Loaded; }));
    // Lets what the load has queued run. Without it the window could still be open merely because
    // nobody had heard of the new list yet.
    QCoreApplication::processEvents();
    ASSERT_NE(page->moreToolsWindow(), nullptr) << "the device is still there";
    EXPECT_TRUE(page->moreToolsWindow()->isVisible());

    std::string withoutPc = devicesJson();
    const size_t from = withoutPc.find(R"({"device_id":"pc")");
    const size_t to = withoutPc.find(R"({"device_id":"off")");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
    // Cuts from the opening of "pc" up to the opening of "off", so the comma between them goes too
    // and the text stays valid JSON: [{pc},{off}] becomes [{off}].
    withoutPc.erase(from, to - from);
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/list", 200, 0, "ok", withoutPc}}));
    devices->refreshDeviceList();
    // The model has to lose the device first; the page can react only after that.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !devices->findDevice("pc"); }, 15000));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !home_.message; }));
    EXPECT_EQ(page->moreToolsWindow(), nullptr);
}

// A page that closes while its more-tools window is open, as when the home
// window routes elsewhere, takes the window with it: its tools would act for
// a page that is gone.
TEST_F(DevicePage, TheMoreToolsWindowClosesWithThePage) {
    DeviceDesktopView* page = openWithMoreTools();
    ASSERT_NE(page, nullptr);
    page->closeContent();
    // The page is gone by its own doing, so TearDown must find null here and not delete it again.
    page_ = nullptr;
    EXPECT_TRUE(kit_test::waitUntil([&] { return !home_.message; }));
}

