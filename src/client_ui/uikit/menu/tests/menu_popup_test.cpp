/*
 * Pops up real menus built from compiled-in descriptions and checks what they show and which
 * methods they call. In each test a description becomes a tree bound to a MethodRecorder,
 * buildMenu applies a list of changes, and only then does createRootMenu produce the menu the test
 * owns. Clicks and slider moves come back as recorded calls holding a method name, an int and a
 * string. The fixture sets the animation durations that the menus share and closes whatever is
 * still open after each test.
 */
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/menu_resource.h"
#include "client_ui/uikit/menu/menu_text.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/uikit/menu/tests/menu_test_support.h"
#include "client_ui/uikit/menu/tests/method_recorder.h"
#include "client_ui/uikit/menu/widgets/menu_item_widget.h"
#include "client_ui/uikit/menu/widgets/menu_slider_items.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidgetAction>
#include <QX11Info>

#include <xcb/xcb.h>

#include <memory>
#include <string>

#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/child_process.h"

namespace {

using menu_test::actionNamed;
using menu_test::MethodRecorder;

// One row of the table: the changes are applied before the menu is created, and the last three
// fields are the call expected from the click.
struct PopupCase {
    const char* resource;
    QVector<MenuItemSpec> changes;
    QStringList path;  // submenus to open, then the entry to click
    const char* method;
    int intParam;
    const char* stringParam;
};

// Lets a table row spell out a map with mixed value types inline. If a key is repeated, the later
// value replaces the earlier one.
QVariantMap keys(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap map;
    for (const auto& [key, value] : pairs) map.insert(key, value);
    return map;
}

// One case per description: the owner's kind of change, then a click on an
// entry that must reach the method object with its (int, QString).
QVector<PopupCase> popupCases() {
    // Used by the radio entry that the screen menu case inserts. That entry is given no name among
    // its keys, so the case's path finds it by its text, markup included.
    const QString group = QStringLiteral("013A1EE4-EBB3-4604-BEB1-E3619B5036BE");
    return {
        {"desktop_menu.xml",
         {{keys({{"visible", 1}}), ui_kit::kUpdate, QStringLiteral("remove_device")}},
         {QStringLiteral("rename_device")},
         "renameDevice",
         0,
         ""},
        {"new_menu.xml",
         {{keys({{"check_state", 2}}), ui_kit::kUpdate, QStringLiteral("value_frame_60")},
          {keys({{"text_color_token", 999}}), ui_kit::kUpdate, QStringLiteral("quit_control")}},
         {QStringLiteral("translate_quality"), QStringLiteral("value_frame_30")},
         "changeFrameRate",
         30,
         ""},
        {"cloud_new_menu.xml",
         {{keys({{"visible", 1}}), ui_kit::kUpdate, QStringLiteral("quit_fullscreen")}},
         {QStringLiteral("fullscreen")},
         "changeFullScreen",
         1,
         ""},
        {"help_menu.xml",
         {{keys({{"right_tips_text", QStringLiteral("NEW")}}), ui_kit::kUpdate, QStringLiteral("check_update")}},
         {QStringLiteral("help_feedback")},
         "userFeedback",
         0,
         ""},
        {"remote_refresh_menu.xml",
         {{keys({{"check_state", 2}}), ui_kit::kUpdate, QStringLiteral("menu_refresh_every_hour")}},
         {QStringLiteral("menu_refresh_auto"), QStringLiteral("menu_refresh_every_24_hours")},
         "setRefreshCodeFrequency",
         5,
         "menu_refresh_every_24_hours"},
        {"remote_verify_type_menu.xml",
         {{keys({{"check_state", 2}}), ui_kit::kUpdate, QStringLiteral("menu_remote_verify_both_code")}},
         {QStringLiteral("menu_remote_verify_customize_code")},
         "setVerifyCodeType",
         1,
         "menu_remote_verify_customize_code"},
        {"screen_menu.xml",
         {{keys({{"text", QStringLiteral("<b>2560 × 1440</b>")},
                 {"type", QStringLiteral("radio_button")},
                 {"group_id", group},
                 {"method", QStringLiteral("changeScreenResolution")},
                 {"string_param", QStringLiteral("2560 * 1440")},
                 {"check_state", 1}}),
           ui_kit::kInsertAfter, QStringLiteral("resolution_ratio_menu")}},
         {QStringLiteral("resolution_ratio"), QStringLiteral("<b>2560 × 1440</b>")},
         "changeScreenResolution",
         0,
         "2560 * 1440"},
        {"viewing_mode_window_menu.xml",
         {{keys({{"check_state", 2}}), ui_kit::kUpdate, QStringLiteral("fit_window")}},
         {QStringLiteral("keep_size")},
         "changeWindowMode",
         0,
         "keep_size"},
    };
}

// Opens the submenus of the path and returns the widget of its last entry.
QWidget* openPath(ui_kit::CustomMenu* root, const QStringList& path) {
    // The path must not be empty, since its last element is always read. With two elements the
    // loop runs once, opening the first as a submenu, and the second is looked up inside it; with
    // one element nothing is opened and the root itself is searched.
    QMenu* menu = root;
    for (int i = 0; i + 1 < path.size(); ++i) {
        QAction* action = actionNamed(menu, path[i]);
        // A missing entry, an entry without a submenu and a submenu that is not exposed in time
        // all give null, so callers need a single check.
        if (!action || !action->menu()) return nullptr;
        menu = action->menu();
        // The submenu is popped up directly instead of by hovering, which keeps the test
        // independent of pointer position and hover delays. Deeper levels are also placed at the
        // root's top right corner.
        menu->popup(root->geometry().topRight());
        if (!QTest::qWaitForWindowExposed(menu, 5000)) return nullptr;
    }
    // Searches by object name through all descendants, and gives null when nothing matches.
    QWidget* found = menu->findChild<QWidget*>(path.last());
    return found;
}

// With ORVO_SHOT_DIR set, the menus are saved for a reviewer to look at.
void saveShot(QWidget* widget, const char* name) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    // The name is used whole, so "new_menu.xml" is saved as "new_menu.xml.png". Only the file part
    // goes through arg(), which leaves a percent sign in the folder name alone.
    if (!folder.isEmpty())
        widget->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/%1.png").arg(QLatin1String(name)));
}

class MenuPopupTest : public testing::Test {
protected:
    void SetUp() override {
        menu_test::cacheFolder();
        ui_kit::CustomMenu::setAnimationDurations(100, 200);
    }
    // Runs even when a failed ASSERT has left the test body early, so one test's menus do not stay
    // open into the next.
    void TearDown() override {
        ui_kit::closeAllCustomMenus(false);
        QCoreApplication::processEvents();
    }
};

// An ASSERT that fails for one description ends the whole loop, so later descriptions are not
// tried; a failed EXPECT lets them run. The trace names the description in either kind of message.
TEST_F(MenuPopupTest, EachDescriptionOpensAndCallsItsMethodOnce) {
    for (const PopupCase& c : popupCases()) {
        SCOPED_TRACE(c.resource);
        // Declared before the menu so that it is destroyed after it, and new for each case so that
        // the call count starts at zero.
        MethodRecorder recorder;
        ui_kit::NewMenuObject* tree = ui_kit::NewMenuObject::fromResource(
            &recorder, ui_kit::findMenuResource(QString::fromLatin1(c.resource)), 1.0);
        ASSERT_NE(tree, nullptr);
        tree->buildMenu(c.changes);
        std::unique_ptr<ui_kit::CustomMenu> menu(tree->createRootMenu(false, nullptr));
        menu->popup(QPoint(80, 80));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get(), 5000));
        EXPECT_GT(menu->property("menuWidth").toInt(), 0);

        QWidget* entry = openPath(menu.get(), c.path);
        ASSERT_NE(entry, nullptr) << c.path.join('/').toStdString();
        saveShot(menu.get(), c.resource);
        // An entry whose parent is not the root sits in a submenu, which is a window of its own
        // and needs its own picture. The temporary string lives until the call returns, so its
        // c_str() stays valid.
        if (entry->parentWidget() != menu.get()) saveShot(entry->window(), (std::string(c.resource) + ".sub").c_str());
        // A double click while the menus close: the second click finds the
        // method object closing and runs nothing.
        QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        // Checked straight after the clicks, before the waits below let the menus finish closing.
        EXPECT_TRUE(ui_kit::isMenuClosing(&recorder));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 1, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 3000);
        // The wait above ends as soon as one call has arrived. This extra time gives a second,
        // unwanted call the chance to show up before the count is checked again.
        QTest::qWait(50);
        ASSERT_EQ(recorder.calls.size(), 1);
        EXPECT_EQ(recorder.calls[0].method.toStdString(), c.method);
        EXPECT_EQ(recorder.calls[0].intParam, c.intParam);
        // A null QString converts to an empty std::string, so it also matches the "" in the table.
        EXPECT_EQ(recorder.calls[0].stringParam.toStdString(), c.stringParam);
    }
}

// Where the X server shows a point of the window: under load Qt's own idea
// can lag the window manager's placement.
QColor screenPixel(const QWidget& window, const QPoint& local) {
    // Asks the server to translate the point from the window's coordinates to the root window's,
    // and waits for the answer.
    xcb_connection_t* connection = QX11Info::connection();
    const auto cookie = xcb_translate_coordinates(connection, xcb_window_t(window.winId()),
                                                  xcb_window_t(QX11Info::appRootWindow()), local.x(), local.y());
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(connection, cookie, nullptr);
    // Without a reply, Qt's own mapping is used instead.
    const QPoint point = reply != nullptr ? QPoint(reply->dst_x, reply->dst_y) : window.mapToGlobal(local);
    // xcb hands the reply over to the caller, and free() accepts null.
    free(reply);
    // Window 0 means the whole screen, so the pixel includes whatever shows through from beneath
    // the menu.
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
}

// A menu's rounded corners show the window beneath it on a desktop without a
// compositing manager (not black) and blend with one.
TEST_F(MenuPopupTest, TheCornersShowWhatIsBeneathWithAndWithoutACompositor) {
    // Must stay the same colour as the style sheet below, because corner pixels are compared with
    // it exactly.
    const QColor beneathColour(0xC0, 0x20, 0xC0);
    QWidget beneath;
    // Without a frame the coloured area fills the whole screen, so it lies under the menu wherever
    // that is placed.
    beneath.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    beneath.setObjectName(QStringLiteral("beneath"));
    beneath.setStyleSheet(QStringLiteral("#beneath { background: #C020C0; }"));
    beneath.setGeometry(QGuiApplication::primaryScreen()->geometry());
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));
    // The first half of the test means nothing if a compositor is already running.
    ASSERT_FALSE(QX11Info::isCompositingManagerRunning());

    QColor outermost;  // the menu's very first pixel, outside its rounded corner
    // Shows the menu once, returns the pixel at (1, 1) and stores the one at (0, 0) in outermost,
    // which each call overwrites.
    const auto popUp = [&](const char* shot) {
        MethodRecorder recorder;
        ui_kit::NewMenuObject* tree = ui_kit::NewMenuObject::fromResource(
            &recorder, ui_kit::findMenuResource(QStringLiteral("new_menu.xml")), 1.0);
        tree->buildMenu({});
        std::unique_ptr<ui_kit::CustomMenu> menu(tree->createRootMenu(false, nullptr));
        menu->popup(QPoint(200, 200));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu.get(), 5000));
        const QPoint middle(menu->width() / 2, 20);
        // Being exposed does not mean being painted, so the corners are read only once a point
        // inside the menu, halfway across and 20 pixels down, has turned light.
        EXPECT_TRUE(kit_test::waitUntil([&] {
            const QColor colour = screenPixel(*menu, middle);
            return colour.lightness() > 230;
        })) << screenPixel(*menu, middle).name().toStdString();
        const QColor corner = screenPixel(*menu, QPoint(1, 1));
        outermost = screenPixel(*menu, QPoint(0, 0));
        const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
        if (!folder.isEmpty()) {
            // Takes a margin of 20 pixels on each side, hence 40 more in width and height, so that
            // the corners are seen against the background.
            const QPoint origin = menu->mapToGlobal(QPoint(0, 0));
            QGuiApplication::primaryScreen()
                ->grabWindow(0, origin.x() - 20, origin.y() - 20, menu->width() + 40, menu->height() + 40)
                .save(QString::fromLocal8Bit(folder) + QStringLiteral("/") + QLatin1String(shot));
        }
        ui_kit::closeAllCustomMenus(false);
        QCoreApplication::processEvents();
        return corner;
    };

    EXPECT_EQ(popUp("menu_no_compositor.png"), beneathColour);
    EXPECT_EQ(outermost, beneathColour) << "no frame of the style's own";
    // Started only after the first popup has been checked, since that one needs a screen without a
    // compositor.
    orvo_test::BackgroundProcess compositor({"xcompmgr"});
    ASSERT_TRUE(kit_test::waitUntil([] { return QX11Info::isCompositingManagerRunning(); })) << "no xcompmgr";
    const QColor blended = popUp("menu_compositor.png");
    // The blended shade is not fixed, so only bounds are checked. The colour beneath has a red
    // value of 192 and black has 0; more than 60 shows that the background contributes.
    EXPECT_NE(blended, QColor(Qt::black));
    EXPECT_GT(blended.red(), 60) << blended.name().toStdString();
}

TEST_F(MenuPopupTest, SessionMenuShowsRadioCheckAndSliderItems) {
    MethodRecorder recorder;
    ui_kit::NewMenuObject* tree =
        ui_kit::NewMenuObject::fromResource(&recorder, ui_kit::findMenuResource(QStringLiteral("new_menu.xml")), 1.0);
    // Applied before the menu exists, so the widgets start with these values: one quality entry
    // checked and the volume at 45.
    tree->buildMenu(
        {{keys({{"check_state", 2}}), ui_kit::kUpdate, QStringLiteral("quality_hd")},
         {keys({{"check_state", 2}, {"int_param", 45}}), ui_kit::kUpdate, QStringLiteral("volume_control")}});
    std::unique_ptr<ui_kit::CustomMenu> menu(tree->createRootMenu(false, nullptr));
    menu->popup(QPoint(80, 80));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get(), 5000));

    // The cast gives null both for a missing entry and for a widget of another class, so the
    // ASSERT below covers both.
    auto* hd = qobject_cast<ui_kit::MenuRadioItemWidget*>(
        openPath(menu.get(), {QStringLiteral("translate_quality"), QStringLiteral("quality_hd")}));
    ASSERT_NE(hd, nullptr);
    EXPECT_TRUE(hd->isVisible());
    ASSERT_NE(hd->leftIcon(), nullptr);
    // isVisible() is true only if every ancestor is shown too, so this relies on openPath having
    // opened the submenu.
    EXPECT_TRUE(hd->leftIcon()->isVisible());  // the check mark of the checked entry
    auto* hdr = qobject_cast<ui_kit::MenuCheckItemWidget*>(
        openPath(menu.get(), {QStringLiteral("translate_quality"), QStringLiteral("hdr")}));
    ASSERT_NE(hdr, nullptr);
    EXPECT_FALSE(hdr->leftIcon()->isVisible());
    // The colour-sampling entries are hidden, and so is their separator.
    QMenu* quality = actionNamed(menu.get(), QStringLiteral("translate_quality"))->menu();
    // Hidden entries are looked for as actions of the submenu, and a null result means they were
    // left out of it.
    EXPECT_EQ(actionNamed(quality, QStringLiteral("true_color")), nullptr);
    EXPECT_EQ(actionNamed(quality, QStringLiteral("color_sampling_split")), nullptr);

    saveShot(menu.get(), "new_menu");
    saveShot(quality, "new_menu_quality");

    auto* volume = qobject_cast<ui_kit::MenuVolumeControlWidget*>(
        openPath(menu.get(), {QStringLiteral("volume"), QStringLiteral("volume_control")}));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->slider()->value(), 45);
    // Setting the value from code is enough to trigger the method, and the call is expected at
    // once, without running the event loop.
    volume->slider()->setValue(60);
    // Guards the last() calls below, which need a non-empty list. Only the latest call is
    // compared, so earlier ones are allowed.
    ASSERT_FALSE(recorder.calls.isEmpty());
    EXPECT_EQ(recorder.calls.last().method, QStringLiteral("onVolumeChanged"));
    EXPECT_EQ(recorder.calls.last().intParam, 60);
}

}  // namespace
