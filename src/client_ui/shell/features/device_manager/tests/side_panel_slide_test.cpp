// The side panel's slides: sections fold and open, cards come and go, and
// whatever arrives during a slide ends in the state last asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include <QImage>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>

#include "client_ui/shell/features/device_manager/device_leaf_item.h"
#include "client_ui/shell/features/device_manager/devices_sub_view.h"
#include "client_ui/shell/features/device_manager/function_leaf_item.h"
#include "client_ui/shell/features/device_manager/status_cards.h"
#include "client_ui/shell/features/device_manager/tests/panel_fixture.h"
#include "client_ui/uikit/buttons/circular_arrow_button.h"

namespace {

using client_core::navigation_panel::HomeNavigationPanelSectionType;
using client_core::navigation_panel::HomeNavigationPanelStatusKind;
using client_ui::device_manager::DeviceManagerScene;
using client_ui::device_manager::FunctionLeafItem;
using panel_test::device;
using panel_test::Panel;
using panel_test::shoot;

constexpr auto kMine = HomeNavigationPanelSectionType::MyDevices;
constexpr auto kAssist = HomeNavigationPanelSectionType::RemoteAssistance;

// Where every block sits and whether it is meant to be seen.
struct Layout {
    int myList = 0;
    int assistHeader = 0;
    int assistList = 0;
    int height = 0;
    bool myShown = false;
    bool operator==(const Layout& o) const {
        return myList == o.myList && assistHeader == o.assistHeader && assistList == o.assistList &&
               height == o.height && myShown == o.myShown;
    }
};

std::ostream& operator<<(std::ostream& out, const Layout& l) {
    return out << "{myList " << l.myList << ", assistHeader " << l.assistHeader << ", assistList " << l.assistList
               << ", height " << l.height << ", myShown " << l.myShown << "}";
}

Layout layoutOf(DeviceManagerScene* scene) {
    return {scene->sectionList(kMine)->y(), scene->sectionHeader(kAssist)->y(), scene->sectionList(kAssist)->y(),
            scene->height(), scene->sectionList(kMine)->isVisibleTo(scene)};
}

bool settled(DeviceManagerScene* scene) {
    return kit_test::waitUntil([&] { return !scene->isMoving(); }, 5000);
}

TEST(SidePanelSlides, AHeaderSlidesItsSectionAwayAndBack) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    Panel panel;
    ASSERT_TRUE(panel.publish({device("d-1", L"One"), device("d-2", L"Two"), device("d-3", L"Three")}));
    DeviceManagerScene* scene = panel.view.scene();
    ASSERT_TRUE(settled(scene));
    const Layout open = layoutOf(scene);
    const int rows = scene->sectionList(kMine)->height();
    ASSERT_GT(rows, 0);
    qRegisterMetaType<HomeNavigationPanelSectionType>("client_core::navigation_panel::HomeNavigationPanelSectionType");
    QSignalSpy reported(scene, &DeviceManagerScene::sectionExpandedChanged);
    FunctionLeafItem* header = scene->sectionHeader(kMine);
    // The arrow's picture is there to turn.
    const QImage shown = panel.view.grab().toImage();
    const QRect arrow(header->arrow()->mapTo(&panel.view, QPoint(0, 0)), header->arrow()->size());
    const int ground = qGray(shown.pixel(arrow.left() - 8, arrow.top() + 2));
    int darkest = 255;
    for (int y = arrow.top(); y <= arrow.bottom(); ++y) {
        for (int x = arrow.left(); x <= arrow.right(); ++x) darkest = std::min(darkest, qGray(shown.pixel(x, y)));
    }
    EXPECT_LT(darkest, ground - 60) << "ground " << ground;

    QTest::mouseClick(header, Qt::LeftButton);
    // Under way, not done at once: the section below has not arrived yet.
    EXPECT_TRUE(scene->isMoving());
    EXPECT_GT(scene->sectionHeader(kAssist)->y(), open.assistHeader - rows);
    // A second click during the slide is refused; so is the presenter's
    // word on the section.
    QTest::mouseClick(header, Qt::LeftButton);
    scene->setSectionExpanded(kMine, true);
    ASSERT_TRUE(settled(scene));

    // The rows go with the gap above them.
    const int fold = rows + DeviceManagerScene::kGap;
    const Layout folded{open.myList, open.assistHeader - fold, open.assistList - fold, open.height - fold, false};
    EXPECT_EQ(layoutOf(scene), folded);
    EXPECT_FALSE(scene->isSectionExpanded(kMine));
    EXPECT_EQ(header->arrowState(), 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return header->arrow()->arrowRotation() == -180.0; }));
    ASSERT_EQ(reported.count(), 1);
    EXPECT_FALSE(reported.at(0).at(1).toBool());
    shoot(&panel.view, "side_panel_my_devices_folded.png");

    // Once the slide is over the header opens the section again.
    ASSERT_TRUE(kit_test::waitUntil([&] {
        QTest::mouseClick(header, Qt::LeftButton);
        return scene->isSectionExpanded(kMine);
    }));
    ASSERT_TRUE(settled(scene));
    EXPECT_EQ(layoutOf(scene), open);
    EXPECT_EQ(header->arrowState(), 1);
    EXPECT_TRUE(reported.last().at(1).toBool());
}

// The controlled card slides in over the sections and out again; a list,
// a section click and the signalling notice arriving meanwhile all end
// where they would have without the slide.
TEST(SidePanelSlides, WhatArrivesDuringACardSlideEndsInTheLastState) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    Panel panel;
    ASSERT_TRUE(panel.publish({device("d-1", L"One")}));
    DeviceManagerScene* scene = panel.view.scene();
    ASSERT_TRUE(settled(scene));
    const Layout open = layoutOf(scene);

    panel.view.requestControlledCard(true, true);
    QPointer<client_ui::device_manager::ControlledMessageCard> card = scene->controlledCard();
    ASSERT_FALSE(card.isNull());
    EXPECT_TRUE(scene->isMoving());
    ASSERT_TRUE(settled(scene));
    const int cardHeight = card->height();
    EXPECT_EQ(layoutOf(scene).assistHeader, open.assistHeader + cardHeight);
    shoot(&panel.view, "side_panel_controlled_card.png");

    // Out again, animated; meanwhile a longer list and a fold arrive.
    panel.view.releaseControlledCard(true);
    EXPECT_EQ(scene->controlledCard(), nullptr) << "forgotten at once";
    EXPECT_TRUE(scene->isMoving());
    ASSERT_TRUE(panel.publish({device("d-1", L"One"), device("d-2", L"Two")}));
    QTest::mouseClick(scene->sectionHeader(kAssist), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return card.isNull(); })) << "deleted once it has slid out";
    // The deferred layout places the longer list once the slides are over.
    const auto listEnd = [&] { return scene->sectionList(kMine)->y() + scene->sectionList(kMine)->height(); };
    ASSERT_TRUE(kit_test::waitUntil([&] {
        return !scene->isMoving() && scene->sectionHeader(kAssist)->y() == listEnd() + DeviceManagerScene::kGap;
    }));
    EXPECT_EQ(scene->sectionList(kMine)->y(), open.myList);
    EXPECT_FALSE(scene->isSectionExpanded(kAssist));
    EXPECT_FALSE(scene->sectionList(kAssist)->isVisibleTo(scene));
    EXPECT_EQ(scene->height(), scene->sectionHeader(kAssist)->y() + scene->sectionHeader(kAssist)->height());

    // The notice slides in where the card was; going away it leaves the
    // sections where they started.
    panel.view.applySignalingStatus({HomeNavigationPanelStatusKind::SignalingOffline, -3, false});
    ASSERT_TRUE(settled(scene));
    ASSERT_NE(scene->offlineCard(), nullptr);
    EXPECT_EQ(scene->sectionList(kMine)->y(), open.myList + scene->offlineCard()->height());
    shoot(&panel.view, "side_panel_offline_notice.png");
    panel.view.applySignalingStatus({HomeNavigationPanelStatusKind::Normal, 0, false});
    ASSERT_TRUE(settled(scene));
    EXPECT_EQ(scene->sectionList(kMine)->y(), open.myList);
}

// The card's text fades in once the session window has collapsed into
// it; a click fades it out and only then asks for the window back, once
// however often it is clicked meanwhile.
TEST(SidePanelSlides, TheCardFadesItsTextAndAsksOnceToExpand) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    Panel panel;
    DeviceManagerScene* scene = panel.view.scene();
    panel.view.requestControlledCard(false, false);
    QPointer<client_ui::device_manager::ControlledMessageCard> card = scene->controlledCard();
    ASSERT_FALSE(card.isNull());
    ASSERT_TRUE(settled(scene));
    EXPECT_EQ(card->textOpacity(), 0.0);
    panel.view.showControlledCardText(true);
    auto* fade = card->findChild<QPropertyAnimation*>();
    ASSERT_NE(fade, nullptr);
    QSignalSpy expand(&panel.view, &client_ui::device_manager::DeviceManagerView::controlledExpandRequested);
    // The user clicks as the text arrives, before the fade-in's end has
    // been handed on: that end is no expand request.
    bool clicked = false;
    QObject::connect(fade, &QAbstractAnimation::finished, card, [&] {
        if (std::exchange(clicked, true)) return;
        EXPECT_EQ(card->textOpacity(), 1.0);
        const QPoint middle = card->rect().center();
        QTest::mousePress(card, Qt::LeftButton, {}, middle);
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(middle.x(), card->height() + 40));
        EXPECT_EQ(fade->state(), QAbstractAnimation::Stopped) << "released off the card: no click";
        QTest::mouseClick(card, Qt::LeftButton, {}, middle);
        EXPECT_EQ(card->textOpacity(), 1.0) << "the fade-out starts from the whole text";
        // Half way through, a click neither restarts nor turns the fade.
        fade->setCurrentTime(fade->duration() / 2);
        const double halfWay = card->textOpacity();
        QTest::mouseClick(card, Qt::LeftButton, {}, middle);
        EXPECT_EQ(card->textOpacity(), halfWay);
        EXPECT_EQ(fade->currentTime(), fade->duration() / 2);
    });
    ASSERT_TRUE(kit_test::waitUntil([&] { return clicked; }));
    EXPECT_EQ(scene->controlledCard(), card) << "the same card";
    EXPECT_EQ(expand.count(), 0) << "not before the fade has ended";
    ASSERT_TRUE(kit_test::waitUntil([&] { return expand.count() == 1; }));
    EXPECT_EQ(card->textOpacity(), 0.0);
    QTest::qWait(100);
    EXPECT_EQ(expand.count(), 1);
}

// Closing the window while a card slides out and a section folds takes
// the running slides with it.
TEST(SidePanelSlides, APanelClosedMidSlideLeavesNothingBehind) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    auto panel = std::make_unique<Panel>();
    ASSERT_TRUE(panel->publish({device("d-1", L"One")}));
    DeviceManagerScene* scene = panel->view.scene();
    panel->view.requestControlledCard(false, true);
    ASSERT_TRUE(settled(scene));
    panel->view.releaseControlledCard(true);
    QTest::mouseClick(scene->sectionHeader(kMine), Qt::LeftButton);
    panel->view.applySignalingStatus({HomeNavigationPanelStatusKind::SignalingOffline, -3, false});
    ASSERT_TRUE(scene->isMoving());
    panel.reset();
    QTest::qWait(2 * DeviceManagerScene::kCardSlideMs);
    SUCCEED();
}

}  // namespace
