#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <functional>
#include <map>
#include <vector>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_data/ui/controller_info/controller_info_list.h"
#include "client_ui/shell/features/device_data/ui/controller_info/controller_info_title.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/status_buttons.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_image_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/device_desktop_scene.h"
#include "client_ui/shell/features/device_data/ui/quick_launch/quick_launch_view.h"
#include "client_ui/uikit/buttons/circular_arrow_button.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "shared/reporting/reporting_test_hooks.h"

namespace {

namespace dd = client_core::device_detail;
using client_ui::device_data::controlDurationText;
using client_ui::device_data::ControllerInfoList;
using client_ui::device_data::ControllerInfoTitle;
using client_ui::device_data::DeviceDesktopScene;

dd::DeviceDetailControllerEntry controller(const std::string& id, const std::wstring& name, int joinType = 1) {
    dd::DeviceDetailControllerEntry e;
    e.deviceId = id;
    e.name = name;
    e.platform = 8;
    e.joinType = joinType;
    e.isKind2 = joinType == 2;
    e.controlledSince = QDateTime::currentSecsSinceEpoch() - 90;
    return e;
}

dd::DeviceDetailControllerSummary controlled(std::vector<dd::DeviceDetailControllerEntry> entries, int kind = 4) {
    dd::DeviceDetailControllerSummary s;
    s.hasControllers = true;
    s.notCloudPc = true;
    s.kind = kind;
    s.entryCount = static_cast<int>(entries.size());
    s.otherCount = s.entryCount;
    s.entries = std::move(entries);
    return s;
}

TEST(ControllerInfo, DurationIsCountedIn64BitsAndShowsHoursPastADay) {
    struct Case {
        int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, " 00:00:00"},       {59, " 00:00:59"},          {3661, " 01:01:01"},
        {90003, " 25:00:03"},   {-5, " 00:00:00"},          {int64_t{3} << 32, " 3579139:24:48"},
    };
    for (const Case& c : cases) EXPECT_EQ(controlDurationText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(ControllerInfo, TheRowShowsTheFirstControllerLiterallyAndDisconnectsThatOne) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    auto info = controlled({controller("laptop-1", L"<b>Laptop</b> & co"), controller("other", L"Other")});
    info.entries[0].controlledSince = QDateTime::currentSecsSinceEpoch() - 90003;
    ControllerInfoList list(info, nullptr);
    EXPECT_EQ(list.shownName(), QStringLiteral("<b>Laptop</b> & co"));
    EXPECT_EQ(list.groupText(), ui_text::kMyDevice);
    // A second may pass between the start time and the label.
    EXPECT_TRUE(list.durationText().startsWith(ui_text::kControlDuration + QStringLiteral(" 25:00:0")))
        << list.durationText().toStdString();
    // The duration counts on by itself.
    const QString shown = list.durationText();
    EXPECT_TRUE(kit_test::waitUntil([&] { return list.durationText() != shown; }, 5000));
    QSignalSpy disconnect(&list, &ControllerInfoList::disconnectRequested);
    list.disconnectButton()->click();
    ASSERT_EQ(disconnect.count(), 1);
    EXPECT_EQ(disconnect.at(0).at(0).toString(), QStringLiteral("laptop-1"));

    // Remote assistance names the user; a second screen offers no Disconnect.
    info.entries[0] = controller("helper", L"Helper", 2);
    list.setControllerInfo(info);
    EXPECT_EQ(list.shownName(), QStringLiteral("Helper ") + ui_text::kUser);
    EXPECT_EQ(list.modeText(), ui_text::kRemoteAssistance);
    EXPECT_EQ(list.groupText(), ui_text::kExternalDevice);
    info.entries[0] = controller("screen", L"Tablet");
    info.entries[0].isSecondScreen = true;
    list.setControllerInfo(info);
    EXPECT_EQ(list.modeText(), ui_text::kSecondaryScreenMode);
    EXPECT_TRUE(list.disconnectButton()->isHidden());
    // However often the row is filled, stopping it stops its one clock.
    const auto ticking = [&] {
        int active = 0;
        for (const QTimer* timer : list.findChildren<QTimer*>()) active += timer->isActive() ? 1 : 0;
        return active;
    };
    EXPECT_EQ(ticking(), 1);
    list.stopDurationTimer();
    EXPECT_EQ(ticking(), 0);
    // A start at second 0 is a known one: its duration shows and counts on.
    info.entries[0].controlledSince = 0;
    list.setControllerInfo(info);
    const QString sinceEpoch = list.durationText();
    EXPECT_FALSE(sinceEpoch.isEmpty());
    EXPECT_TRUE(kit_test::waitUntil([&] { return list.durationText() != sinceEpoch; }, 5000));
    // A start ahead of this machine's clock shows no time yet.
    info.entries[0].controlledSince = QDateTime::currentSecsSinceEpoch() + 3600;
    list.setControllerInfo(info);
    EXPECT_EQ(list.durationText(), ui_text::kControlDuration + QStringLiteral(" 00:00:00"));
    // With no start time there is no duration to show.
    info.entries[0].controlledSince = -1;
    list.setControllerInfo(info);
    EXPECT_TRUE(list.durationText().isEmpty());
}

TEST(ControllerInfo, TheBarSaysWhoControlsAndTogglesOncePerDoubleClick) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    ControllerInfoTitle title(controlled({controller("a", L"A"), controller("b", L"B")}), nullptr);
    title.show();
    EXPECT_EQ(title.statusText(), ui_text::kUnderRemoteAccess);
    EXPECT_TRUE(title.sentenceHtml().contains(QStringLiteral(">2</span>")));
    QSignalSpy expand(&title, &ControllerInfoTitle::expandRequested);
    // Pressed, dragged off and released below the bar: nothing toggles.
    QTest::mousePress(&title, Qt::LeftButton, {}, QPoint(200, 20));
    QTest::mouseRelease(&title, Qt::LeftButton, {}, QPoint(200, title.height() + 40));
    EXPECT_EQ(expand.count(), 0);
    EXPECT_FALSE(title.isInfoExpanded());
    QTest::mouseClick(&title, Qt::MiddleButton, {}, QPoint(200, 20));
    EXPECT_EQ(expand.count(), 0) << "only the left button toggles";
    const auto* blue = title.findChild<ui_kit::CircularArrowButton*>(QStringLiteral("arrowBtn"));
    const auto* black = title.findChild<ui_kit::CircularArrowButton*>(QStringLiteral("arrowBlackBtn"));
    ASSERT_NE(blue, nullptr);
    ASSERT_NE(black, nullptr);
    const int blueBefore = blue->state();
    const int blackBefore = black->state();
    QTest::mouseClick(&title, Qt::LeftButton, {}, QPoint(200, 20));
    QTest::mouseClick(&title, Qt::LeftButton, {}, QPoint(200, 20));
    ASSERT_EQ(expand.count(), 1);
    EXPECT_TRUE(expand.at(0).at(0).toBool());
    EXPECT_NE(blue->state(), blueBefore) << "both arrows turn, so a second screen's shows the same way";
    EXPECT_NE(black->state(), blackBefore);
    ASSERT_TRUE(kit_test::waitUntil([&] { return title.isInfoExpanded(); }));

    title.setControllerInfo(controlled({controller("s", L"S")}, 3));
    EXPECT_EQ(title.statusText(), ui_text::kSecondaryScreenConnecting);
    EXPECT_TRUE(title.disconnectAllButton()->isHidden());
}

// The bar paints its pointer state: a thin border at rest, a thick one in
// the brand's colour under the pointer, and a see-through fill while held
// down (over white both fills look alike, so the bar is painted on black).
TEST(ControllerInfo, TheBarPaintsRestHoverAndPressedEachInItsOwnColours) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    using client::theme::ThemeColorToken;
    ControllerInfoTitle title(controlled({controller("a", L"A")}), nullptr);
    title.show();
    const auto shot = [&] {
        QImage image(title.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        title.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QPoint fill(4, title.height() / 2);
    const QPoint outerEdge(0, title.height() / 2);  // a border two pixels wide covers it whole
    const auto send = [&](QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(&title, &event);
    };
    const auto nearer = [](const QColor& shown, ThemeColorToken wanted, ThemeColorToken other) {
        return kit_test::colourDistance(shown, kit_test::shownColour({wanted}, Qt::black)) <
               kit_test::colourDistance(shown, kit_test::shownColour({other}, Qt::black));
    };
    const ThemeColorToken rest = client::theme::kBorderPaleBlue;
    const ThemeColorToken held = client::theme::kBorderPaleBlueAlpha128;
    const struct {
        const char* state;
        std::function<void()> reach;
        bool heldFill;
        bool thickBorder;
        ThemeColorToken border;
    } states[] = {
        {"rest", [&] { send(QEvent::Leave); }, false, false, {}},
        {"hover", [&] { send(QEvent::Enter); }, false, true, client::theme::kBorderBrandAlpha230},
        {"pressed", [&] { QTest::mousePress(&title, Qt::LeftButton, {}, QPoint(200, 20)); }, true, true,
         client::theme::kBorderBrandAlpha204},
        {"released off the bar", [&] { QTest::mouseRelease(&title, Qt::LeftButton, {}, QPoint(200, 200)); }, false,
         false, {}},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        s.reach();
        const QImage image = shot();
        const QColor shownFill = image.pixelColor(fill);
        EXPECT_TRUE(s.heldFill ? nearer(shownFill, held, rest) : nearer(shownFill, rest, held))
            << shownFill.name().toStdString();
        if (s.thickBorder) {
            EXPECT_TRUE(kit_test::paintedAs(image, outerEdge, {s.border}, 12, Qt::black));
        } else {
            EXPECT_GT(kit_test::colourDistance(image.pixelColor(outerEdge),
                                               kit_test::shownColour({client::theme::kBorderBrandAlpha204}, Qt::black)),
                      150)
                << "a thin border only tints the outer pixel";
        }
    }
}

// Disconnect all reports how many others and how many of the second kind
// the bar stood for, and asks once.
TEST(ControllerInfo, DisconnectAllReportsTheBarsCountsAndAsksOnce) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    auto summary = controlled({controller("a", L"A"), controller("b", L"B", 2)});
    summary.otherCount = 5;
    summary.kind2Count = 2;
    ControllerInfoTitle title(summary, nullptr);
    std::vector<shared::reporting::testing::ReportCall> reports;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook(
        [&](shared::reporting::testing::ReportCall call) { reports.push_back(std::move(call)); }));
    QSignalSpy asked(&title, &ControllerInfoTitle::disconnectAllRequested);
    title.disconnectAllButton()->click();
    shared::reporting::testing::clearReportCallHook();
    EXPECT_EQ(asked.count(), 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].name, "click_disconnect_all_newUI");
    std::map<std::string, shared::reporting::ReportValue> fields;
    for (const auto& field : reports[0].fields.entries()) fields[field.name] = field.value;
    EXPECT_EQ(fields["count_num"], shared::reporting::ReportValue(1));
    EXPECT_EQ(fields["content_num"], shared::reporting::ReportValue(5));
    EXPECT_EQ(fields["content2_num"], shared::reporting::ReportValue(2));
}

// The bar's parts sit where its kind puts them; a second screen moves the
// sentence and the split to make room for its longer status.
TEST(ControllerInfo, TheBarPlacesEachPartWhereItsKindPutsIt) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    ControllerInfoTitle title(controlled({controller("a", L"A")}), nullptr);
    for (const bool secondScreen : {false, true}) {
        title.setControllerInfo(controlled({controller("a", L"A")}, secondScreen ? 3 : 4));
        // A second screen has no disconnect button and a black arrow in place
        // of the blue one.
        const struct {
            const char* name;
            QRect rect;
            bool shown;
        } parts[] = {
            {"controlledIcon", {16, 18, 20, 20}, true},
            {"controlledStatusLabel", {44, 16, secondScreen ? 80 : 48, 24}, true},
            {"splitLabel", secondScreen ? QRect(136, 20, 1, 16) : QRect(104, 20, 1, 16), true},
            {"controlledInfoLabel", secondScreen ? QRect(148, 18, 298, 20) : QRect(116, 18, 330, 20), true},
            {"disconnectBtn", {464, 16, 96, 24}, !secondScreen},
            {"arrowBtn", {566, 14, 28, 28}, !secondScreen},
            {"arrowBlackBtn", {566, 14, 28, 28}, secondScreen},
        };
        for (const auto& part : parts) {
            const auto* child = title.findChild<QWidget*>(QString::fromLatin1(part.name));
            ASSERT_NE(child, nullptr) << part.name;
            EXPECT_EQ(child->geometry(), part.rect) << part.name << " second screen " << secondScreen;
            EXPECT_EQ(child->isVisibleTo(&title), part.shown) << part.name << " second screen " << secondScreen;
        }
    }
}

// Each kind of controller says its own sentence, with the count where the
// sentence has one; an unknown kind leaves the bar as it was.
TEST(ControllerInfo, EachKindOfControllerSaysItsOwnSentence) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    using client::theme::ThemeColorToken;
    // A second screen says so in grey-blue beside its own picture; every
    // other kind in the brand's colour beside the controlled one.
    const struct {
        int kind;
        QString sentence;
        ThemeColorToken colour;
        const char* icon;
    } kinds[] = {
        {1, ui_text::kN1ExternalDevicesControllingThisPC, client::theme::kTextBrandHover, "controlled_icon"},
        {2, ui_text::kLocalDeviceControllingThisPC, client::theme::kTextBrandHover, "controlled_icon"},
        {3, ui_text::kN1DevicesConnectedToThisPC, client::theme::kTextBlueGray83, "second_screen_icon"},
        {4, ui_text::kN1AccountDevicesControllingThisPC, client::theme::kTextBrandHover, "controlled_icon"},
    };
    ControllerInfoTitle title(controlled({controller("a", L"A")}), nullptr);
    EXPECT_EQ(title.size(), QSize(600, 56));
    const auto plain = [&] { return QTextDocumentFragment::fromHtml(title.sentenceHtml()).toPlainText(); };
    const auto* status = title.findChild<ui_kit::ThemedLabel*>(QStringLiteral("controlledStatusLabel"));
    const auto* icon = title.findChild<ui_kit::SvgLabel*>(QStringLiteral("controlledIcon"));
    ASSERT_NE(status, nullptr);
    ASSERT_NE(icon, nullptr);
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        auto summary = controlled({controller("a", L"A"), controller("b", L"B"), controller("c", L"C")}, k.kind);
        summary.otherCount = 7;  // the sentence counts the entries
        title.setControllerInfo(summary);
        const QString expected = k.sentence.contains(QLatin1String("%1")) ? k.sentence.arg(3) : k.sentence;
        EXPECT_EQ(plain(), expected);
        EXPECT_EQ(status->textColor(), k.colour);
        EXPECT_EQ(status->fontWeight(), 700);
        EXPECT_TRUE(icon->currentImage().contains(QLatin1String(k.icon))) << icon->currentImage().toStdString();
    }
    title.setControllerInfo(controlled({controller("a", L"A")}, 9));
    EXPECT_EQ(plain(), ui_text::kN1AccountDevicesControllingThisPC.arg(3)) << "an unknown kind changes nothing";
    auto none = controlled({}, 1);
    none.hasControllers = false;
    none.notCloudPc = false;
    title.setControllerInfo(none);
    EXPECT_EQ(plain(), ui_text::kN1AccountDevicesControllingThisPC.arg(3)) << "no controllers change nothing";
    EXPECT_TRUE(title.disconnectAllButton()->isHidden()) << "a cloud PC offers no disconnect all";
}

TEST(ControllerInfo, TheSceneSendsARowsDisconnectWithItsIdAndOnlyTheBarsAsAll) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DeviceDesktopScene scene;
    dd::DeviceDetailViewState state;
    state.deviceId = "me";
    state.platform = 8;
    state.offline = false;
    state.controllable = true;
    state.controllers = controlled({controller("laptop-1", L"Laptop")});
    scene.setDeviceData(state);
    scene.show();
    ASSERT_NE(scene.controllerTitle(), nullptr);
    const int collapsedHeight = scene.height();
    EXPECT_EQ(scene.controllerList(), nullptr) << "collapsed: no rows";
    EXPECT_EQ(scene.desktopWidget()->y(), scene.controllerTitle()->height() + 16);
    QSignalSpy disconnects(&scene, &DeviceDesktopScene::sigControllerDisconnectRequested);

    // Expanded through the slide's creator, as a click on the bar does.
    scene.expandControllerInfo(true);
    ASSERT_TRUE(kit_test::waitUntil([&] { return scene.controllerList() && !scene.isMoving(); }));
    EXPECT_EQ(scene.height(), collapsedHeight + scene.controllerList()->height());
    EXPECT_EQ(scene.controllerList()->y(), scene.controllerTitle()->height() - 1) << "the rows slide out under the bar";
    EXPECT_GT(scene.children().indexOf(scene.controllerTitle()), scene.children().indexOf(scene.controllerList()))
        << "the bar stays above its rows";
    scene.controllerList()->disconnectButton()->click();
    scene.controllerTitle()->disconnectAllButton()->click();
    // Laid out again while expanded: the row stays and still names its controller.
    scene.setDeviceData(state);
    ASSERT_NE(scene.controllerList(), nullptr);
    EXPECT_EQ(scene.controllerList()->y(), scene.controllerTitle()->height() - 1) << "the rows join the bar";
    EXPECT_EQ(scene.desktopWidget()->y(),
              scene.controllerTitle()->height() + 16 + scene.controllerList()->height() - 1);
    scene.controllerList()->disconnectButton()->click();
    ASSERT_EQ(disconnects.count(), 3);
    EXPECT_EQ(disconnects.at(0).at(0).toString(), QStringLiteral("laptop-1"));
    EXPECT_FALSE(disconnects.at(0).at(1).toBool());
    EXPECT_EQ(disconnects.at(1).at(0).toString(), QString());
    EXPECT_TRUE(disconnects.at(1).at(1).toBool());
    EXPECT_EQ(disconnects.at(2).at(0).toString(), QStringLiteral("laptop-1"));
    EXPECT_FALSE(disconnects.at(2).at(1).toBool());

    // A second controller reaches the bar and the rows on the next layout.
    const QString oneController = scene.controllerTitle()->sentenceHtml();
    state.controllers = controlled({controller("tablet-2", L"Tablet"), controller("laptop-1", L"Laptop")});
    scene.setDeviceData(state);
    EXPECT_NE(scene.controllerTitle()->sentenceHtml(), oneController);
    ASSERT_NE(scene.controllerList(), nullptr);
    EXPECT_TRUE(scene.controllerList()->shownName().contains(QStringLiteral("Tablet")))
        << scene.controllerList()->shownName().toStdString();

    // Going offline removes the controller widgets and the expansion.
    state.offline = true;
    scene.setDeviceData(state);
    EXPECT_FALSE(scene.isControllerInfoExpanded());
    EXPECT_EQ(scene.height(), 240 + 24);
}

TEST(DeviceScene, AnUncontrollableDesktopShowsTheNoticeAndPhonesNever) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DeviceDesktopScene scene;
    dd::DeviceDetailViewState state;
    state.deviceId = "pc";
    state.platform = 1;
    state.offline = false;
    state.controllable = false;
    scene.setDeviceData(state);
    ASSERT_NE(scene.notAllowedNotice(), nullptr);
    EXPECT_EQ(scene.height(), 68 + 16 + 240 + 24);
    {
        // Allowed again: the notice slides away and is gone.
        DeviceDesktopScene allowed;
        allowed.setDeviceData(state);
        QPointer<QWidget> notice = allowed.notAllowedNotice();
        ASSERT_TRUE(notice);
        allowed.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&allowed));
        dd::DeviceDetailViewState controllable = state;
        controllable.controllable = true;
        allowed.setDeviceData(controllable);
        EXPECT_EQ(allowed.notAllowedNotice(), nullptr);
        EXPECT_TRUE(kit_test::waitUntil([&] { return !notice || notice->isHidden(); }));
    }
    state.platform = 2;
    DeviceDesktopScene phone;
    phone.setDeviceData(state);
    EXPECT_EQ(phone.notAllowedNotice(), nullptr);
    EXPECT_EQ(phone.height(), 240 + 24);
    phone.expandControllerInfo(true);
    EXPECT_FALSE(phone.isControllerInfoExpanded()) << "nothing to expand without controllers";

    // A desktop controlled right now shows its controllers, not the notice.
    state.platform = 1;
    state.controllers = controlled({controller("c1", L"Laptop")});
    DeviceDesktopScene watched;
    watched.setDeviceData(state);
    EXPECT_EQ(watched.notAllowedNotice(), nullptr);
    EXPECT_NE(watched.controllerTitle(), nullptr);
}

// A power-on's progress and its command's answer reach the picture.
TEST(DeviceScene, APowerOnsProgressAndAnswerReachThePicture) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DeviceDesktopScene scene;
    dd::DeviceDetailViewState state;
    state.deviceId = "pc";
    state.platform = 8;
    state.controllable = true;
    state.offline = true;
    state.wakeCapable = true;
    scene.setDeviceData(state);
    auto* picture = scene.desktopWidget()->imageWidget();
    ASSERT_EQ(picture->remoteBootProgress(), nullptr);
    scene.showWakeLoading();
    ASSERT_NE(picture->remoteBootProgress(), nullptr);
    EXPECT_FALSE(picture->remoteBootProgress()->commandSent());
    scene.setWakeResult(true, 0);
    EXPECT_TRUE(picture->remoteBootProgress()->commandSent());
}

// An offline page's notice stays above the picture while the device is
// offline and goes once it is back.
TEST(DeviceScene, AnOfflineNoticeGoesWhenTheDeviceIsBack) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DeviceDesktopScene scene;
    dd::DeviceDetailViewState state;
    state.deviceId = "pc";
    state.platform = 8;
    state.controllable = true;
    state.offline = true;
    scene.setDeviceData(state);
    scene.showRemoteBootFailedNotice(QStringLiteral("pc"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return scene.offlineNotice() && !scene.isMoving(); }));
    QWidget* notice = scene.offlineNotice();
    EXPECT_EQ(scene.desktopWidget()->y(), notice->height() + 16) << "the notice slid the picture down";
    scene.setDeviceData(state);
    EXPECT_EQ(notice->pos(), QPoint(40, 0));
    EXPECT_EQ(scene.desktopWidget()->y(), notice->height() + 16);
    EXPECT_EQ(scene.height(), notice->height() + 16 + 240 + 24);
    state.offline = false;
    scene.setDeviceData(state);
    EXPECT_TRUE(notice->isHidden());
    EXPECT_EQ(scene.desktopWidget()->y(), 0);

    // The quick-launch panel sits 12 under the picture, 36 from the left,
    // and the scene ends 12 under it; without it the panel hides.
    state.showQuickLaunch = true;
    scene.setDeviceData(state);
    ASSERT_NE(scene.quickLaunchView(), nullptr);
    EXPECT_EQ(scene.quickLaunchView()->pos(), QPoint(36, 240 + 12));
    EXPECT_EQ(scene.height(), 240 + 12 + scene.quickLaunchView()->height() + 12);
    // The panel's own growth grows the scene, while it shows.
    const int withPanel = scene.height();
    scene.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
    scene.onResizeHeight(30);
    EXPECT_EQ(scene.height(), withPanel + 30);
    state.showQuickLaunch = false;
    scene.setDeviceData(state);
    EXPECT_TRUE(scene.quickLaunchView()->isHidden());
    EXPECT_EQ(scene.height(), 240 + 24);
    scene.onResizeHeight(30);
    EXPECT_EQ(scene.height(), 240 + 24) << "a hidden panel moves nothing";
}

}  // namespace
