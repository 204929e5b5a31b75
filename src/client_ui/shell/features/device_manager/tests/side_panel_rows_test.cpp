// How a side-panel row looks while it is pressed, when a press counts as a
// click, and the settings gear.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSequentialAnimationGroup>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_manager/app_setting_rotate_icon_widget.h"
#include "client_ui/shell/features/device_manager/device_leaf_item.h"
#include "client_ui/shell/features/device_manager/devices_sub_view.h"
#include "client_ui/shell/features/device_manager/function_leaf_item.h"
#include "client_ui/shell/features/device_manager/status_cards.h"
#include "client_ui/shell/features/device_manager/tests/panel_fixture.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/tests/child_geometry.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace {

using client::theme::ThemeColorToken;
using client_ui::device_manager::AppSettingRotateIconWidget;
using client_ui::device_manager::DeviceLeafItem;
using Kind = DeviceLeafItem::Kind;
using client_core::navigation_panel::HomeNavigationPanelSectionType;
using panel_test::device;
using panel_test::Panel;
using panel_test::shoot;

// The darkest grey level in `area` of the row's picture.
int darkest(const QImage& image, const QRect& area) {
    int level = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) level = std::min(level, qGray(image.pixel(x, y)));
    }
    return level;
}

// Pixels of two pictures of one size whose grey levels differ clearly.
int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) count += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40;
    }
    return count;
}

struct Look {
    int name = 0;    // darkest level of the name
    int ground = 0;  // the background beside the name
};

Look lookOf(DeviceLeafItem& row) {
    const QImage image = row.grab().toImage();
    QLabel* name = row.findChild<QLabel*>(QStringLiteral("textLabel"));
    return {darkest(image, name->geometry()), qGray(image.pixel(row.width() - 40, 4))};
}

// The one-row panel a row needs to take a click.
struct OneRowPanel : QObject, ui_kit::LeafAnimationManager {
    QPointer<ui_kit::AnimationLeafItem> selectedLeafItem() override { return nullptr; }
};

// A text colour with this alpha over this ground, at full coverage.
int expectedLevel(int ground, ThemeColorToken token) {
    const QColor ink = ui_kit::themeColor(token);
    const double alpha = ink.alphaF();
    return static_cast<int>(std::lround(ground * (1 - alpha) + qGray(ink.rgb()) * alpha));
}

TEST(SidePanelRows, APressedDeviceRowLightensItsNameUntilReleased) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    constexpr int kAsBuilt = -1;  // no state given
    struct Case {
        const char* name;
        Kind kind;
        int status;
        ThemeColorToken rest;
        ThemeColorToken pressed;
    } cases[] = {
        {"online device", Kind::Device, 1, ThemeColorToken::kTextBlackAlpha230, ThemeColorToken::kTextBlackAlpha115},
        {"offline device", Kind::Device, 3, ThemeColorToken::kTextBlackAlpha154, ThemeColorToken::kTextBlackAlpha115},
        {"all devices", Kind::AllDevices, 1, ThemeColorToken::kTextBlackAlpha230, ThemeColorToken::kTextBlackAlpha115},
        // The panel never gives its all-devices row a state: it starts idle.
        {"all devices as built", Kind::AllDevices, kAsBuilt, ThemeColorToken::kTextBlackAlpha230,
         ThemeColorToken::kTextBlackAlpha115},
        {"assistance entry", Kind::RemoteAssistStart, 1, ThemeColorToken::kTextBlackAlpha230,
         ThemeColorToken::kTextBlackAlpha230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceLeafItem row(c.kind, QStringLiteral("d-1"));
        row.setTitle(QStringLiteral("HHHH Device"));
        if (c.status != kAsBuilt) row.setDevice(c.status, false, 8);
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        const Look rest = lookOf(row);
        EXPECT_NEAR(rest.name, expectedLevel(rest.ground, c.rest), 12);

        QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(120, row.height() / 2));
        const Look pressed = lookOf(row);
        EXPECT_NE(pressed.ground, rest.ground) << "the background shows the press";
        EXPECT_NEAR(pressed.name, expectedLevel(pressed.ground, c.pressed), 12);

        QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(120, row.height() / 2));
        const Look released = lookOf(row);
        EXPECT_NEAR(released.name, expectedLevel(released.ground, c.rest), 12);
    }
}

// Rows are 36 pixels high and 4 apart, the all-devices row last; an online
// device shows its dot, a device in another's session its badge, and an
// offline one neither, with its platform's grey picture.
TEST(SidePanelRows, DeviceRowsShowTheirStateIn36PixelRows4Apart) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    Panel panel;
    auto busy = device("d-busy", L"Busy");
    busy.participants.push_back({"client-x", "d-other", L"Other"});
    ASSERT_TRUE(panel.publish({device("d-idle", L"Alpha"), busy, device("d-off", L"Zed", "OFFLINE")}));
    auto* scene = panel.view.scene();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.view));
    const auto& rows = scene->myDeviceRows();
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->geometry(), QRect(0, static_cast<int>(i) * 40, 240, 36)) << "row " << i;
    }
    EXPECT_EQ(scene->sectionList(HomeNavigationPanelSectionType::MyDevices)->height(), 156);

    const QImage shot = panel.view.grab().toImage();
    const auto at = [&](DeviceLeafItem* row, QPoint point) {
        return QColor(shot.pixel(row->mapTo(&panel.view, point)));
    };
    const auto green = [](const QColor& c) { return c.green() > c.red() + 60; };
    const auto blue = [](const QColor& c) { return c.blue() > c.red() + 60; };
    const auto badge = [](DeviceLeafItem* row) { return row->findChild<ui_kit::SvgLabel*>("controlledIcon"); };
    const auto icon = [](DeviceLeafItem* row) {
        return row->findChild<ui_kit::SvgLabel*>("stateIcon")->currentImage();
    };
    struct Case {
        const char* id;
        bool dot;
        bool badge;
        const char* icon;
    } cases[] = {
        {"d-idle", true, false, ":/device/devicelist/linux_online_20.svg"},
        {"d-busy", true, true, ":/device/devicelist/linux_online_20.svg"},
        {"d-off", false, false, ":/device/devicelist/linux_offline_20.svg"},
        {"allDeviceId", false, false, ":/device/devicelist/all_device_20.svg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        DeviceLeafItem* row = scene->deviceRow(c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(green(at(row, {30, 18})), c.dot);
        EXPECT_EQ(blue(at(row, {206, 18})), c.badge);
        EXPECT_EQ(badge(row)->isVisibleTo(row), c.badge);
        EXPECT_EQ(icon(row), QLatin1String(c.icon));
    }
    EXPECT_EQ(badge(scene->deviceRow("d-busy"))->geometry(), QRect(202, 10, 26, 16));
    const auto iconInk = [&](const char* id) {
        DeviceLeafItem* row = scene->deviceRow(id);
        return darkest(shot, QRect(row->mapTo(&panel.view, QPoint(42, 8)), QSize(20, 20)));
    };
    EXPECT_GT(iconInk("d-off"), iconInk("d-idle") + 40) << "an offline device's picture is grey";
    shoot(&panel.view, "side_panel_rows.png");

    // A state past the known ones shows as offline.
    client_core::navigation_panel::HomeNavigationPanelItem odd;
    odd.id = "d-odd";
    odd.title = "Odd";
    odd.connectionState = 9;
    odd.platform = 8;
    scene->setMyDevices({odd});
    ASSERT_NE(scene->deviceRow("d-odd"), nullptr);
    EXPECT_EQ(scene->deviceRow("d-odd")->status(), DeviceLeafItem::kStatusOffline);
    EXPECT_FALSE(scene->deviceRow("d-odd")->findChild<ui_kit::SvgLabel*>("onlineIcon")->isVisibleTo(scene));
}

// The badge follows the device's state; the second-screen picture comes
// with a change of state, not with the flag alone.
// A section without rows takes no height and keeps the panel's width, so
// the sections below it stay in place.
TEST(SidePanelRows, AnEmptySectionTakesNoRoom) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    client_ui::device_manager::DevicesSubView empty(QStringLiteral("empty"), nullptr);
    EXPECT_EQ(empty.size(), QSize(240, 0)) << "before any rows";
    empty.setRows({});
    EXPECT_EQ(empty.size(), QSize(240, 0)) << "after an empty list";
    // In the panel an open section without rows adds no gap of its own: the
    // next header is one gap below its header, as under a folded section.
    client_ui::device_manager::DeviceManagerScene scene;
    ASSERT_TRUE(scene.myDeviceRows().empty());
    ASSERT_TRUE(scene.isSectionExpanded(HomeNavigationPanelSectionType::MyDevices));
    QWidget* mine = scene.sectionHeader(HomeNavigationPanelSectionType::MyDevices);
    QWidget* assist = scene.sectionHeader(HomeNavigationPanelSectionType::RemoteAssistance);
    EXPECT_EQ(mine->y(), 2) << "the first header sits 2 below the panel's top";
    EXPECT_EQ(assist->y(), mine->y() + mine->height() + client_ui::device_manager::DeviceManagerScene::kGap);
}

TEST(SidePanelRows, TheSessionBadgeChangesWithTheDevicesState) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DeviceLeafItem row(Kind::Device, QStringLiteral("d-1"));
    auto* badge = row.findChild<ui_kit::SvgLabel*>("controlledIcon");
    struct Step {
        int status;
        bool secondScreen;
        bool shown;
        const char* picture;
        QRect place;
    } steps[] = {
        {2, false, true, ":/device/devicelist/controlled_cnt_1.svg", {202, 10, 26, 16}},
        {2, true, true, ":/device/devicelist/controlled_cnt_1.svg", {202, 10, 26, 16}},
        {0, true, true, ":/device/devicelist/controlled_second_screen_cnt_1.svg", {200, 10, 30, 16}},
        {1, true, false, ":/device/devicelist/controlled_second_screen_cnt_1.svg", {200, 10, 30, 16}},
        {3, false, false, ":/device/devicelist/controlled_cnt_1.svg", {202, 10, 26, 16}},
        {4, false, true, ":/device/devicelist/controlled_cnt_1.svg", {202, 10, 26, 16}},
        {5, true, true, ":/device/devicelist/controlled_second_screen_cnt_1.svg", {200, 10, 30, 16}},
        {6, false, true, ":/device/devicelist/controlled_cnt_1.svg", {202, 10, 26, 16}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.status);
        row.setDevice(step.status, step.secondScreen, 8);
        EXPECT_EQ(badge->isVisibleTo(&row), step.shown);
        EXPECT_EQ(badge->currentImage(), QLatin1String(step.picture));
        EXPECT_EQ(badge->geometry(), step.place);
    }
}

// A click counts on release over the row; a double click is one click and
// one double click, not two clicks.
TEST(SidePanelRows, ClicksCountOnReleaseOverTheRow) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    OneRowPanel panel;
    DeviceLeafItem row(Kind::Device, QStringLiteral("d-1"));
    row.setAnimationManager(&panel);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    QSignalSpy clicked(&row, &ui_kit::AnimationLeafItem::sigAnimationStart);
    QSignalSpy doubleClicked(&row, &ui_kit::AnimationLeafItem::sigDbClicked);

    QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(40, 20));
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(400, 20));
    EXPECT_EQ(clicked.count(), 0) << "released outside";
    EXPECT_FALSE(panel.isBusy());

    // What a real double click delivers.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(40, 20));
    QTest::mouseDClick(&row, Qt::LeftButton, {}, QPoint(40, 20));
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(doubleClicked.count(), 1);
    EXPECT_EQ(clicked.count(), 1);
    ASSERT_TRUE(kit_test::waitUntil([&] { return row.isSelected() && !panel.isBusy(); }));
}

// Each kind of row puts its name and pictures in its own places: device
// rows leave room for the dot and the platform picture, the settings row
// only for its gear.
TEST(SidePanelRows, EachKindOfRowPlacesItsNameAndPictures) {
    struct Case {
        Kind kind;
        std::initializer_list<kit_test::NamedGeometry> children;
    };
    const Case cases[] = {
        {Kind::Device,
         {{"textLabel", {74, 8, 124, 20}}, {"onlineIcon", {26, 14, 8, 8}}, {"stateIcon", {42, 8, 20, 20}}}},
        {Kind::AllDevices, {{"textLabel", {74, 8, 124, 20}}, {"stateIcon", {42, 8, 20, 20}}}},
        {Kind::RemoteAssistStart, {{"textLabel", {74, 8, 124, 20}}, {"stateIcon", {42, 8, 20, 20}}}},
        {Kind::Settings, {{"textLabel", {44, 8, 156, 20}}, {"iconLabel", {16, 8, 20, 20}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        DeviceLeafItem row(c.kind, QStringLiteral("id"));
        kit_test::expectChildGeometries(row, c.children);
        EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("textLabel"))->font().pixelSize(), 14);
    }
    // A section header: its picture, its name and the fold arrow at the end.
    client_ui::device_manager::FunctionLeafItem header;
    EXPECT_EQ(header.size(), QSize(240, 36));
    kit_test::expectChildGeometries(
        header, {{"iconLabel", {16, 8, 20, 20}}, {"textLabel", {44, 8, 156, 20}}, {"arrowBtn", {202, 4, 28, 28}}});
}

// Each click winds the gear back, pauses and turns it once; a click
// while it turns does not start it again.
TEST(SidePanelRows, TheSettingsGearTurnsOncePerClick) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DeviceLeafItem row(Kind::Settings, QString());
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    AppSettingRotateIconWidget* gearIcon = row.gearIcon();
    ASSERT_NE(gearIcon, nullptr);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(40, 20));
    QSequentialAnimationGroup* gear = gearIcon->animation();
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->totalDuration(), 80 + 50 + 300);
    ASSERT_TRUE(kit_test::waitUntil([&] { return gearIcon->rotation() < 0; })) << "wound back first";
    const int at = gear->currentTime();
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_GE(gear->currentTime(), at) << "not restarted";
    ASSERT_TRUE(kit_test::waitUntil([&] { return gear->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(gearIcon->rotation(), 360.0);

    // The next click plays it again from the start.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(gear->state(), QAbstractAnimation::Running);

    // Stepped through: 30 degrees back in 80 ms, held for 50, then from the
    // resting angle once round in 300.
    gear->pause();
    const std::pair<int, double> steps[] = {
        {0, 0.0}, {40, -15.0}, {80, -30.0}, {129, -30.0}, {280, 180.0}, {430, 360.0},
    };
    for (const auto& [ms, degrees] : steps) {
        gear->setCurrentTime(ms);
        EXPECT_NEAR(gearIcon->rotation(), degrees, 0.01) << ms << " ms";
    }
}

// The pictures of the section headers, the remote-assistance entries and
// the settings gear come from the panel's own resources and sit in their
// places: nothing left of a header's picture, its name from x 44 on.
TEST(SidePanelRows, HeadersEntriesAndTheGearShowTheirPictures) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    Panel panel;
    ASSERT_TRUE(panel.publish({device("d-a", L"Alpha")}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.view));
    EXPECT_TRUE(panel.view.windowFlags().testFlag(Qt::FramelessWindowHint));
    auto* scene = panel.view.scene();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !scene->isMoving(); }));
    const QImage shot = panel.view.grab().toImage();
    const auto area = [&](QWidget* row, QRect inRow) {
        return QRect(row->mapTo(&panel.view, inRow.topLeft()), inRow.size());
    };
    const auto inked = [&](QWidget* row, QRect inRow) { return darkest(shot, area(row, inRow)) < 120; };
    const auto picture = [&](QWidget* row, QRect inRow) { return shot.copy(area(row, inRow)); };

    const QRect headerIcon(16, 8, 20, 20);
    auto* mine = scene->sectionHeader(HomeNavigationPanelSectionType::MyDevices);
    auto* assist = scene->sectionHeader(HomeNavigationPanelSectionType::RemoteAssistance);
    for (QWidget* header : {static_cast<QWidget*>(mine), static_cast<QWidget*>(assist)}) {
        SCOPED_TRACE(header->objectName().toStdString());
        EXPECT_FALSE(inked(header, {0, 0, 14, 36}));
        EXPECT_TRUE(inked(header, headerIcon)) << "the section's picture";
        EXPECT_FALSE(inked(header, {37, 0, 6, 36})) << "a gap before the name";
        EXPECT_TRUE(inked(header, {44, 8, 150, 20})) << "the name";
    }
    EXPECT_NE(picture(mine, headerIcon), picture(assist, headerIcon));
    // A header is a panel row: it shows the pointer over it.
    const QPoint beside = mine->mapTo(&panel.view, QPoint(120, 3));
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(mine, &enter);
    EXPECT_LT(qGray(panel.view.grab().toImage().pixel(beside)), qGray(shot.pixel(beside)) - 10)
        << "the hover background";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(mine, &leave);

    const QRect entryIcon(42, 8, 20, 20);
    const auto& entries = scene->sectionList(HomeNavigationPanelSectionType::RemoteAssistance)->rows();
    ASSERT_EQ(entries.size(), 2u);
    for (DeviceLeafItem* entry : entries) {
        SCOPED_TRACE(entry->itemId().toStdString());
        EXPECT_TRUE(inked(entry, entryIcon));
        EXPECT_FALSE(inked(entry, {0, 0, 40, 36}));
    }
    EXPECT_NE(picture(entries[0], entryIcon), picture(entries[1], entryIcon));
    const auto entryPicture = [](DeviceLeafItem* entry) {
        return entry->findChild<ui_kit::SvgLabel*>("stateIcon")->currentImage().toStdString();
    };
    EXPECT_EQ(entries[0]->title(), ui_text::kStartAssistance);
    EXPECT_EQ(entryPicture(entries[0]), ":/device/devicelist/start_remote_assistant.svg");
    EXPECT_EQ(entries[1]->title(), ui_text::kFavoriteDevice);
    EXPECT_EQ(entryPicture(entries[1]), ":/device/devicelist/device_favorites.svg");

    // The gear is drawn turned by its angle about its centre.
    DeviceLeafItem* settings = panel.view.settingsItem();
    const QRect gearArea(16, 8, 20, 20);
    EXPECT_TRUE(inked(settings, gearArea));
    EXPECT_FALSE(inked(settings, {0, 0, 14, 36}));
    const auto gearPicture = [&] { return settings->grab(gearArea).toImage(); };
    const QImage resting = gearPicture();
    settings->gearIcon()->setRotation(22.5);
    EXPECT_GT(differingPixels(gearPicture(), resting), 20) << "teeth moved into the gaps";
    settings->gearIcon()->setRotation(90);
    EXPECT_LT(differingPixels(gearPicture(), resting), 5) << "a quarter turn of eight teeth looks the same";
    shoot(&panel.view, "side_panel_pictures.png");
}

// A name too long for its column ends in an ellipsis inside the column, not
// at the row's edge; the row's title keeps the whole name.
TEST(SidePanelRows, ALongNameIsCutAtItsColumnAndKeptWholeInTheTooltip) {
    DeviceLeafItem row(Kind::Device, QStringLiteral("d-1"), nullptr);
    auto* label = row.findChild<QLabel*>(QStringLiteral("textLabel"));
    ASSERT_NE(label, nullptr);
    const QString name = QStringLiteral("Workstation by the lab door");
    const int whole = label->fontMetrics().horizontalAdvance(name);
    ASSERT_GT(whole, label->width());
    ASSERT_LT(whole, row.width()) << "the name fits the row, not the column";
    row.setTitle(name);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_EQ(row.title(), name);
}

namespace scene_rows {

using client_core::navigation_panel::HomeNavigationPanelItem;
using client_core::navigation_panel::HomeNavigationPanelItemKind;
using client_core::navigation_panel::HomeNavigationPanelSectionType;
using client_ui::device_manager::DeviceManagerScene;

HomeNavigationPanelItem item(HomeNavigationPanelItemKind kind, const char* id, const char* title, int state = 1) {
    HomeNavigationPanelItem entry;
    entry.kind = kind;
    entry.id = id;
    entry.title = title;
    entry.connectionState = state;
    return entry;
}

std::vector<QString> ids(const std::vector<DeviceLeafItem*>& rows) {
    std::vector<QString> out;
    for (DeviceLeafItem* row : rows) out.push_back(row->itemId());
    return out;
}

// The list keeps my devices and the all-devices row only, names the
// all-devices row itself, counts states past the known ones as offline and
// keeps a refreshed row, renamed, in place of a new one.
TEST(SidePanelScene, MyDevicesListKeepsItsRowsByIdAndKind) {
    DeviceManagerScene scene;
    using K = HomeNavigationPanelItemKind;
    scene.setMyDevices({item(K::MyDevice, "d-1", "Desk", 0), item(K::CloudDevice, "c-1", "Cloud"),
                        item(K::AllDevices, "allDeviceId", "ignored"), item(K::CloudDeviceMarket, "m", "Market"),
                        item(K::MyDevice, "d-2", "Laptop", 7), item(K::MyDevice, "d-3", "Top", 6)});
    const auto& rows = scene.myDeviceRows();
    ASSERT_EQ(ids(rows), (std::vector<QString>{"d-1", "allDeviceId", "d-2", "d-3"}));
    EXPECT_EQ(rows[0]->kind(), Kind::Device);
    EXPECT_EQ(rows[1]->kind(), Kind::AllDevices);
    EXPECT_EQ(rows[1]->title(), ui_text::kAllDevices);
    EXPECT_EQ(rows[0]->status(), 0);
    EXPECT_EQ(rows[2]->status(), DeviceLeafItem::kStatusOffline) << "an unknown state is offline";
    EXPECT_EQ(rows[3]->status(), 6) << "the last known state is its own";

    QPointer<DeviceLeafItem> desk = rows[0];
    scene.setMyDevices({item(K::MyDevice, "d-1", "Desk renamed"), item(K::MyDevice, "d-1", "Twin"),
                        item(K::AllDevices, "d-2", "x")});
    const auto& again = scene.myDeviceRows();
    ASSERT_EQ(ids(again), (std::vector<QString>{"d-1", "d-1", "d-2"}));
    EXPECT_EQ(again[0], desk.data()) << "the refreshed row is kept";
    EXPECT_EQ(desk->title(), QStringLiteral("Desk renamed"));
    EXPECT_NE(again[1], desk.data()) << "a repeated id has a row of its own";
    EXPECT_EQ(again[2]->kind(), Kind::AllDevices) << "a device row is not reused for another kind";
}

// Selecting by id marks that row only, in either section, and refuses what
// is not there without touching the selection.
TEST(SidePanelScene, SelectItemMarksOnlyARowThatIsThere) {
    DeviceManagerScene scene;
    using K = HomeNavigationPanelItemKind;
    using S = HomeNavigationPanelSectionType;
    scene.setMyDevices({item(K::MyDevice, "d-1", "Desk"), item(K::MyDevice, "d-2", "Laptop")});
    const auto selectedIds = [&] {
        std::vector<QString> out;
        for (S section : {S::MyDevices, S::RemoteAssistance})
            for (DeviceLeafItem* row : scene.sectionList(section)->rows())
                if (row->isSelected()) out.push_back(row->itemId());
        return out;
    };
    ASSERT_TRUE(scene.selectItem(S::MyDevices, QStringLiteral("d-2")));
    EXPECT_EQ(selectedIds(), std::vector<QString>{"d-2"});
    EXPECT_FALSE(scene.selectItem(S::MyDevices, QStringLiteral("d-9")));
    EXPECT_FALSE(scene.selectItem(S::MyDevices, QString()));
    EXPECT_FALSE(scene.selectItem(S::RemoteAssistance, QStringLiteral("d-1"))) << "not in that section";
    EXPECT_EQ(selectedIds(), std::vector<QString>{"d-2"}) << "a refusal leaves the selection";
    const QString start = scene.sectionList(S::RemoteAssistance)->rows().front()->itemId();
    ASSERT_TRUE(scene.selectItem(S::RemoteAssistance, start));
    EXPECT_EQ(selectedIds(), std::vector<QString>{start}) << "the other section lets go";
    EXPECT_EQ(scene.sectionHeader(S::MyDevices)->objectName(), QStringLiteral("myDeviceHeader"));
    EXPECT_EQ(scene.sectionHeader(S::RemoteAssistance)->objectName(), QStringLiteral("remoteAssistHeader"));
    scene.clearSelection();
    EXPECT_TRUE(selectedIds().empty());
}

// The presenter's model marks only its selected rows in each section,
// shows or hides the my-devices header, and opens or closes a section only
// where the model lets it be folded.
TEST(SidePanelScene, ApplySelectionFollowsEachSectionOfTheModel) {
    using client_core::navigation_panel::HomeNavigationPanelEntry;
    using client_core::navigation_panel::HomeNavigationPanelModel;
    using client_core::navigation_panel::HomeNavigationPanelSection;
    using K = HomeNavigationPanelItemKind;
    using S = HomeNavigationPanelSectionType;
    DeviceManagerScene scene;
    scene.setMyDevices({item(K::MyDevice, "d-1", "Desk"), item(K::MyDevice, "d-2", "Laptop")});
    const auto& assist = scene.sectionList(S::RemoteAssistance)->rows();
    ASSERT_EQ(assist.size(), 2u);
    const auto selectedIds = [&] {
        std::vector<QString> out;
        for (S section : {S::MyDevices, S::RemoteAssistance})
            for (DeviceLeafItem* row : scene.sectionList(section)->rows())
                if (row->isSelected()) out.push_back(row->itemId());
        return out;
    };
    const bool myOpen = scene.isSectionExpanded(S::MyDevices);
    const bool assistOpen = scene.isSectionExpanded(S::RemoteAssistance);
    const auto model = [&](bool headerVisible, bool expandable) {
        HomeNavigationPanelSection mine;
        mine.type = S::MyDevices;
        mine.visible = headerVisible;
        mine.expandable = expandable;
        mine.expanded = !myOpen;
        mine.items = {item(K::MyDevice, "d-1", "Desk"), item(K::MyDevice, "d-2", "Laptop")};
        mine.items[1].selected = true;
        HomeNavigationPanelSection help;
        help.type = S::RemoteAssistance;
        help.visible = true;  // shown, and asked to fold the other way
        help.expandable = expandable;
        help.expanded = !assistOpen;
        help.entries = {HomeNavigationPanelEntry{0, assist[0]->itemId().toStdString(), 0, false},
                        HomeNavigationPanelEntry{1, assist[1]->itemId().toStdString(), 0, true}};
        HomeNavigationPanelModel out;
        out.sections = {mine, help};
        return out;
    };

    scene.applySelection(model(true, false));
    EXPECT_EQ(selectedIds(), (std::vector<QString>{"d-2", assist[1]->itemId()}));
    EXPECT_FALSE(scene.sectionHeader(S::MyDevices)->isHidden());
    EXPECT_EQ(scene.isSectionExpanded(S::MyDevices), myOpen) << "a section that cannot fold stays";
    EXPECT_EQ(scene.isSectionExpanded(S::RemoteAssistance), assistOpen) << "a section that cannot fold stays";

    scene.applySelection(model(false, false));
    EXPECT_TRUE(scene.sectionHeader(S::MyDevices)->isHidden());
    scene.applySelection(model(true, false));
    EXPECT_FALSE(scene.sectionHeader(S::MyDevices)->isHidden());

    scene.applySelection(model(true, true));
    EXPECT_EQ(scene.isSectionExpanded(S::MyDevices), !myOpen);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !scene.isMoving(); }));
    scene.applySelection(model(true, true));
    EXPECT_EQ(scene.isSectionExpanded(S::RemoteAssistance), !assistOpen);
    for (S section : {S::MyDevices, S::RemoteAssistance})
        EXPECT_EQ(scene.sectionHeader(section)->arrowState(), scene.isSectionExpanded(section) ? 1 : 0);

    // The same state again moves nothing.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !scene.isMoving(); }));
    const QPoint assistAt = scene.sectionList(S::RemoteAssistance)->pos();
    scene.applySelection(model(true, true));
    EXPECT_FALSE(scene.isMoving());
    EXPECT_EQ(scene.sectionList(S::RemoteAssistance)->pos(), assistAt);

    // The cloud section has no rows here: it neither clears the assistance
    // rows' selection nor folds their section.
    HomeNavigationPanelSection cloud;
    cloud.type = S::CloudDevices;
    cloud.visible = true;
    cloud.expandable = true;
    cloud.expanded = !scene.isSectionExpanded(S::RemoteAssistance);
    HomeNavigationPanelModel cloudOnly;
    cloudOnly.sections = {cloud};
    const bool assistExpanded = scene.isSectionExpanded(S::RemoteAssistance);
    scene.applySelection(cloudOnly);
    EXPECT_EQ(selectedIds(), (std::vector<QString>{"d-2", assist[1]->itemId()}));
    EXPECT_EQ(scene.isSectionExpanded(S::RemoteAssistance), assistExpanded);
}

// The signal-server card comes on the first loss, follows later codes and
// goes once the server is back; a reconnect without a card is nothing.
TEST(SidePanelScene, OfflineCardFollowsTheSignalServer) {
    DeviceManagerScene scene;
    scene.setSignalServerStatus(true, 0);
    EXPECT_EQ(scene.offlineCard(), nullptr);
    scene.setSignalServerStatus(false, 5);
    auto* card = scene.offlineCard();
    ASSERT_NE(card, nullptr);
    scene.setSignalServerStatus(false, 6);
    EXPECT_EQ(scene.offlineCard(), card) << "one card for a lasting loss";
    scene.setSignalServerStatus(true, 0);
    EXPECT_EQ(scene.offlineCard(), nullptr);

    EXPECT_EQ(scene.controlledCard(), nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !scene.isMoving(); })) << "the offline card has left";
    scene.showControlledCard(false, true);
    auto* controlled = scene.controlledCard();
    ASSERT_NE(controlled, nullptr);
    EXPECT_FALSE(scene.isMoving()) << "a card asked for without a slide is in place at once";
    // Both lines of the card fade alike.
    const auto textAlphas = [&] {
        std::vector<int> out;
        for (const char* name : {"titleLabel", "textlabel"})
            out.push_back(controlled->findChild<QLabel*>(QLatin1String(name))->palette().color(QPalette::WindowText).alpha());
        return out;
    };
    EXPECT_EQ(textAlphas(), (std::vector<int>{255, 255}));
    scene.showControlledCard(false, false);
    EXPECT_EQ(scene.controlledCard(), controlled);
    EXPECT_EQ(textAlphas(), (std::vector<int>{0, 0}));
    scene.hideControlledCard(false);
    EXPECT_EQ(scene.controlledCard(), nullptr);
    EXPECT_FALSE(scene.isMoving()) << "and gone at once";
}

}  // namespace scene_rows

}  // namespace
