#include "client_ui/shell/features/device_manager/device_manager_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QTextDocument>

#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/main/ipc_events.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_manager/device_leaf_item.h"
#include "client_ui/shell/features/device_manager/device_manager_scene.h"
#include "client_ui/shell/features/device_manager/function_leaf_item.h"
#include "client_ui/shell/features/device_manager/sigtran_connecting_label.h"
#include "client_ui/shell/features/device_manager/status_cards.h"
#include "client_ui/shell/features/device_manager/tests/panel_fixture.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/tests/child_geometry.h"
#include "shared/reporting/reporting_test_hooks.h"

namespace {

using client_core::navigation::HomeNavigationKind;
using client_core::navigation::HomeNavigationRequest;
using client_core::navigation_panel::HomeNavigationPanelStatus;
using client_core::navigation_panel::HomeNavigationPanelStatusKind;
using client_ui::device_manager::ControlledMessageCard;
using client_ui::device_manager::DeviceLeafItem;
using client_ui::device_manager::DeviceManagerView;
using client_ui::device_manager::FunctionLeafItem;
using client_ui::device_manager::SigtranConnectingLabel;
using client_ui::device_manager::SigtranOfflineCard;
using panel_test::device;
using panel_test::Panel;

QString shownTitle(DeviceLeafItem* row) {
    for (auto* label : row->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) return label->text();
    }
    return {};
}

TEST(DeviceManagerView, ListsDevicesAsPlainTextAndOpensOneOnDoubleClick) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    Panel panel;
    QSignalSpy control(&panel.view, &DeviceManagerView::deviceControlRequested);
    QSignalSpy navigation(&panel.view, &DeviceManagerView::navigationRequested);
    ASSERT_TRUE(panel.publish({device("d-off", L"R&D laptop", "OFFLINE"), device("d-peer", L"<b>Peer</b> PC")}));

    auto* scene = panel.view.scene();
    // Online machines first, this machine not among them, all devices last.
    ASSERT_EQ(scene->myDeviceRows().size(), 3u);
    EXPECT_EQ(scene->myDeviceRows().front()->itemId(), QStringLiteral("d-peer"));
    DeviceLeafItem* peer = scene->deviceRow("d-peer");
    ASSERT_NE(peer, nullptr);
    // Markup in a device name shows literally.
    EXPECT_EQ(shownTitle(peer), QStringLiteral("<b>Peer</b> PC"));
    // The tool tip as Qt shows it: rich text only when it looks like markup.
    const auto tipShown = [](const QWidget* row) {
        const QString tip = row->toolTip();
        QTextDocument document;
        document.setHtml(tip);
        return Qt::mightBeRichText(tip) ? document.toPlainText() : tip;
    };
    EXPECT_EQ(tipShown(peer), QStringLiteral("<b>Peer</b> PC"));
    EXPECT_EQ(tipShown(scene->deviceRow("d-off")), QStringLiteral("R&D laptop"));
    EXPECT_EQ(scene->myDeviceRows().back()->itemId(), QStringLiteral("allDeviceId"));
    EXPECT_EQ(shownTitle(scene->myDeviceRows().back()), ui_text::kAllDevices);

    QTest::mouseDClick(peer, Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_EQ(control.count(), 1);
    EXPECT_EQ(control.at(0).at(0).toString(), QStringLiteral("d-peer"));

    // A single click navigates to the device's page once the selection
    // strip has arrived; the all-devices row to the all-devices page.
    const auto idle = [&] { return kit_test::waitUntil([&] { return !scene->isBusy(); }); };
    ASSERT_TRUE(idle());
    navigation.clear();
    QTest::mouseClick(scene->deviceRow("d-off"), Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(kit_test::waitUntil([&] { return navigation.count() == 1; }));
    const auto page = navigation.at(0).at(0).value<HomeNavigationRequest>();
    EXPECT_EQ(page.kind, HomeNavigationKind::DeviceDetail);
    EXPECT_EQ(page.deviceId, "d-off");
    ASSERT_TRUE(idle());
    QTest::mouseClick(scene->myDeviceRows().back(), Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(kit_test::waitUntil([&] { return navigation.count() == 2; }));
    EXPECT_EQ(navigation.last().at(0).value<HomeNavigationRequest>().kind, HomeNavigationKind::AllDevice);
    ASSERT_TRUE(idle());

    // A new list keeps the rows of the devices still in it, with their new
    // names; the row of a device that left goes.
    QPointer<DeviceLeafItem> kept = scene->deviceRow("d-off");
    QPointer<DeviceLeafItem> leaving = scene->deviceRow("d-peer");
    ASSERT_TRUE(panel.publish({device("d-off", L"Old laptop", "OFFLINE")}));
    EXPECT_EQ(scene->deviceRow("d-peer"), nullptr);
    EXPECT_EQ(scene->deviceRow("d-off"), kept.data());
    EXPECT_EQ(shownTitle(kept), QStringLiteral("Old laptop"));
    EXPECT_TRUE(kit_test::waitUntil([&] { return leaving.isNull(); }));
}

// A section header folds its rows away and shows them again; the presenter
// keeps the state, so a new device list stays folded.
TEST(DeviceManagerView, ASectionHeaderFoldsItsRows) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    using client_core::navigation_panel::HomeNavigationPanelSectionType;
    Panel panel;
    ASSERT_TRUE(panel.publish({device("d-peer", L"Peer")}));
    auto* scene = panel.view.scene();
    const int fullHeight = scene->height();
    FunctionLeafItem* header = scene->sectionHeader(HomeNavigationPanelSectionType::MyDevices);
    ASSERT_NE(header, nullptr);
    const auto settled = [&] { return kit_test::waitUntil([&] { return !scene->isMoving(); }); };

    QTest::mouseClick(header, Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_FALSE(scene->isSectionExpanded(HomeNavigationPanelSectionType::MyDevices));
    EXPECT_FALSE(scene->deviceRow("d-peer")->isVisibleTo(scene));
    EXPECT_LT(scene->height(), fullHeight);
    ASSERT_TRUE(panel.publish({device("d-peer", L"Peer"), device("d-two", L"Two")}));
    EXPECT_FALSE(scene->deviceRow("d-two")->isVisibleTo(scene)) << "a new list stays folded";

    ASSERT_TRUE(kit_test::waitUntil([&] {
        QTest::mouseClick(header, Qt::LeftButton);
        return scene->isSectionExpanded(HomeNavigationPanelSectionType::MyDevices);
    }));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(scene->deviceRow("d-two")->isVisibleTo(scene));

    // The panel takes the next header click once the slide is over.
    FunctionLeafItem* assist = scene->sectionHeader(HomeNavigationPanelSectionType::RemoteAssistance);
    ASSERT_TRUE(kit_test::waitUntil([&] {
        QTest::mouseClick(assist, Qt::LeftButton);
        return !scene->isSectionExpanded(HomeNavigationPanelSectionType::RemoteAssistance);
    }));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(scene->isSectionExpanded(HomeNavigationPanelSectionType::RemoteAssistance));
    EXPECT_TRUE(scene->isSectionExpanded(HomeNavigationPanelSectionType::MyDevices)) << "each section on its own";
    panel_test::shoot(&panel.view, "side_panel_folded.png");
}

// The panel's frame: the scrolled sections 6 below the top, then a line,
// then the settings row 10 below the sections.
TEST(DeviceManagerView, TheSectionsScrollAboveALineAndTheSettingsRow) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    Panel panel;
    panel.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.view));
    EXPECT_EQ(panel.view.width(), 240);
    EXPECT_EQ(panel.view.minimumWidth(), panel.view.maximumWidth());
    QWidget* scroll = panel.view.scene()->parentWidget();
    while (scroll && scroll->parentWidget() != &panel.view) scroll = scroll->parentWidget();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->geometry(), QRect(0, 6, 240, 570));
    EXPECT_EQ(panel.view.settingsItem()->geometry().topLeft(), QPoint(0, 586));
    EXPECT_EQ(panel.view.settingsItem()->width(), 240);
    // The line on the row just below the sections, the ground around it.
    const QImage shot = panel.view.grab().toImage();
    const int line = qGray(shot.pixel(120, 576));
    EXPECT_LT(line, qGray(shot.pixel(120, 578)));
    EXPECT_LT(line, qGray(shot.pixel(120, 584)));
}

TEST(DeviceManagerView, ShownRouteSelectsItsRowAndTheSettingsRowNavigates) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    Panel panel;
    ASSERT_TRUE(panel.publish({device("d-peer", L"Peer")}));
    HomeNavigationRequest route;
    route.kind = HomeNavigationKind::DeviceDetail;
    route.deviceId = "d-peer";
    panel.view.setCurrentRoute(route);
    EXPECT_TRUE(panel.view.scene()->deviceRow("d-peer")->isSelected());
    EXPECT_FALSE(panel.view.scene()->myDeviceRows().back()->isSelected());

    QSignalSpy navigation(&panel.view, &DeviceManagerView::navigationRequested);
    QTest::mouseClick(panel.view.settingsItem(), Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(kit_test::waitUntil([&] { return navigation.count() == 1; }));
    EXPECT_EQ(navigation.at(0).at(0).value<HomeNavigationRequest>().kind, HomeNavigationKind::Settings);
    EXPECT_TRUE(panel.view.settingsItem()->isSelected());
    EXPECT_FALSE(panel.view.scene()->deviceRow("d-peer")->isSelected()) << "the strip left the device";

    // The presenter's model lets the settings row go and marks it again.
    client_core::navigation_panel::HomeNavigationPanelModel model;
    panel.view.setPanelModel(model);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !panel.view.settingsItem()->isSelected(); }));
    model.settingsSelected = true;
    panel.view.setPanelModel(model);
    EXPECT_TRUE(kit_test::waitUntil([&] { return panel.view.settingsItem()->isSelected(); }));
}

// A route marks its own row: the settings route the gear alone, any other
// its entry with the gear let go.
TEST(DeviceManagerView, ASelectedRouteMarksTheGearOnlyForTheSettingsRoute) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    Panel panel;
    ASSERT_TRUE(panel.publish({device("d-peer", L"Peer")}));
    HomeNavigationRequest peer;
    peer.kind = HomeNavigationKind::DeviceDetail;
    peer.deviceId = "d-peer";
    HomeNavigationRequest settings;
    settings.kind = HomeNavigationKind::Settings;
    const struct {
        const char* route;
        const HomeNavigationRequest& request;
        bool peerSelected;
        bool settingsSelected;
    } routes[] = {{"peer", peer, true, false}, {"settings", settings, false, true}, {"peer again", peer, true, false}};
    for (const auto& r : routes) {
        SCOPED_TRACE(r.route);
        panel.view.selectRoute(r.request);
        EXPECT_EQ(panel.view.scene()->deviceRow("d-peer")->isSelected(), r.peerSelected);
        EXPECT_EQ(panel.view.settingsItem()->isSelected(), r.settingsSelected);
    }
}

// The text takes what the icon leaves of the width, and never less than
// nothing.
TEST(SigtranConnectingLabel, TheTextTakesTheWidthRightOfTheIcon) {
    const struct {
        int width;
        int text;
    } widths[] = {{30, 0}, {36, 0}, {37, 1}, {200, 164}};
    for (const auto& [width, text] : widths) {
        SCOPED_TRACE(width);
        SigtranConnectingLabel box(QSize(width, 24), nullptr);
        EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("textLabel"))->geometry(), QRect(36, 4, text, 16));
    }
}

TEST(DeviceManagerView, OfflineNoticeAndControlledCardNeverShowTogether) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    Panel panel;
    auto* scene = panel.view.scene();
    panel.view.requestControlledCard(false, true);
    panel.view.applySignalingStatus({HomeNavigationPanelStatusKind::ControlledSession, 0, false});
    EXPECT_NE(scene->controlledCard(), nullptr);

    panel.view.applySignalingStatus({HomeNavigationPanelStatusKind::SignalingOffline, -100, false});
    EXPECT_EQ(scene->controlledCard(), nullptr);
    SigtranOfflineCard* card = scene->offlineCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->codeText().contains(QStringLiteral("-100")));
    // The same report again keeps the card; a new code updates it in place.
    panel.view.applySignalingStatus({HomeNavigationPanelStatusKind::SignalingOffline, -100, false});
    panel.view.applySignalingStatus({HomeNavigationPanelStatusKind::SignalingOffline, -7, false});
    EXPECT_EQ(scene->offlineCard(), card);
    EXPECT_TRUE(card->codeText().contains(QStringLiteral("-7")));

    panel.view.applySignalingStatus({HomeNavigationPanelStatusKind::ControlledSession, 0, false});
    EXPECT_TRUE(kit_test::waitUntil([&] { return scene->offlineCard() == nullptr; }));
    EXPECT_NE(scene->controlledCard(), nullptr);
    panel.view.releaseControlledCard(false);
    EXPECT_EQ(scene->controlledCard(), nullptr);
}

// The card and its text each keep the slide they were asked for: a card
// asked for without one is in place at once, also when its text was since
// asked to fade in.
TEST(DeviceManagerView, TheCardAndItsTextKeepTheSlideEachWasAskedFor) {
    DeviceManagerView view;  // without a presenter: the statuses below are the only ones
    auto* scene = view.scene();
    view.requestControlledCard(false, false);
    view.showControlledCardText(true);
    EXPECT_EQ(scene->controlledCard(), nullptr) << "no controlled session yet";
    view.applySignalingStatus({HomeNavigationPanelStatusKind::ControlledSession, 0, false});
    ControlledMessageCard* card = scene->controlledCard();
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(scene->isMoving());
    const auto* title = card->findChild<QLabel*>(QStringLiteral("titleLabel"));
    EXPECT_EQ(title->palette().color(QPalette::WindowText).alpha(), 255);
}

// The presenter opens a section's first entry in its one-entry and
// first-entry modes only; other modes leave the panel as it is.
TEST(DeviceManagerView, ASectionsFirstEntryOpensInItsTwoModesOnly) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    Panel panel;
    auto* scene = panel.view.scene();
    const auto assist = client_core::navigation_panel::HomeNavigationPanelSectionType::RemoteAssistance;
    for (int mode : {0, 1, 3, 5}) {
        panel.view.activateFirstSectionItem(assist, mode);
        EXPECT_FALSE(scene->isBusy()) << "mode " << mode;
    }
    QSignalSpy navigation(&panel.view, &DeviceManagerView::navigationRequested);
    for (int mode : {2, 4}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(kit_test::waitUntil([&] { return !scene->isBusy(); }));
        scene->clearSelection();
        const int before = navigation.count();
        panel.view.activateFirstSectionItem(assist, mode);
        EXPECT_TRUE(scene->isBusy());
        EXPECT_TRUE(kit_test::waitUntil([&] { return navigation.count() == before + 1; }));
    }
}

// The offline card's reconnect button reaches the presenter, which starts
// one reconnection of the signalling while it is down.
TEST(DeviceManagerView, TheOfflineCardsReconnectReachesThePresenter) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    Panel panel;
    auto signaling = std::make_shared<client_core::signaling::SignalingStatusModel>();
    panel.view.presenter()->attachSignalingModel(signaling);
    int reconnects = 0;
    panel.view.presenter()->setReconnectSignalServerHandler([&] { ++reconnects; });
    signaling->onSignalServerState(nullptr, SignalServerState{false, 7});
    SigtranOfflineCard* card = nullptr;
    ASSERT_TRUE(kit_test::waitUntil([&] { return (card = panel.view.scene()->offlineCard()) && card->isVisible(); }));
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("reconnectBtn")), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return reconnects == 1; }));
}

// Both cards are the panel's width and one height, with their lines where
// the panel's form puts them, each in its own size and weight.
TEST(SigtranOfflineCard, BothCardsKeepTheFormsSizeAndLines) {
    SigtranOfflineCard offline;
    EXPECT_EQ(offline.size(), QSize(240, 96));
    EXPECT_EQ(offline.minimumSize(), offline.maximumSize());
    kit_test::expectChildGeometries(
        offline,
        {{"titleLabel", {24, 8, 196, 20}}, {"textlabel", {24, 28, 200, 16}}, {"reconnectBtn", {24, 52, 108, 24}}});
    ControlledMessageCard controlled;
    EXPECT_EQ(controlled.size(), QSize(240, 96));
    EXPECT_EQ(controlled.minimumSize(), controlled.maximumSize());
    kit_test::expectChildGeometries(controlled, {{"titleLabel", {24, 20, 180, 24}}, {"textlabel", {24, 48, 180, 16}}});
    EXPECT_EQ(controlled.findChild<QLabel*>(QStringLiteral("textlabel"))->text(),
              ui_text::kN1DevicesControllingThisPC.arg(1));
    controlled.setControllerCount(3);
    EXPECT_EQ(controlled.findChild<QLabel*>(QStringLiteral("textlabel"))->text(),
              ui_text::kN1DevicesControllingThisPC.arg(3));

    struct Line {
        const QWidget* card;
        const char* name;
        int pixels;
        bool bold;
    };
    const Line lines[] = {
        {&offline, "titleLabel", 14, true},
        {&offline, "textlabel", 12, false},
        {&controlled, "titleLabel", 16, true},
        {&controlled, "textlabel", 12, false},
    };
    for (const Line& line : lines) {
        const QFont font = line.card->findChild<QLabel*>(QString::fromLatin1(line.name))->font();
        EXPECT_EQ(font.pixelSize(), line.pixels) << line.card->objectName().toStdString() << " " << line.name;
        EXPECT_EQ(font.bold(), line.bold) << line.card->objectName().toStdString() << " " << line.name;
    }

    // Each paints its panel 6 pixels in from either side and 88 high.
    for (QWidget* card : {static_cast<QWidget*>(&offline), static_cast<QWidget*>(&controlled)}) {
        SCOPED_TRACE(card->objectName().toStdString());
        const QImage shot = card->grab().toImage();
        const QRgb panel = shot.pixel(120, 82);
        EXPECT_EQ(shot.pixel(8, 44), panel);
        EXPECT_EQ(shot.pixel(231, 44), panel);
        EXPECT_NE(shot.pixel(3, 44), panel) << "left of the panel";
        EXPECT_NE(shot.pixel(236, 44), panel) << "right of the panel";
        EXPECT_NE(shot.pixel(120, 92), panel) << "below the panel";
    }
}

// The controlled card lightens under the pointer and darkens while held.
TEST(SigtranOfflineCard, TheControlledCardShowsHoverAndPress) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    ControlledMessageCard card;
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    const QPoint ground(200, 80);  // inside the card, clear of its text
    const auto shade = [&] { return qGray(card.grab().toImage().pixel(ground)); };
    // The real pointer may rest over the new window: start from its leaving.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&card, &leave);
    const int rest = shade();
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&card, &enter);
    const int hovered = shade();
    QTest::mousePress(&card, Qt::LeftButton, {}, ground);
    const int held = shade();
    QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(ground.x(), card.height() + 40));
    EXPECT_GT(hovered, rest);
    EXPECT_LT(held, rest);
    EXPECT_EQ(shade(), rest) << "released off the card";

    // Only a left click over the card counts as one.
    int clicks = 0;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](const shared::reporting::testing::ReportCall& call) {
        if (call.name == "click_newUI_home_controlled") ++clicks;
    }));
    QTest::mouseClick(&card, Qt::RightButton, {}, ground);
    QTest::mouseClick(&card, Qt::MiddleButton, {}, ground);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(shade(), rest) << "another button leaves the card's look";
    QTest::mouseClick(&card, Qt::LeftButton, {}, ground);
    shared::reporting::testing::clearReportCallHook();
    EXPECT_EQ(clicks, 1);
}

TEST(SigtranOfflineCard, CountsDownAndAsksOnceForEachReconnect) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    SigtranOfflineCard card;
    card.show();
    QSignalSpy reconnect(&card, &SigtranOfflineCard::reconnectSignalServerRequested);
    card.setStatus(false, -100);
    EXPECT_EQ(card.buttonText(), ui_text::kReconnect1s.arg(15));
    ASSERT_TRUE(kit_test::waitUntil([&] { return card.countdown() == 14; }, 3000));
    EXPECT_EQ(card.buttonText(), ui_text::kReconnect1s.arg(14));
    EXPECT_EQ(reconnect.count(), 0);

    // Pressing asks at once, stops the countdown and shows the connecting
    // box; three seconds later the countdown starts again from 15.
    card.findChild<QPushButton*>(QStringLiteral("reconnectBtn"))->click();
    EXPECT_EQ(reconnect.count(), 1);
    EXPECT_TRUE(card.isConnectingShown());
    ASSERT_TRUE(kit_test::waitUntil([&] { return !card.isConnectingShown(); }, 5000));
    EXPECT_EQ(card.buttonText(), ui_text::kReconnect1s.arg(15));
    EXPECT_EQ(reconnect.count(), 1);

    // Connected again: the countdown stops where it was.
    card.setStatus(true, 0);
    const int left = card.countdown();
    QTest::qWait(1200);
    EXPECT_EQ(card.countdown(), left);
}

// The countdown's end asks for a reconnect by itself, once, as the button
// does (the card's one-second timer is stepped here, not waited for).
TEST(SigtranOfflineCard, TheCountdownsEndAsksForAReconnect) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    SigtranOfflineCard card;
    card.show();
    QSignalSpy reconnect(&card, &SigtranOfflineCard::reconnectSignalServerRequested);
    card.setStatus(false, -100);
    QTimer* retry = nullptr;
    for (QTimer* timer : card.findChildren<QTimer*>()) {
        if (timer->interval() == 1000 && timer->isActive()) retry = timer;
    }
    ASSERT_NE(retry, nullptr);
    for (int second = 15; second > 1; --second) ASSERT_TRUE(QMetaObject::invokeMethod(retry, "timeout"));
    EXPECT_EQ(reconnect.count(), 0) << "one second left";
    ASSERT_TRUE(QMetaObject::invokeMethod(retry, "timeout"));
    EXPECT_EQ(reconnect.count(), 1);
    EXPECT_TRUE(card.isConnectingShown());
}

// While a reconnect is under way an outlined box with a turning icon and
// "Connecting..." stands where the button was; the same box serves every
// request and stops turning when it goes.
TEST(SigtranOfflineCard, TheConnectingBoxSpinsInTheButtonsPlace) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    SigtranOfflineCard card;
    card.setStatus(false, -100);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    auto* button = card.findChild<QPushButton*>(QStringLiteral("reconnectBtn"));
    const QRect place = button->geometry();
    button->click();
    SigtranConnectingLabel* box = card.connectingLabel();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(button->isVisible());
    EXPECT_EQ(box->geometry(), place);
    EXPECT_EQ(box->spinner()->geometry(), QRect(12, 2, 20, 20));
    auto* connecting = box->findChild<QLabel*>(QStringLiteral("textLabel"));
    EXPECT_EQ(connecting->text(), ui_text::kConnecting);
    EXPECT_EQ(connecting->geometry(), QRect(36, 4, place.width() - 36, 16)) << "right of the icon";
    EXPECT_EQ(connecting->font().pixelSize(), 12);
    ASSERT_TRUE(box->isSpinning());
    const double start = box->spinner()->rotation();
    ASSERT_TRUE(kit_test::waitUntil([&] { return box->spinner()->rotation() != start; })) << "the icon turns";

    // Probes: the outline is lighter than the card beside it, and the icon
    // draws light strokes inside its square.
    const QImage shot = card.grab().toImage();
    const int ground = qGray(shot.pixel(place.left() - 4, place.center().y()));
    EXPECT_GT(qGray(shot.pixel(place.left(), place.center().y())), ground + 40) << "outline";
    int brightest = 0;
    const QRect icon(place.topLeft() + QPoint(12, 2), QSize(20, 20));
    for (int y = icon.top(); y <= icon.bottom(); ++y) {
        for (int x = icon.left(); x <= icon.right(); ++x) brightest = std::max(brightest, qGray(shot.pixel(x, y)));
    }
    EXPECT_GT(brightest, ground + 80) << "icon";
    panel_test::shoot(&card, "offline_card_connecting.png");

    ASSERT_TRUE(kit_test::waitUntil([&] { return !box->isVisible(); }, 5000));
    EXPECT_FALSE(box->isSpinning());
    EXPECT_TRUE(button->isVisible());
    button->click();
    EXPECT_EQ(card.connectingLabel(), box) << "made once";
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isSpinning());
}

}  // namespace
