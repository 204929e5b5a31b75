#include "client_ui/shell/features/video_ui/menus/video_menu.h"

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/menus/new_menu_method_object.h"
#include "client_ui/shell/features/video_ui/menus/video_menu_host.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/menu_resource.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/uikit/menu/widgets/menu_item_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/utils/drawn_texts.h"
#include "shared/business/feature/feature_ability_config.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>
#include <optional>

namespace client_ui::video_ui {
namespace {

class ContentStandIn : public QWidget, public VideoMenuHost {
    Q_OBJECT
public:
    ContentStandIn() { setObjectName("VideoContentWindow"); }
    bool hasSessionWindow() const override { return inSession; }
    bool isChildWindow() const override { return false; }
    bool isFullScreen() const override { return false; }
    bool isMiniMode() const override { return false; }
    int devicePlatform() const override { return 8; }
    QString peerVersion() const override { return "4.2.0.0"; }
    int screenTabCount() const override { return 1; }
    void forwardToTabs(int) override {}
    void toggleMiniMode() override {}
    void requestMiniWindowOpacity(bool, const QString&, double) override {}
    void showToast(int, const QString&, int) override {}
    void showPrivacyScreensaverSettings() override {}
    void quitControl() override { ++quits; }
    void switchFullScreen() override {}
    void showOnlyVirtualScreenTip() override {}
    void showRemoveVirtualDisplayMessageBox(int, const QString&) override {}
    void requestVersionControlView(int, bool, int) override {}
    void showSwitchSuperScreenMessageBox(int) override {}
    void showFpsNotSupportSuperScreenMessageBox(int, int, int) override {}
    void preparePrivacyScreensaverGuide() override {}
    void clearPendingPrivacyScreensaverRequest() override {}
    void startFileTransfer() override {}
    void requestMouseMode(int) override {}
    void closeViewingToolbar(const QString&) override {}
    bool peerProvidesSound() const override { return true; }
    QSize localDisplaySize() const override { return {1920, 1080}; }
    int quits = 0;
    bool inSession = false;

Q_SIGNALS:
    void sigCloseMenu();
};

QMenu* openVideoMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (menu && menu->property("is_video_menu").toBool() && menu->isVisible()) return menu;
    }
    return nullptr;
}

QAction* actionNamed(QMenu* menu, const QString& name) {
    for (QAction* action : menu->actions()) {
        if (action->objectName() == name) return action;
    }
    return nullptr;
}

void shoot(QMenu* menu, const char* name) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (folder.isEmpty()) return;
    menu->screen()->grabWindow(0).save(QString("%1/%2.png").arg(QString::fromLocal8Bit(folder), name));
}

// The presenter of a session with a peer on platform 8.
std::unique_ptr<VideoPresenter> sessionPresenter() {
    auto peer = std::make_shared<client_core::video::testing::RecordingSessionPeer>();
    peer->peerPlatform = 8;
    auto model = std::make_shared<client_core::video::VideoModel>("dev-1", false, peer);
    return std::make_unique<VideoPresenter>(model, "dev-1", "Office PC");
}

// Shows the content window at 800x500; menus then open without their modal
// loop, which the test restores.
void showWithoutModalMenus(ContentStandIn& content) {
    content.resize(800, 500);
    content.show();
    setVideoMenuModalForTesting(false);
}

TEST(VideoMenuTest, SessionMenuOpensGatesItsEntriesAndClosesOnRequest) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    static orvo_test::TempDir cache;
    ui_kit::CustomMenu::setCacheDirectory(QString::fromStdString(cache.path().string()));
    ui_kit::CustomMenu::setAnimationDurations(0, 0);
    const ui_text::testing::EnglishUiTexts english;
    const auto presenter = sessionPresenter();
    ContentStandIn content;
    showWithoutModalMenus(content);
    showVideoMenu(0, presenter.get(), "dev-1", QPoint(700, 60), QPoint(700, 60), &content, 1);
    ASSERT_TRUE(kit_test::waitUntil([] { return openVideoMenu() != nullptr; }));
    QMenu* menu = openVideoMenu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::qWait(100);
    EXPECT_NE(actionNamed(menu, "display"), nullptr);
    QAction* quit = actionNamed(menu, "quit_control");
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(quit->isEnabled());
    shoot(menu, "session_menu");


    // The Peripherals entries the menu does not reach stay disabled.
    QAction* peripheral = actionNamed(menu, "peripheral");
    if (peripheral && peripheral->menu()) {
        QMenu* sub = peripheral->menu();
        onVideoMenuAboutToShow(sub);
        onVideoMenuAboutToShow(sub);  // a second opening hooks nothing twice
        if (QAction* shortcuts = actionNamed(sub, "shortcut_keyboard_config")) { EXPECT_FALSE(shortcuts->isEnabled()); }
    }

    Q_EMIT content.sigCloseMenu();
    EXPECT_TRUE(kit_test::waitUntil([] { return openVideoMenu() == nullptr; }));
    ASSERT_EQ(content.findChildren<NewMenuMethodObject*>().size(), 1);
    delete menu;
    EXPECT_TRUE(kit_test::waitUntil([&] { return content.findChildren<NewMenuMethodObject*>().isEmpty(); }))
        << "what the menu's entries call goes with the menu";
    setVideoMenuModalForTesting(true);

    // Kind 4 shows nothing.
    showVideoMenu(0, presenter.get(), "dev-1", QPoint(700, 60), QPoint(700, 60), &content, 4);
    EXPECT_EQ(openVideoMenu(), nullptr);
}

// A screen tab's menu opens where the click was, with the display entries
// of the session's screen, and goes with its method object.
TEST(VideoMenuTest, TheScreenTabMenuOpensAtTheClickWithTheDisplayEntries) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    ui_kit::CustomMenu::setAnimationDurations(0, 0);
    const ui_text::testing::EnglishUiTexts english;
    const auto presenter = sessionPresenter();
    ContentStandIn content;
    showWithoutModalMenus(content);
    showScreenMenu(0, presenter.get(), "dev-1", QPoint(300, 200), &content);
    ASSERT_TRUE(kit_test::waitUntil([] { return openVideoMenu() != nullptr; }));
    QMenu* menu = openVideoMenu();
    EXPECT_NE(actionNamed(menu, "follow_remote"), nullptr);
    EXPECT_EQ(actionNamed(menu, "quit_control"), nullptr) << "only the display entries";
    EXPECT_EQ(menu->pos(), QPoint(300, 200));
    Q_EMIT content.sigCloseMenu();
    EXPECT_TRUE(kit_test::waitUntil([] { return openVideoMenu() == nullptr; }));
    delete menu;
    EXPECT_TRUE(kit_test::waitUntil([&] { return content.findChildren<NewMenuMethodObject*>().isEmpty(); }));
    setVideoMenuModalForTesting(true);

    showScreenMenu(0, presenter.get(), "dev-1", QPoint(300, 200), nullptr);
    EXPECT_EQ(openVideoMenu(), nullptr) << "no window, no menu";
}

// Closing the video menu closes the one shown and no other: not a video
// menu already hidden (one waiting for its deletion), nor another menu of
// the application. topLevelWidgets() keeps no order, so there are several
// of each for the shown menu to hide among.
TEST(VideoMenuTest, ClosingTheVideoMenuClosesTheShownOneOnly) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    ui_kit::CustomMenu::setAnimationDurations(0, 0);
    const ui_text::testing::EnglishUiTexts english;
    const auto presenter = sessionPresenter();
    ContentStandIn content;
    showWithoutModalMenus(content);
    std::vector<std::unique_ptr<QMenu>> hidden, others;
    for (int i = 0; i < 30; ++i) {
        hidden.push_back(std::make_unique<QMenu>());
        hidden.back()->setProperty("is_video_menu", true);
        others.push_back(std::make_unique<QMenu>());
        others.back()->addAction(QStringLiteral("other %1").arg(i));
        others.back()->popup(QPoint(10 * i, 400));
    }
    showScreenMenu(0, presenter.get(), "dev-1", QPoint(300, 200), &content);
    ASSERT_TRUE(kit_test::waitUntil([] { return openVideoMenu() != nullptr; }));
    QMenu* menu = openVideoMenu();

    closeVideoMenu();
    EXPECT_TRUE(kit_test::waitUntil([] { return openVideoMenu() == nullptr; }));
    for (const auto& other : others) EXPECT_TRUE(other->isVisible()) << other->actions().at(0)->text().toStdString();
    delete menu;
    setVideoMenuModalForTesting(true);
}

// The gate leaves each entry the menu reaches as it was, disables the rest,
// and gates a sub-menu when it opens; the display and quality sub-menus
// keep every entry.
TEST(VideoMenuTest, OpeningAMenuDisablesOnlyTheEntriesItDoesNotReach) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QMenu root;
    const auto add = [](QMenu* menu, const char* name, bool enabled = true) {
        QAction* action = menu->addAction(QString::fromLatin1(name));
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        return action;
    };
    QAction* quit = add(&root, "quit_control");
    QAction* privacy = add(&root, "privacy_screen_black_screen");
    QAction* unlisted = add(&root, "shortcut_keyboard_config");
    QAction* disabledQuit = add(&root, "hide_ball", false);
    QMenu* modes = root.addMenu("modes");
    modes->setObjectName("resolution_ratio_menu");
    QAction* mode = add(modes, "1920 × 1080");
    QMenu* tools = root.addMenu("tools");
    tools->setObjectName("tools_menu");
    QAction* toolsUnlisted = add(tools, "cloud_disk");
    QAction* toolsListed = add(tools, "file_transfer");

    onVideoMenuAboutToShow(&root);
    EXPECT_TRUE(quit->isEnabled());
    EXPECT_TRUE(privacy->isEnabled()) << "every privacy entry is reached";
    EXPECT_FALSE(unlisted->isEnabled());
    EXPECT_FALSE(disabledQuit->isEnabled()) << "a disabled entry stays disabled";
    EXPECT_TRUE(toolsUnlisted->isEnabled()) << "a sub-menu is gated when it opens";

    Q_EMIT modes->aboutToShow();
    Q_EMIT tools->aboutToShow();
    EXPECT_TRUE(mode->isEnabled()) << "the mode list keeps its entries";
    EXPECT_FALSE(toolsUnlisted->isEnabled());
    EXPECT_TRUE(toolsListed->isEnabled());
}

// Every entry of the session menu's description, every submenu opened, in
// English: painted whole, each menu as wide as its widest entry and within
// the screen.
TEST(VideoMenuTest, EverySessionMenuEntryIsPaintedWholeInEnglish) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const ui_text::testing::EnglishUiTexts english;
    ui_kit::CustomMenu::setAnimationDurations(0, 0);
    QObject receiver;
    // The root menu owns the tree.
    ui_kit::NewMenuObject* tree = ui_kit::NewMenuObject::fromResource(
        &receiver, ui_kit::findMenuResource(QStringLiteral("new_menu.xml")), 1.0);
    ASSERT_NE(tree, nullptr);
    tree->buildMenu({});
    std::unique_ptr<ui_kit::CustomMenu> menu(tree->createRootMenu(false, nullptr));
    menu->popup(QPoint(60, 60));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    const QRect screen = menu->screen()->availableGeometry();
    int entries = 0;
    std::function<void(QMenu*, const QString&)> walk = [&](QMenu* shown, const QString& name) {
        EXPECT_TRUE(screen.contains(shown->geometry())) << name.toStdString();
        for (auto* entry : shown->findChildren<ui_kit::MenuTextItemWidget*>()) {
            if (!entry->isVisible()) continue;
            ++entries;
            EXPECT_FALSE(entry->textElided()) << name.toStdString() << ": " << entry->objectName().toStdString();
            for (const ui_kit::DrawnText& drawn : ui_kit::drawnTexts(entry->textLabel())) {
                EXPECT_FALSE(ui_kit::isElided(drawn.text)) << drawn.text.toStdString();
            }
        }
        for (QAction* action : shown->actions()) {
            QMenu* sub = action->menu();
            if (sub == nullptr || !action->isVisible()) continue;
            sub->popup(shown->geometry().topRight());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sub)) << action->objectName().toStdString();
            if (action->objectName() == QLatin1String("safety")) shoot(sub, "session_menu_security_en");
            walk(sub, action->objectName());
            sub->hide();
        }
    };
    walk(menu.get(), QStringLiteral("session menu"));
    EXPECT_GT(entries, 20);
}

// Hovers an entry of an open menu as the pointer of a user would: a few
// steps along the row, so that Qt takes it as a move and not a jitter.
void hoverEntry(QMenu* menu, QAction* entry) {
    const QPoint centre = menu->actionGeometry(entry).center();
    for (int dx : {-40, -30, -20, -10, 0}) {
        kit_test::movePointer(menu->mapToGlobal(centre + QPoint(dx, 0)));
    }
}

QRect globalEntryRect(QMenu* menu, QAction* entry) {
    const QRect local = menu->actionGeometry(entry);
    return {menu->mapToGlobal(local.topLeft()), local.size()};
}

// A session window covering the whole screen, its peer offering the
// Security and Peripherals submenus (which stand between Window and Tools),
// the menu opened without its modal loop. Tear-down restores the modal loop
// and the default features for the tests that follow.
class FullScreenSessionMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        static orvo_test::TempDir cache;
        ui_kit::CustomMenu::setCacheDirectory(QString::fromStdString(cache.path().string()));
        ui_kit::CustomMenu::setAnimationDurations(0, 0);
        presenter_ = sessionPresenter();
        ASSERT_TRUE(shared::feature_ability::FeatureAbilityConfig::instance(0).update(
            R"([{"platform":8,"abilitys":[{"feature":"disconnect_lock","original_version":"1.0.0","final_version":""},)"
            R"({"feature":"smart_mouse","original_version":"1.0.0","final_version":""}]}])"));
        content_ = std::make_unique<ContentStandIn>();
        content_->inSession = true;
        screen_ = QGuiApplication::primaryScreen()->geometry();
        content_->setGeometry(screen_);
        content_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(content_.get()));
        setVideoMenuModalForTesting(false);
    }
    void TearDown() override {
        setVideoMenuModalForTesting(true);
        shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault();
    }

    void openSessionMenu(const QPoint& anchor) {
        showVideoMenu(0, presenter_.get(), "dev-1", anchor, anchor, content_.get(), 1);
    }

    std::unique_ptr<VideoPresenter> presenter_;
    std::unique_ptr<ContentStandIn> content_;
    QRect screen_;
};

// The session menu opened from the control center at the screen's edges
// and in between, then Window and its opacity entry hovered: the opacity
// slider opens clear of every row of the session menu, and the screen still
// shows the "Tools" row as it showed before the slider opened, in both
// editions and with and without a compositing manager. Near the right edge
// Qt put the slider left of "Window", over the session menu's rows beside
// its entry.
TEST_F(FullScreenSessionMenuTest, TheOpacitySliderLeavesTheSessionMenuUncoveredWhereverItOpens) {
    const QRect& screen = screen_;
    // Where the menu's anchor lies: left edge, middle, the stretch near the
    // right edge where the slider has no room right of Window, right edge;
    // at the top and lower down (the menu then opens higher).
    const int xs[] = {30, screen.center().x(), screen.right() - 300, screen.right() - 450, screen.right() - 2};
    const int ys[] = {40, screen.bottom() - 360};
    for (const char* edition : {"zh", "en"}) {
        std::optional<ui_text::testing::EnglishUiTexts> english;
        if (std::string(edition) == "en") english.emplace();
        for (const bool composited : {false, true}) {
            const kit_test::Compositor compositor(composited);
            ASSERT_TRUE(compositor.ok()) << "no xcompmgr";
            for (const int y : ys) {
                for (const int x : xs) {
                    const QPoint anchor(x, y);
                    SCOPED_TRACE(std::string(edition) + (composited ? " with xcompmgr" : " without a compositor") +
                                 " anchor " + std::to_string(x) + "," + std::to_string(y));
                    openSessionMenu(anchor);
                    ASSERT_TRUE(kit_test::waitUntil([] { return openVideoMenu() != nullptr; }));
                    std::unique_ptr<QMenu> menu(openVideoMenu());
                    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
                    QAction* window = actionNamed(menu.get(), "screen_scale");
                    QAction* tools = actionNamed(menu.get(), "tools");
                    ASSERT_TRUE(window && window->menu() && tools);
                    hoverEntry(menu.get(), window);
                    QMenu* windowMenu = window->menu();
                    ASSERT_TRUE(kit_test::waitUntil([&] { return windowMenu->isVisible(); })) << "no Window submenu";
                    ASSERT_TRUE(QTest::qWaitForWindowExposed(windowMenu));
                    // Qt lays a submenu one column over its parent's edge, and the
                    // Window submenu repaints there as its rows are hovered; the
                    // question is only whether the slider covers the row.
                    QRect toolsRow = globalEntryRect(menu.get(), tools);
                    const QRect beside = windowMenu->geometry();
                    if (beside.left() <= toolsRow.right() && beside.left() > toolsRow.left())
                        toolsRow.setRight(beside.left() - 1);
                    if (beside.right() >= toolsRow.left() && beside.right() < toolsRow.right())
                        toolsRow.setLeft(beside.right() + 1);
                    QImage toolsShown;
                    ASSERT_TRUE(kit_test::waitUntil([&] {
                        const QImage now = kit_test::screenImage(toolsRow);
                        const bool settled = now == toolsShown;
                        toolsShown = now;
                        return settled;
                    }));
                    QAction* opacity = actionNamed(windowMenu, "mini_window_opacity");
                    ASSERT_TRUE(opacity && opacity->menu());
                    // Along Window's row into its submenu, then down to the
                    // opacity entry.
                    kit_test::movePointer(
                        QPoint(windowMenu->geometry().center().x(), globalEntryRect(menu.get(), window).center().y()));
                    hoverEntry(windowMenu, opacity);
                    QMenu* slider = opacity->menu();
                    ASSERT_TRUE(kit_test::waitUntil([&] { return slider->isVisible(); })) << "no opacity slider";
                    ASSERT_TRUE(QTest::qWaitForWindowExposed(slider));
                    const QRect sliderRect = slider->geometry();
                    for (QAction* entry : menu->actions()) {
                        if (!entry->isVisible()) continue;
                        EXPECT_FALSE(sliderRect.intersects(globalEntryRect(menu.get(), entry)))
                            << "slider " << sliderRect.x() << "," << sliderRect.y() << " " << sliderRect.width() << "x"
                            << sliderRect.height() << " over the session menu's " << entry->objectName().toStdString();
                    }
                    EXPECT_TRUE(screen.contains(sliderRect));
                    EXPECT_TRUE(
                        kit_test::waitUntil([&] { return kit_test::screenImage(toolsRow) == toolsShown; }, 10000))
                        << "the Tools row changed once the slider opened";
                    if (x == xs[2] && y == ys[0]) {
                        shoot(menu.get(), (std::string("opacity_slider_") + edition +
                                           (composited ? "_compositor" : "_no_compositor"))
                                              .c_str());
                    }
                    menu->close();
                    ASSERT_TRUE(kit_test::waitUntil([] { return openVideoMenu() == nullptr; }));
                    EXPECT_FALSE(slider->isVisible()) << "the slider stays once the session menu closed";
                }
            }
        }
    }
}

// A third-level submenu whose entry has rows below it (Display's list of
// other resolutions, above "Scale"), opened near the screen's right edge
// where it has no room beside its parent: the user moving down from its
// entry to the row below reaches that row, the submenu covering none of its
// parent's other rows.
TEST_F(FullScreenSessionMenuTest, AThirdLevelSubmenuLeavesItsParentsRowsReachable) {
    const QRect& screen = screen_;
    const struct {
        const char* top;
        const char* entry;
    } cases[] = {{"display", "resolution_ratio"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.top) + " > " + c.entry);
        const QPoint anchor(screen.right() - 300, 40);
        openSessionMenu(anchor);
        ASSERT_TRUE(kit_test::waitUntil([] { return openVideoMenu() != nullptr; }));
        std::unique_ptr<QMenu> menu(openVideoMenu());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
        QAction* top = actionNamed(menu.get(), c.top);
        ASSERT_TRUE(top && top->menu());
        hoverEntry(menu.get(), top);
        QMenu* parent = top->menu();
        ASSERT_TRUE(kit_test::waitUntil([&] { return parent->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parent));
        kit_test::movePointer(QPoint(parent->geometry().center().x(), globalEntryRect(menu.get(), top).center().y()));
        QAction* entry = actionNamed(parent, c.entry);
        ASSERT_TRUE(entry && entry->menu() && entry->isVisible());
        QAction* below = nullptr;
        const QList<QAction*> rows = parent->actions();
        for (int i = rows.indexOf(entry) + 1; i < rows.size() && !below; ++i) {
            if (rows[i]->isVisible() && !rows[i]->isSeparator()) below = rows[i];
        }
        ASSERT_TRUE(below) << "no row below the entry";
        hoverEntry(parent, entry);
        QMenu* submenu = entry->menu();
        ASSERT_TRUE(kit_test::waitUntil([&] { return submenu->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(submenu));
        const QRect submenuRect = submenu->geometry();
        for (QAction* row : rows) {
            if (row == entry || !row->isVisible() || row->isSeparator()) continue;
            EXPECT_FALSE(submenuRect.intersects(globalEntryRect(parent, row)))
                << "the submenu over its parent's " << row->objectName().toStdString();
        }
        // Straight down from the entry to the row below, as a user goes.
        const QRect from = globalEntryRect(parent, entry);
        const QRect to = globalEntryRect(parent, below);
        for (int y = from.center().y(); y <= to.center().y(); y += 4) kit_test::movePointer(QPoint(from.center().x(), y));
        kit_test::movePointer(to.center());
        EXPECT_TRUE(kit_test::waitUntil([&] { return parent->activeAction() == below; }, 10000))
            << "the row below the entry not reached";
        shoot(menu.get(), (std::string("third_level_") + c.entry).c_str());
        menu->close();
        ASSERT_TRUE(kit_test::waitUntil([] { return openVideoMenu() == nullptr; }));
    }
}

}  // namespace
}  // namespace client_ui::video_ui

#include "video_menu_test.moc"
