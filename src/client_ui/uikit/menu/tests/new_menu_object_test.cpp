/*
 * Tests the menu tree from its description to the open menu. A description is loaded into
 * NewMenuObject nodes, change lists passed to buildMenu insert, update or restyle nodes, and
 * createRootMenu turns the tree into a menu whose actions mirror the nodes. Triggering a node
 * changes its check state and calls a method on a MethodRecorder, which also carries the closing
 * flag that blocks further triggers until it is reset. Once a root menu is made it owns the tree;
 * before that the test does.
 */
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/menu_resource.h"
#include "client_ui/uikit/menu/menu_text.h"
#include "client_ui/uikit/menu/tests/menu_test_support.h"
#include "client_ui/uikit/menu/tests/method_recorder.h"
#include "client_ui/uikit/menu/widgets/menu_item_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/utils/image_render.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

using menu_test::actionNamed;
using menu_test::MethodRecorder;
using ui_kit::NewMenuObject;

// The caller owns the tree. A name that is not found gives a null pointer, because
// findMenuResource then returns null and fromResource passes that on. A test that makes a root
// menu from the tree must release() it first, or it would be deleted twice.
std::unique_ptr<NewMenuObject> load(const char* resource, QObject* methodObject) {
    return std::unique_ptr<NewMenuObject>(
        NewMenuObject::fromResource(methodObject, ui_kit::findMenuResource(QString::fromLatin1(resource)), 1.0));
}

// Lists the direct children in their order, without going deeper, so that one comparison shows
// both where an insert landed and that a refused one is absent.
QStringList childNames(const NewMenuObject* node) {
    QStringList names;
    for (const NewMenuObject* child : node->children()) names << child->menu_name;
    return names;
}

TEST(MenuDescriptionTest, DescriptionsLoadWithTheirDefaults) {
    MethodRecorder recorder;
    for (const char* name :
         {"desktop_menu.xml", "new_menu.xml", "cloud_new_menu.xml", "help_menu.xml", "remote_refresh_menu.xml",
          "remote_verify_type_menu.xml", "screen_menu.xml", "viewing_mode_window_menu.xml"})
        EXPECT_NE(load(name, &recorder), nullptr) << name;
    // Both steps of a load answer null for something unknown, so they can be chained without a
    // check between them.
    EXPECT_EQ(ui_kit::findMenuResource(QStringLiteral("missing.xml")), nullptr);
    EXPECT_EQ(NewMenuObject::fromResource(&recorder, nullptr, 1.0), nullptr);

    auto menu = load("new_menu.xml", &recorder);
    EXPECT_EQ(menu->menu_name, QStringLiteral("new_menu"));
    EXPECT_EQ(menu->children().size(), 15);
    EXPECT_EQ(load("screen_menu.xml", &recorder)->menu_name, QStringLiteral("root"));
    EXPECT_EQ(load("screen_menu.xml", &recorder)->children().size(), 4);

    const NewMenuObject* quit = menu->findItem(QStringLiteral("quit_control"));
    EXPECT_TRUE(quit->red_text);
    EXPECT_FALSE(quit->deferred);
    const NewMenuObject* next = menu->findItem(QStringLiteral("switch_next_screen"));
    EXPECT_TRUE(next->deferred);  // not given: deferred
    EXPECT_FALSE(next->red_text);
    EXPECT_TRUE(menu->findItem(QStringLiteral("volume_control"))->check_state);  // not given: checked
    EXPECT_FALSE(menu->findItem(QStringLiteral("true_color"))->visible);
    // The largest 32-bit int, so the number must survive the conversion from the description's
    // text without overflow or rounding.
    EXPECT_EQ(menu->findItem(QStringLiteral("value_frame_max"))->int_param, 2147483647);
    EXPECT_EQ(menu->findItem(QStringLiteral("controlled_restore_volume"))->depends_on,
              QStringLiteral("controlled_silent"));
    // Icons: plain actions keep the resource path, item widgets the stem.
    EXPECT_EQ(menu->findItem(QStringLiteral("display"))->right_icon,
              QStringLiteral(":/control/menu/new_menu_triangle.svg"));
    EXPECT_EQ(menu->findItem(QStringLiteral("follow_local"))->left_icon, QStringLiteral("control/menu/new_menu_radio"));
}

// Every field of a description lands in its own member; flags are true
// unless spelt "false", red text only when spelt "true".
TEST(MenuDescriptionTest, EachFieldOfADescriptionLandsInItsOwnMember) {
    static const QString text = "Text", notice = "Notice", tips = "Tips", checked = "On", unchecked = "Off";
    // "yes" is neither "true" nor "false", so it shows which way each flag leans: visible comes
    // out true and red_text false.
    const ui_kit::MenuResourceItem child{.menu_name = "child",
                                         .check_state = "true",
                                         .visible = "yes",
                                         .submenu_flag = "false",
                                         .deferred = "false",
                                         .red_text = "yes"};
    // The values differ from field to field (11, 22, 33, 44, 55 for the numbers), so two members
    // swapped in the loader fail a check. Designated initialisers must follow the order in which
    // the struct declares its members, so a new field goes in at its declared place.
    const ui_kit::MenuResourceItem item{.menu_name = "item",
                                        .check_state = "false",
                                        .type = "menu",
                                        .text = &text,
                                        .notice_text = &notice,
                                        .text_follow_tips = &tips,
                                        .method = "onItem",
                                        .show_method = "onShow",
                                        .group_id = "g",
                                        .depends_on = "other",
                                        .visible = "false",
                                        .submenu_flag = "true",
                                        .deferred = "false",
                                        .shortcut = "Ctrl+I",
                                        .checked_notice_text = &checked,
                                        .unchecked_notice_text = &unchecked,
                                        .red_text = "true",
                                        .item_width = "11",
                                        .max_height = "22",
                                        .text_left = "33",
                                        .string_param = "sp",
                                        .int_param = "44",
                                        .int_param_ex = "55",
                                        .children = &child,
                                        .child_count = 1};
    // The description holds a pointer to the item and a count, not a copy, so item and child have
    // to live through the load.
    const ui_kit::MenuResource description{"fixture.xml", &item, 1};
    MethodRecorder recorder;
    std::unique_ptr<NewMenuObject> menu(NewMenuObject::fromResource(&recorder, &description, 1.0));
    ASSERT_NE(menu, nullptr);
    const NewMenuObject* loaded = menu->findItem(QStringLiteral("item"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->check_state);
    EXPECT_EQ(loaded->type, "menu");
    EXPECT_EQ(loaded->text, text);
    EXPECT_EQ(loaded->notice_text, notice);
    EXPECT_EQ(loaded->text_follow_tips, tips);
    EXPECT_EQ(loaded->method, "onItem");
    EXPECT_EQ(loaded->show_method, "onShow");
    EXPECT_EQ(loaded->group_id, "g");
    EXPECT_EQ(loaded->depends_on, "other");
    EXPECT_FALSE(loaded->visible);
    EXPECT_TRUE(loaded->submenu_flag);
    EXPECT_FALSE(loaded->deferred);
    EXPECT_EQ(loaded->shortcut, "Ctrl+I");
    EXPECT_EQ(loaded->checked_notice_text, checked);
    EXPECT_EQ(loaded->unchecked_notice_text, unchecked);
    EXPECT_TRUE(loaded->red_text);
    EXPECT_EQ(loaded->item_width, 11);
    EXPECT_EQ(loaded->max_height, 22);
    EXPECT_EQ(loaded->text_left, 33);
    EXPECT_EQ(loaded->string_param, "sp");
    EXPECT_EQ(loaded->int_param, 44);
    EXPECT_EQ(loaded->int_param_ex, 55);
    ASSERT_EQ(loaded->children().size(), 1);
    // The child leaves most fields out, which tests the defaults next to the odd spellings.
    const NewMenuObject* nested = loaded->children().front();
    EXPECT_EQ(nested->menu_name, "child");
    EXPECT_TRUE(nested->check_state);
    EXPECT_TRUE(nested->visible);
    EXPECT_FALSE(nested->submenu_flag);
    EXPECT_FALSE(nested->red_text);
    // Numbers that are not given become 0 and texts that are not given become empty, not some
    // leftover of the parent.
    EXPECT_EQ(nested->item_width, 0);
    EXPECT_EQ(nested->int_param_ex, 0);
    EXPECT_EQ(nested->text, "");
}

TEST(MenuDescriptionTest, IconPaths) {
    // A bare stem gains the folder, the new_menu_ prefix and the .svg ending, and parts already
    // present are not added twice. A path that names its folder, such as control/menu/icon_more,
    // gets no prefix. An empty name stays empty and does not turn into a path to nothing.
    EXPECT_EQ(ui_kit::menuIconResourcePath("triangle"), QStringLiteral(":/control/menu/new_menu_triangle.svg"));
    EXPECT_EQ(ui_kit::menuIconResourcePath("new_menu_radio.svg"), QStringLiteral(":/control/menu/new_menu_radio.svg"));
    EXPECT_EQ(ui_kit::menuIconResourcePath("control/menu/icon_more"), QStringLiteral(":/control/menu/icon_more.svg"));
    EXPECT_EQ(ui_kit::menuIconResourcePath(""), QString());
}

TEST(MenuDescriptionTest, TreeBuiltAfterTheEnglishPassShowsEnglish) {
    // Has to be made before the load, because the nodes take their texts while the tree is built.
    const ui_text::testing::EnglishUiTexts english;
    MethodRecorder recorder;
    auto menu = load("new_menu.xml", &recorder);
    EXPECT_EQ(menu->findItem(QStringLiteral("display"))->text, QStringLiteral("Display"));
    const NewMenuObject* silent = menu->findItem(QStringLiteral("controlled_silent"));
    EXPECT_EQ(silent->unchecked_notice_text,
              QStringLiteral("When enabled, the controlled device is muted. You can still play sound from the "
                             "controlled device."));
    // This text has no English form in the pass, so the entry keeps its Chinese one instead of
    // going blank.
    EXPECT_EQ(menu->findItem(QStringLiteral("quit_control"))->text, QStringLiteral("退出远控"));
}

TEST(MenuChangeListTest, InsertsUpdatesAndRestyles) {
    MethodRecorder recorder;
    auto menu = load("viewing_mode_window_menu.xml", &recorder);
    const QString root = menu->menu_name;
    // Builds an insert aimed at the top of the tree. It gives no name, so the new node is named
    // after its text, which is how childNames and findItem recognise it below. Without an anchor
    // the entry goes to one end of the list; with one it goes beside that sibling.
    auto insert = [](int operation, const QString& text, const QString& anchor) {
        QVariantMap keys{{"text", text}, {"type", QStringLiteral("radio_button")}};
        if (!anchor.isEmpty()) keys.insert(QStringLiteral("anchor"), anchor);
        return MenuItemSpec{keys, operation, QStringLiteral("viewing_mode_window_menu")};
    };
    // The specs run in order on a list that starts as fit_window, keep_size. "last" goes to the
    // end and "first" to the front, after_fit follows fit_window and before_keep precedes
    // keep_size. A spec with an unknown anchor, target or operation is skipped, and the ones after
    // it still run.
    menu->buildMenu({
        insert(ui_kit::kInsertAfter, "last", ""),
        insert(ui_kit::kInsertBefore, "first", ""),
        insert(ui_kit::kInsertAfter, "after_fit", "fit_window"),
        insert(ui_kit::kInsertBefore, "before_keep", "keep_size"),
        insert(ui_kit::kInsertAfter, "dropped", "no_such_anchor"),
        {{{"visible", 1}, {"int_param", 7}}, ui_kit::kUpdate, QStringLiteral("keep_size")},
        {{{"check_state", 2}}, ui_kit::kUpdate, QStringLiteral("fit_window")},
        {{{"shortcut", QStringLiteral("Ctrl+K")}}, ui_kit::kRestyle, QStringLiteral("fit_window")},
        {{{"visible", 2}}, ui_kit::kUpdate, QStringLiteral("missing_target")},
        {{{"visible", 1}}, 9, QStringLiteral("fit_window")},
    });
    EXPECT_EQ(childNames(menu.get()),
              (QStringList{"first", "fit_window", "after_fit", "before_keep", "keep_size", "last"}));
    const NewMenuObject* keep = menu->findItem(QStringLiteral("keep_size"));
    // Flags in a change list are numbers: 1 means false and 2 means true. Here visible is 1, so
    // the entry is hidden.
    EXPECT_FALSE(keep->visible);
    EXPECT_EQ(keep->int_param, 7);
    const NewMenuObject* fit = menu->findItem(QStringLiteral("fit_window"));
    EXPECT_TRUE(fit->check_state);
    EXPECT_TRUE(fit->visible);  // the unknown operation changed nothing
    EXPECT_EQ(fit->shortcut, QStringLiteral("Ctrl+K"));
    EXPECT_EQ(menu->findItem(QStringLiteral("after_fit"))->menu_name, QStringLiteral("after_fit"));
    (void)root;
}

// Each operation writes every key it reads into that key's own field.
TEST(MenuChangeListTest, EachKeyLandsInItsOwnField) {
    MethodRecorder recorder;
    auto menu = load("viewing_mode_window_menu.xml", &recorder);
    // The flags are given against a new node's likely state, with visible and enable at 1 (false)
    // and check_state and red_text at 2 (true). The strings and numbers differ from each other, so
    // a key written to the wrong field shows up.
    const QVariantMap insertKeys{{"text", "added"},         {"type", "radio_button"},
                                 {"left_icon", "triangle"}, {"group_id", "g1"},
                                 {"method", "onAdded"},     {"int_param", 3},
                                 {"int_param_ex", 4},       {"string_param", "sp"},
                                 {"notice_text", "nt"},     {"right_tips_text", "rt"},
                                 {"check_state", 2},        {"visible", 1},
                                 {"red_text", 2},           {"enable", 1}};
    menu->buildMenu({{insertKeys, ui_kit::kInsertAfter, QStringLiteral("viewing_mode_window_menu")}});
    // The insert named no menu_name, so the node is found by its text. The pointer stays good for
    // the rest of the test, since updates and restyles change the node in place.
    const NewMenuObject* added = menu->findItem(QStringLiteral("added"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->text, "added");
    EXPECT_EQ(added->type, "radio_button");
    EXPECT_EQ(added->left_icon, "control/menu/new_menu_triangle");
    EXPECT_EQ(added->group_id, "g1");
    EXPECT_EQ(added->method, "onAdded");
    EXPECT_EQ(added->int_param, 3);
    EXPECT_EQ(added->int_param_ex, 4);
    EXPECT_EQ(added->string_param, "sp");
    EXPECT_EQ(added->notice_text, "nt");
    EXPECT_EQ(added->right_tips_text, "rt");
    EXPECT_TRUE(added->check_state);
    EXPECT_FALSE(added->visible);
    EXPECT_TRUE(added->red_text);
    EXPECT_FALSE(added->enable);

    // Every flag the insert set is turned round here, so a key that the update failed to read
    // would leave its old value and fail a check.
    menu->buildMenu({{{{"text", "updated"},
                       {"int_param", 5},
                       {"int_param_ex", 6},
                       {"string_param", "sp2"},
                       {"right_tips_text", "rt2"},
                       {"check_state", 1},
                       {"visible", 2},
                       {"red_text", 1},
                       {"enable", 2},
                       {"controlled_support", 1}},
                      ui_kit::kUpdate,
                      QStringLiteral("added")}});
    EXPECT_EQ(added->text, "updated");
    // The name was taken from the text at the insert and does not follow it afterwards. That is
    // why the later specs can still aim at "added".
    EXPECT_EQ(added->menu_name, "added");
    EXPECT_EQ(added->int_param, 5);
    EXPECT_EQ(added->int_param_ex, 6);
    EXPECT_EQ(added->string_param, "sp2");
    EXPECT_EQ(added->right_tips_text, "rt2");
    EXPECT_FALSE(added->check_state);
    EXPECT_TRUE(added->visible);
    EXPECT_FALSE(added->red_text);
    EXPECT_TRUE(added->enable);
    EXPECT_FALSE(added->controlled_support);

    // An icon after the text, given by an update, stays through one that
    // does not name it.
    menu->buildMenu({{{{"text_follow_icon", "triangle"}}, ui_kit::kUpdate, QStringLiteral("added")},
                     {{{"int_param", 5}}, ui_kit::kUpdate, QStringLiteral("added")}});
    EXPECT_EQ(added->text_follow_icon, "control/menu/new_menu_triangle");

    // Empty texts and absent keys keep what an update found.
    menu->buildMenu(
        {{{{"text", ""}, {"right_tips_text", ""}, {"visible", 0}}, ui_kit::kUpdate, QStringLiteral("added")}});
    EXPECT_EQ(added->text, "updated");
    EXPECT_EQ(added->right_tips_text, "rt2");
    // 0 is the third value of a flag and means leave as it is, so the entry stays visible from the
    // update before.
    EXPECT_TRUE(added->visible);
    EXPECT_EQ(added->int_param, 5);
    EXPECT_EQ(added->string_param, "sp2");

    menu->buildMenu({{{{"text", "restyled"},
                       {"left_icon", "icon_left"},
                       {"right_icon", "icon_right"},
                       {"notice_text", "nt3"},
                       {"shortcut", "Ctrl+R"},
                       {"enable", 1}},
                      ui_kit::kRestyle,
                      QStringLiteral("added")}});
    EXPECT_EQ(added->text, "restyled");
    // A stem without a folder gains control/menu/new_menu_, even though it already begins with
    // icon_.
    EXPECT_EQ(added->left_icon, "control/menu/new_menu_icon_left");
    EXPECT_EQ(added->right_icon, "control/menu/new_menu_icon_right");
    EXPECT_EQ(added->notice_text, "nt3");
    EXPECT_EQ(added->shortcut, "Ctrl+R");
    // A restyle reads enable too: the update had set it to true, and the 1 given here turns it
    // off.
    EXPECT_FALSE(added->enable);
    // A restyle keeps the texts and icon it is not given, and clears the rest.
    menu->buildMenu({{{{"text", ""}, {"left_icon", ""}}, ui_kit::kRestyle, QStringLiteral("added")}});
    EXPECT_EQ(added->text, "restyled");
    EXPECT_EQ(added->left_icon, "control/menu/new_menu_icon_left");
    // right_icon was not named in the second restyle and is emptied, while left_icon, given as
    // empty, is kept. The two icons thus follow different rules, and a restyle that should keep a
    // right icon, notice or shortcut has to give it again.
    EXPECT_EQ(added->right_icon, "");
    EXPECT_EQ(added->notice_text, "");
    EXPECT_EQ(added->shortcut, "");
    EXPECT_FALSE(added->enable);

    // An icon size is kept only when both sides are positive.
    const struct {
        // The 24x22 case runs first, so the later rows show that a bad size resets to 18x18 and
        // does not keep the size before it. The good side of a bad pair is dropped as well: 20x0
        // gives 18x18, not 20x18.
        QSize given, kept;
    } sizes[] = {{{24, 22}, {24, 22}}, {{20, 0}, {18, 18}}, {{0, 20}, {18, 18}}, {{-3, 30}, {18, 18}}};
    for (const auto& c : sizes) {
        menu->buildMenu({{{{"text_follow_icon_size", c.given}}, ui_kit::kUpdate, QStringLiteral("added")}});
        EXPECT_EQ(added->text_follow_icon_size, c.kept) << c.given.width() << "x" << c.given.height();
    }

    // Of a flag's values, only 2 sets it: any other than 0 clears it.
    for (const int value : {3, -1}) {
        // Sets the flag first, so that the second spec has something to clear; otherwise a false
        // result could merely be left over from the round before.
        menu->buildMenu({{{{"check_state", 2}}, ui_kit::kUpdate, QStringLiteral("added")},
                         {{{"check_state", value}}, ui_kit::kUpdate, QStringLiteral("added")}});
        EXPECT_FALSE(added->check_state) << value;
    }
}

TEST(MenuChangeListTest, ColourTokensOutsideTheTableFallBack) {
    MethodRecorder recorder;
    auto menu = load("desktop_menu.xml", &recorder);
    NewMenuObject* refresh = menu->findItem(QStringLiteral("refresh_device"));
    const struct {
        // Held as a QVariant so that a string and an invalid value can be tried beside the
        // numbers. A token is kept when it is an int from the table, whose last valid index is
        // kCount - 1.
        QVariant value;
        bool kept;
    } cases[] = {
        {int(client::theme::kTextRed201), true},
        {int(client::theme::kCount) - 1, true},
        {int(client::theme::kCount), false},  // in the old 0..276 range but past the table
        {276, false},
        {-1, false},
        {QStringLiteral("red"), false},
        {QVariant(), false},
    };
    for (const auto& c : cases) {
        // The rows build on each other: the first refused value, kCount itself, finds the token
        // kCount - 1 still set, so a pass means that a refused value clears the old token and does
        // not just get ignored.
        menu->buildMenu({{{{"text_color_token", c.value}}, ui_kit::kUpdate, QStringLiteral("refresh_device")}});
        EXPECT_EQ(refresh->text_color_token.has_value(), c.kept) << c.value.toString().toStdString();
    }
    // An entry whose token fell back shows its default colour.
    refresh->buildMenu({{{{"text_color_token", 999}}, ui_kit::kUpdate, QStringLiteral("refresh_device")}});
    // The widget is made after the update with 999, so it is built from a node that holds no
    // token.
    ui_kit::MenuTextItemWidget widget(240, refresh, nullptr);
    EXPECT_EQ(widget.textLabel()->textColor(), client::theme::kTextDeepPrimary);
}

TEST(MenuChangeListTest, ItemWidths) {
    // root is declared before its child, so it is destroyed after menuEntry and the parent pointer
    // stays valid for the child's whole life.
    NewMenuObject root(nullptr, nullptr, 1.0);
    NewMenuObject menuEntry(nullptr, &root, 1.0);
    menuEntry.type = QStringLiteral("menu");
    menuEntry.text = QStringLiteral("ab");
    // "ab" needs far less, so 200 is the least width of a menu entry.
    EXPECT_EQ(menuEntry.itemWidth(), 200);
    // An English entry wider than the Chinese ones gets what it needs; a
    // text too long for anything stops at half the screen.
    menuEntry.type = QStringLiteral("check_button");
    menuEntry.text = QStringLiteral("Lock Controlled Device After Remote Session Ends");
    // Text entries get 74 px on top of the measured text. The check against 310 after it makes
    // sure that this text really is wide enough to pass the cap tested next.
    EXPECT_EQ(menuEntry.itemWidth(), ui_kit::menuTextWidth(menuEntry.text) + 74);
    EXPECT_GT(menuEntry.itemWidth(), 310);
    menuEntry.text = QString(400, QLatin1Char('w'));
    // The cap is half the available screen width but never under 310: a screen 1920 px wide gives
    // 960, one 600 px wide still gives 310.
    EXPECT_EQ(menuEntry.itemWidth(), std::max(310, QGuiApplication::primaryScreen()->availableGeometry().width() / 2));
    // A shortcut takes its own width and a gap beside the text.
    menuEntry.text = QStringLiteral("Lock Controlled Device");
    menuEntry.shortcut = QStringLiteral("Ctrl+Alt+L");
    // With a shortcut the extra room is 46 + 44 = 90 px in place of 74, besides the shortcut's own
    // width, which is measured by a separate function.
    EXPECT_EQ(menuEntry.itemWidth(),
              ui_kit::menuTextWidth(menuEntry.text) + ui_kit::menuShortcutTextWidth(menuEntry.shortcut) + 46 + 44);
    // A notice wider than the text sets the width in its place.
    menuEntry.shortcut.clear();
    menuEntry.text = QStringLiteral("ab");
    menuEntry.notice_text = QStringLiteral("Sign in again to see the devices of this account");
    // Guards the next check: were the notice narrower than the least width of 200, the result
    // could come from that floor and prove nothing about the notice.
    ASSERT_GT(ui_kit::menuSmallTextWidth(menuEntry.notice_text), 200);
    EXPECT_EQ(menuEntry.itemWidth(), ui_kit::menuSmallTextWidth(menuEntry.notice_text) + 74);
    // A width given for the entry is used as it stands, with no measuring and without the 74 px
    // added.
    menuEntry.item_width = 282;
    EXPECT_EQ(menuEntry.itemWidth(), 282);
}

// Items in the form of the descriptions, for the separator rule.
ui_kit::MenuResourceItem entry(const char* name, const char* type, const char* visible = nullptr) {
    // The empty braces set the fields not named below to null or zero, so they read as not given.
    // A null visible therefore leaves the entry shown.
    ui_kit::MenuResourceItem item{};
    item.menu_name = name;
    item.type = type;
    item.visible = visible;
    item.deferred = "false";
    return item;
}

TEST(MenuPopulateTest, SeparatorsOnlyBetweenVisibleContent) {
    // Sets the cache folder for menu arrows to a temporary one before the test makes its first
    // menu.
    menu_test::cacheFolder();
    static const ui_kit::MenuResourceItem items[] = {
        entry("split_first", "split"),
        entry("a", "action"),
        entry("split_double_1", "split"),
        entry("split_double_2", "split"),
        entry("b", "action"),
        entry("split_hidden_after", "split"),
        entry("c", "action", "false"),
        entry("split_header", "split"),
        entry("header", "section_header"),
        entry("split_before_d", "split"),
        entry("d", "action"),
        entry("split_hidden", "split", "false"),
        entry("e", "action"),
        entry("split_last", "split"),
    };
    static const ui_kit::MenuResource description{"test_menu", items, std::size(items)};
    // Kept as a raw pointer on purpose: createRootMenu hands the tree to the menu, and a smart
    // pointer here would delete it a second time.
    auto* tree = NewMenuObject::fromResource(nullptr, &description, 1.0);
    std::unique_ptr<ui_kit::CustomMenu> menu(tree->createRootMenu(false, nullptr));
    QStringList shown;
    for (QAction* action : menu->actions()) shown << action->objectName();
    // split_first and split_last have nothing on one side. Of the two separators after "a" the
    // later one stays. Those around the hidden "c" end up directly before a section header, which
    // takes no separator above it, though one may follow it, as split_before_d does. split_hidden
    // is itself invisible, so "d" and "e" stand together.
    EXPECT_EQ(shown, (QStringList{"a", "split_double_2", "b", "header", "split_before_d", "d", "e"}));
    EXPECT_EQ(menu->objectName(), QStringLiteral("test_menu"));
    // The object name comes from the description, while the menu_name property of a root menu is
    // "root" whatever the description is called.
    EXPECT_EQ(menu->property("menu_name").toString(), QStringLiteral("root"));
    // nodeOf works for a menu as well as for an action, leading from the Qt object back to its
    // node in the tree.
    EXPECT_EQ(NewMenuObject::nodeOf(menu.get()), tree);
    EXPECT_EQ(NewMenuObject::nodeOf(actionNamed(menu.get(), "d")), tree->findItem("d"));
    // Automation skips the separators and only them.
    EXPECT_TRUE(actionNamed(menu.get(), "split_before_d")->property("_zrb_ui_automation_non_interactive").toBool());
    // isValid() being false means that the property was never set, which is stricter than finding
    // it set to false.
    EXPECT_FALSE(actionNamed(menu.get(), "header")->property("_zrb_ui_automation_non_interactive").isValid());
}

// A menu opened from a widget holds the same entries as any root menu and
// knows whether a point lies on that widget, while the widget lives.
TEST(MenuPopulateTest, AMenuFromAWidgetKnowsItsWidget) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    menu_test::cacheFolder();
    static const ui_kit::MenuResourceItem items[] = {entry("a", "action"), entry("b", "action")};
    static const ui_kit::MenuResource description{"entry_menu", items, std::size(items)};
    auto* tree = NewMenuObject::fromResource(nullptr, &description, 1.0);
    // Made with new and no parent, because the test deletes it halfway while the menu is still
    // alive.
    auto* button = new QWidget;
    button->setGeometry(100, 100, 40, 20);
    button->show();
    // mapToGlobal below depends on where the window stands, so the test waits until it is really
    // on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button));
    std::unique_ptr<ui_kit::EntryWidgetMenu> menu(tree->createEntryWidgetMenu(button, true, nullptr));
    ASSERT_NE(menu, nullptr);
    QStringList shown;
    for (QAction* action : menu->actions()) shown << action->objectName();
    EXPECT_EQ(shown, (QStringList{"a", "b"}));
    EXPECT_EQ(NewMenuObject::nodeOf(menu.get()), tree);
    EXPECT_TRUE(menu->tag());
    // The button is 40 by 20 px, so (39, 19) is its last pixel and x = 40 is the first one
    // outside.
    EXPECT_TRUE(menu->isOnEntryWidget(button->mapToGlobal(QPoint(39, 19))));
    EXPECT_FALSE(menu->isOnEntryWidget(button->mapToGlobal(QPoint(40, 10))));
    // Worked out while the button still exists. The point lay on it a moment ago, so a false
    // answer after the delete comes from the widget's end and not from the position.
    const QPoint inside = button->mapToGlobal(QPoint(5, 5));
    delete button;
    EXPECT_FALSE(menu->isOnEntryWidget(inside)) << "the widget is gone";
}

TEST(MenuTriggerTest, RadioGroupsChecksAndTheClosingGuard) {
    menu_test::cacheFolder();
    MethodRecorder recorder;
    auto menu = load("new_menu.xml", &recorder);
    // With deferred off, the method has run by the time trigger returns, so the recorder can be
    // read straight away.
    for (const char* name : {"value_frame_max", "value_frame_60", "controlled_silent", "controlled_restore_volume"})
        menu->findItem(name)->deferred = false;
    NewMenuObject* max = menu->findItem(QStringLiteral("value_frame_max"));
    NewMenuObject* sixty = menu->findItem(QStringLiteral("value_frame_60"));
    // Gives the group a known checked entry for the next trigger to uncheck. It does not call the
    // entry's method, as the count of one call below shows.
    max->setCheckState(true);

    // Selects the entry, unchecks the other one of its group, calls the method with the entry's
    // int_param of 60 and raises the closing flag on the recorder.
    sixty->trigger(ui_kit::kMenuKindRadio);
    EXPECT_TRUE(sixty->check_state);
    EXPECT_FALSE(max->check_state);
    ASSERT_EQ(recorder.calls.size(), 1);
    EXPECT_EQ(recorder.calls[0].intParam, 60);
    // Until the owner resets the flag, nothing else runs.
    max->trigger(ui_kit::kMenuKindRadio);
    // The flag holds back setValue and invokeAndClose just as it does trigger.
    max->setValue(5);
    max->invokeAndClose();
    EXPECT_EQ(recorder.calls.size(), 1);
    // The blocked trigger did not check the entry either, so the flag is tested before the
    // selection changes and not just before the call.
    EXPECT_FALSE(max->check_state);

    // Plays the owner's part. A trigger that closes its menus raises the flag again, so it has to
    // be lowered before each further one; without this line the next trigger would do nothing.
    ui_kit::setMenuClosing(&recorder, false);
    NewMenuObject* silent = menu->findItem(QStringLiteral("controlled_silent"));
    NewMenuObject* restore = menu->findItem(QStringLiteral("controlled_restore_volume"));
    silent->trigger(ui_kit::kMenuKindCheck);
    EXPECT_TRUE(silent->check_state);
    // controlled_restore_volume depends on controlled_silent and takes over its check in both
    // directions, without being triggered itself.
    EXPECT_TRUE(restore->check_state);
    ui_kit::setMenuClosing(&recorder, false);
    silent->trigger(ui_kit::kMenuKindCheck);
    EXPECT_FALSE(silent->check_state);
    EXPECT_FALSE(restore->check_state);
    EXPECT_EQ(recorder.calls.last().method, QStringLiteral("onControlledMute"));

    // Kind 5 selects and calls but keeps the menus open.
    ui_kit::setMenuClosing(&recorder, false);
    max->trigger(ui_kit::kMenuKindRadioKeepOpen);
    EXPECT_TRUE(max->check_state);
    EXPECT_FALSE(sixty->check_state);
    // As nothing closes, the flag stays down and the entry can be followed by another trigger
    // without a reset.
    EXPECT_FALSE(ui_kit::isMenuClosing(&recorder));
}

// The picture an action's icon shows at the menu's icon size.
QImage iconImage(const QAction* action) { return action->icon().pixmap(QSize(20, 20)).toImage(); }

// Rendered at the same 20x20 size as iconImage, so that the two images can be compared with ==.
QImage svgImage(const char* path) { return ui_kit::renderSvgPixmap(path, QSize(20, 20), 1.0).toImage(); }

bool fullyTransparent(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() != 0) return false;
    // A null image has no pixels, so the loops pass over it without finding anything; it must
    // count as a failure and not as a blank picture.
    return !image.isNull();
}

// Plain actions show their node: its icon (the checked, blank or disabled
// picture), enabled state and check, and a submenu that fills itself, and
// the owner's show method runs, as it opens.
TEST(MenuPopulateTest, PlainActionsShowTheirNodes) {
    menu_test::cacheFolder();
    MethodRecorder recorder;
    // Wide enough to stretch the menu well past its least width if the hidden entry were measured
    // along with the others.
    static const QString longText(120, QLatin1Char('w'));
    static const ui_kit::MenuResourceItem inner[] = {entry("inner", "action")};
    static const ui_kit::MenuResourceItem items[] = {
        {.menu_name = "checked", .type = "action", .left_icon = "checked", .deferred = "false"},
        {.menu_name = "unchecked",
         .check_state = "false",
         .type = "action",
         .left_icon = "checked",
         .deferred = "false"},
        {.menu_name = "disabled", .type = "action", .left_icon = "checked", .deferred = "false"},
        entry("no_icon", "action"),
        {.menu_name = "hidden_wide", .type = "check_button", .text = &longText, .visible = "false"},
        {.menu_name = "sub",
         .type = "menu",
         .show_method = "reportCloudBackrunFeatureShow",
         .children = inner,
         .child_count = std::size(inner)},
    };
    static const ui_kit::MenuResource description{"plain_menu", items, std::size(items)};
    // The root menu owns the tree.
    NewMenuObject* tree = NewMenuObject::fromResource(&recorder, &description, 1.0);
    // Set on the node directly before the menu exists, so the action has to pick the state up as
    // it is built. Later changes go through the setters instead.
    tree->findItem("disabled")->enable = false;
    std::unique_ptr<ui_kit::CustomMenu> menu(tree->createRootMenu(false, nullptr));

    EXPECT_EQ(menu->property("menuWidth").toInt(), 200) << "the hidden wide entry takes no width";
    EXPECT_EQ(iconImage(actionNamed(menu.get(), "checked")), svgImage(":/control/menu/new_menu_checked.svg"));
    // An unchecked entry keeps an icon, but a blank one. An entry without any icon differs from
    // it: its icon is null, as checked for no_icon below.
    EXPECT_TRUE(fullyTransparent(iconImage(actionNamed(menu.get(), "unchecked"))));
    QAction* disabled = actionNamed(menu.get(), "disabled");
    EXPECT_FALSE(disabled->isEnabled());
    EXPECT_EQ(iconImage(disabled), svgImage(":/control/menu/new_menu_checked_disabled.svg"));
    QAction* noIcon = actionNamed(menu.get(), "no_icon");
    EXPECT_TRUE(noIcon->icon().isNull());
    EXPECT_TRUE(noIcon->isEnabled());

    // From here on the menu already exists, and the setters have to carry the change through to
    // the live action. Writing the member alone, as was done above, is not shown to do that.
    NewMenuObject* node = tree->findItem("no_icon");
    node->setCheckState(true);
    // The description gave this action no check mark; checking the node makes the action checkable
    // as well, without which Qt would ignore setChecked.
    EXPECT_TRUE(noIcon->isCheckable());
    EXPECT_TRUE(noIcon->isChecked());
    node->setCheckState(false);
    EXPECT_FALSE(noIcon->isChecked());
    node->setEnabledState(false);
    EXPECT_FALSE(noIcon->isEnabled());
    node->setEnabledState(true);
    EXPECT_TRUE(noIcon->isEnabled());

    QMenu* submenu = actionNamed(menu.get(), "sub")->menu();
    ASSERT_NE(submenu, nullptr);
    EXPECT_TRUE(submenu->actions().isEmpty()) << "filled only as it opens";
    // Emitting the signal by hand runs the same handlers as opening would, without putting a
    // window on screen.
    emit submenu->aboutToShow();
    EXPECT_EQ(recorder.showCalls, 1);
    EXPECT_NE(actionNamed(submenu, "inner"), nullptr);
    // Opened again, it runs the show method again and keeps its one entry.
    emit submenu->aboutToShow();
    EXPECT_EQ(recorder.showCalls, 2);
    // The show method runs on each opening but the filling happens once; otherwise "inner" would
    // be listed twice by now.
    EXPECT_EQ(submenu->actions().size(), 1);
}

// A radio entry without a group unchecks no other entry.
TEST(MenuTriggerTest, RadioWithoutGroupLeavesItsSiblings) {
    MethodRecorder recorder;
    static const ui_kit::MenuResourceItem items[] = {
        {.menu_name = "one", .type = "radio_button", .deferred = "false"},
        {.menu_name = "two", .check_state = "false", .type = "radio_button", .deferred = "false"},
    };
    static const ui_kit::MenuResource description{"radios", items, std::size(items)};
    // No root menu is made here, so the test keeps the tree itself. The recorder is declared
    // earlier and so outlives the nodes that point to it.
    std::unique_ptr<NewMenuObject> tree(NewMenuObject::fromResource(&recorder, &description, 1.0));
    tree->findItem("two")->trigger(ui_kit::kMenuKindRadio);
    EXPECT_TRUE(tree->findItem("two")->check_state);
    EXPECT_TRUE(tree->findItem("one")->check_state);
    // Lowers the flag the trigger raised, before the recorder goes out of scope.
    ui_kit::setMenuClosing(&recorder, false);
}

// A radio entry unchecks the other entries of its own group only: another
// group and a plain check entry under the same parent keep their checks.
TEST(MenuTriggerTest, RadioUnchecksOnlyItsOwnGroup) {
    MethodRecorder recorder;
    static const ui_kit::MenuResourceItem items[] = {
        {.menu_name = "a1", .type = "radio_button", .group_id = "a", .deferred = "false"},
        {.menu_name = "a2", .check_state = "false", .type = "radio_button", .group_id = "a", .deferred = "false"},
        {.menu_name = "b1", .type = "radio_button", .group_id = "b", .deferred = "false"},
        {.menu_name = "plain", .type = "check_button", .deferred = "false"},
    };
    static const ui_kit::MenuResource description{"radios", items, std::size(items)};
    std::unique_ptr<NewMenuObject> tree(NewMenuObject::fromResource(&recorder, &description, 1.0));
    // A check_state that is not given counts as true, so a1, b1 and plain start checked and a2
    // alone starts unchecked. Selecting a2 must move the check from a1 and leave the other two as
    // they were.
    tree->findItem("a2")->trigger(ui_kit::kMenuKindRadio);
    EXPECT_TRUE(tree->findItem("a2")->check_state);
    EXPECT_FALSE(tree->findItem("a1")->check_state);
    EXPECT_TRUE(tree->findItem("b1")->check_state) << "another group";
    EXPECT_TRUE(tree->findItem("plain")->check_state) << "a check entry";
    ui_kit::setMenuClosing(&recorder, false);
}

// An entry's method runs at once and its menus close at once; a deferred
// entry's method runs after the click's handling, and its menus fade out a
// moment later.
TEST(MenuTriggerTest, DeferredEntriesCallAndCloseLater) {
    menu_test::cacheFolder();
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "deferred" : "at once");
        MethodRecorder recorder;
        NewMenuObject* tree = load("desktop_menu.xml", &recorder).release();  // the root menu owns it
        NewMenuObject* refresh = tree->findItem(QStringLiteral("refresh_device"));
        ASSERT_NE(refresh, nullptr);
        // Set on the node before the trigger, so both rounds use the same entry and differ in this
        // one flag.
        refresh->deferred = deferred;
        std::unique_ptr<ui_kit::CustomMenu> menu(tree->createRootMenu(false, nullptr));
        menu->popup(QPoint(100, 100));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
        refresh->trigger(ui_kit::kMenuKindCommand);
        // Read with no event loop run in between: the deferred round must show no call and a menu
        // still open, the other one call and a closed menu.
        EXPECT_EQ(recorder.calls.size(), deferred ? 0 : 1);
        EXPECT_EQ(menu->isVisible(), deferred);
        // Runs the event loop until the deferred call arrives; in the other round the condition
        // already holds.
        EXPECT_TRUE(kit_test::waitUntil([&] { return recorder.calls.size() == 1; }));
        EXPECT_EQ(recorder.calls[0].method, QStringLiteral("refreshDevice"));
        // A menu opened before the deferred close comes is not the chosen
        // one's: it stays open.
        MethodRecorder nextRecorder;
        // Declared after nextRecorder so that it is destroyed first, taking its tree along while
        // the recorder those nodes point to still exists.
        std::unique_ptr<ui_kit::CustomMenu> next;
        if (deferred) {
            // Uses its own recorder because the closing flag belongs to the method object; the
            // flag raised by the first menu therefore does not touch this one.
            next.reset(load("desktop_menu.xml", &nextRecorder).release()->createRootMenu(false, nullptr));
            next->popup(QPoint(300, 300));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(next.get()));
            // Both halves are needed: an opacity under 1 while the menu is still visible shows a
            // fade in progress, which a menu hidden at a stroke would never show.
            EXPECT_TRUE(kit_test::waitUntil([&] { return menu->isVisible() && menu->windowOpacity() < 1.0; }))
                << "the open menu fades out";
        }
        EXPECT_TRUE(kit_test::waitUntil([&] { return !menu->isVisible(); }));
        if (next) {
            EXPECT_TRUE(next->isVisible());
            // Being visible is not enough, since a fade could have begun on this menu too; full
            // opacity shows that it was left out of it.
            EXPECT_EQ(next->windowOpacity(), 1.0);
            next->close();
        }
        ui_kit::setMenuClosing(&recorder, false);
    }
}

}  // namespace
