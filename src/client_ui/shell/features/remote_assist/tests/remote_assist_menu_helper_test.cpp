// The two own-code menus: the current entry checked, "Change Custom Code"
// offered only beside a custom code, item values mapped to types and bad
// values ignored, and a real pop-up whose chosen entry reaches the content.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "client_ui/shell/features/remote_assist/remote_assist_content.h"
#include "client_ui/shell/features/remote_assist/remote_assist_menu_helper.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::remote_assist {
namespace {

using client_core::remote_assist::RemoteAssistRefreshType;
using client_core::remote_assist::RemoteAssistVerifyCodeType;

// Finds a row by its item name and reads its check state. A name the menu does not hold counts as
// unchecked, so a positive expectation proves both that the row exists and that it carries the
// mark.
bool checked(ui_kit::NewMenuObject* tree, const char* item) {
    ui_kit::NewMenuObject* node = tree->findItem(QLatin1String(item));
    return node != nullptr && node->check_state;
}

TEST(RemoteAssistMenuHelper, RefreshMenuChecksTheCurrentFrequency) {
    // Raw numbers stand in for the enum so that values without a row of their own can be fed in
    // too. 5 and 7 both have to check "menu_refresh_after_each_remote".
    const struct {
        int type;
        const char* item;
    } cases[] = {{0, "menu_refresh_now_immediate"},  {1, "menu_refresh_auto_close"},
                 {2, "menu_refresh_every_hour"},     {3, "menu_refresh_every_12_hours"},
                 {4, "menu_refresh_every_24_hours"},
                 {5, "menu_refresh_after_each_remote"}, {7, "menu_refresh_after_each_remote"}};
    // One helper builds the menus for all the rows of the table, so a mark left over from an
    // earlier build would fail the loop over the other rows.
    RemoteAssistMenuHelper helper;
    for (const auto& c : cases) {
        auto tree = helper.buildRefreshMenu(static_cast<RemoteAssistRefreshType>(c.type), 1.0);
        ASSERT_TRUE(tree);
        EXPECT_TRUE(checked(tree.get(), c.item)) << c.type;
        // The auto-refresh row names the period in use, not another one.
        if (c.type != 0) {
            // With type 2, for example, the auto-refresh row must read the same as the
            // "menu_refresh_every_hour" row. Type 0 is left out because it names no period to
            // repeat.
            EXPECT_EQ(tree->findItem(QStringLiteral("menu_refresh_auto"))->text.toStdString(),
                      tree->findItem(QLatin1String(c.item))->text.toStdString())
                << c.type;
        }
        // "Refresh now" is a command, never checked away.
        const char* others[] = {"menu_refresh_auto_close", "menu_refresh_every_hour", "menu_refresh_every_12_hours",
                                "menu_refresh_every_24_hours", "menu_refresh_after_each_remote"};
        // For type 2 the hourly row is skipped and the other four must be unchecked. For type 0 no
        // name matches, so all five are tested.
        for (const char* other : others) {
            // Wrapping both names compares their characters; a plain comparison of two char
            // pointers would compare addresses.
            if (QLatin1String(other) != QLatin1String(c.item)) { EXPECT_FALSE(checked(tree.get(), other)) << other; }
        }
    }
}

TEST(RemoteAssistMenuHelper, ChangeCustomCodeIsOfferedOnlyBesideACustomCode) {
    RemoteAssistMenuHelper helper;
    // 9 lies outside the three types that have a row, and shows what the menu does with a value it
    // does not know.
    for (const int type : {0, 1, 2, 9}) {
        auto tree = helper.buildVerifyCodeTypeMenu(static_cast<RemoteAssistVerifyCodeType>(type), 1.0);
        ASSERT_TRUE(tree);
        // Anything but 1 and 2 falls back to the temporary-code row, so 0 and 9 expect the same
        // check mark.
        const char* item = type == 1   ? "menu_remote_verify_customize_code"
                           : type == 2 ? "menu_remote_verify_both_code"
                                       : "menu_remote_verify_temporary_code";
        EXPECT_TRUE(checked(tree.get(), item)) << type;
        // Visibility follows "not 0" rather than the checked row: type 9 checks the temporary row,
        // yet "modify" must still be visible.
        EXPECT_EQ(tree->findItem(QStringLiteral("modify"))->visible, type != 0) << type;
    }
}

TEST(RemoteAssistMenuHelper, ItemValuesMapToTypesAndBadValuesAreIgnored) {
    RemoteAssistMenuHelper helper;
    // The spies are connected before the slots are called, since a signal emitted earlier would
    // not be recorded.
    QSignalSpy refresh(&helper, &RemoteAssistMenuHelper::sigSetRefreshCodeFrequency);
    QSignalSpy verify(&helper, &RemoteAssistMenuHelper::sigSetVerifyCodeType);
    // The slots are called directly with item values, without a menu. Two of the four values in
    // each of these loops must emit nothing.
    for (const int value : {0, 1, 6, 7}) helper.setRefreshCodeFrequency(value, {});
    for (const int value : {-1, 0, 2, 3}) helper.setVerifyCodeType(value, {});
    // The count is asserted, not just expected, because the next lines index into the spy and a
    // shorter list would be read past its end.
    ASSERT_EQ(refresh.count(), 2);
    EXPECT_EQ(refresh[0][0].value<RemoteAssistRefreshType>(), RemoteAssistRefreshType::RefreshNow);
    EXPECT_EQ(refresh[1][0].value<RemoteAssistRefreshType>(), RemoteAssistRefreshType::AfterEachSession);
    ASSERT_EQ(verify.count(), 2);
    EXPECT_EQ(verify[0][0].value<RemoteAssistVerifyCodeType>(), RemoteAssistVerifyCodeType(0));
    EXPECT_EQ(verify[1][0].value<RemoteAssistVerifyCodeType>(), RemoteAssistVerifyCodeType::Both);
}

TEST(RemoteAssistMenuHelper, ChosenVerificationMethodRelabelsTheButtonAndReachesThePage) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    // Without a parent the content is a top-level window, which is what lets it be shown and
    // waited for by itself.
    RemoteAssistContent content(nullptr, true);
    client_core::remote_assist::RemoteAssistSettingsViewData data;
    data.settingsEnabled = data.hasAssistId = true;
    data.assistId = "123456789";
    data.verifyCode = "ab12cd34";
    // Rendering starts from Custom so that picking Both is a real change, and so that the last
    // step can tell the rendered type from the picked one.
    data.verifyType = RemoteAssistVerifyCodeType::Custom;
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    content.renderRemoteAssistSettings(data);
    QSignalSpy requested(&content, &RemoteAssistContent::sigVerifyCodeTypeRequested);

    bool shown = false;
    // The timer is queued before the menu opens, because opening it blocks in the menu's own event
    // loop; the callback then runs inside that loop. Capturing locals by reference works since
    // this test body is still on the stack at that point.
    QTimer::singleShot(0, &content, [&] {
        kit_test::waitUntil([] { return QApplication::activePopupWidget() != nullptr; });
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // No popup in time, or one that is not a QMenu, leaves shown false, and the assertion
        // after the call reports it.
        if (menu == nullptr) return;
        shown = true;
        const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
        // A picture is written only when the environment variable names a directory; a normal run
        // saves nothing.
        if (!dir.isEmpty()) menu->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("remote_assist_verify_menu.png"));
        ui_kit::NewMenuObject* both =
            ui_kit::NewMenuObject::nodeOf(menu)->findItem(QStringLiteral("menu_remote_verify_both_code"));
        // An entry can be drawn by its own widget or be a plain action. The click goes to the
        // widget if there is one, otherwise to the menu at the action's rectangle, and the point
        // is in the coordinates of whichever was chosen.
        QWidget* target = both->itemWidget() ? both->itemWidget() : menu;
        const QPoint at = both->itemWidget() ? both->itemWidget()->rect().center()
                                             : menu->actionGeometry(both->action()).center();
        QTest::mouseMove(target, at);
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        // A click that missed would leave the menu's loop running and the call below would not
        // return. With the menu as receiver, the timer is dropped if the menu is destroyed first.
        QTimer::singleShot(1000, menu, &QMenu::close);  // only if the click did not close it
    });
    // Invoked by name on the same thread, this is a direct call: it comes back once the menu has
    // closed, so shown can be tested right after it.
    QMetaObject::invokeMethod(&content, "onVerifyTypeBtnClicked");
    ASSERT_TRUE(shown);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !requested.isEmpty(); }, 10000)) << "a method was chosen";
    EXPECT_EQ(requested[0][0].value<RemoteAssistVerifyCodeType>(), RemoteAssistVerifyCodeType::Both);
    // The second argument tells the two requests apart: false for a method picked in the menu,
    // true for the change of the custom code further down.
    EXPECT_FALSE(requested[0][1].toBool());
    // The button's text is read through its Qt property, so the lookup does not depend on the
    // button's class.
    EXPECT_EQ(content.findChild<QWidget*>(QStringLiteral("verifyTypeBtn"))->property("text").toString(),
              content.verifyTypeText(RemoteAssistVerifyCodeType::Both));

    // Changing the custom code before the next render sends the rendered type.
    QMetaObject::invokeMethod(&content, "onModifyCustomizeCode");
    // last() is needed because the earlier request for Both is still the first record. No render
    // came in between, so the type sent is Custom, as rendered, and not the picked Both.
    EXPECT_EQ(requested.last()[0].value<RemoteAssistVerifyCodeType>(), RemoteAssistVerifyCodeType::Custom);
    EXPECT_TRUE(requested.last()[1].toBool());
}

// The own-code menus, opened by a click on their buttons, run their own
// event loop; the page may be replaced meanwhile and take the content, its
// buttons and the menus' helper with it: the menu then closes (its entries
// call into the helper), and neither the content nor the button clicked
// touches itself once the menu returns.
TEST(RemoteAssistMenuHelper, APageGoneWhileItsCodeMenuIsOpenClosesTheMenuCleanly) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    client_core::remote_assist::RemoteAssistSettingsViewData data;
    data.settingsEnabled = data.hasAssistId = true;
    data.assistId = "123456789";
    data.verifyCode = "ab12cd34";
    for (const char* button : {"editBtn", "verifyTypeBtn"}) {
        SCOPED_TRACE(button);
        // A fresh content on the heap for each button, because the poll below has it deleted
        // through deleteLater while its menu is open.
        auto* content = new RemoteAssistContent(nullptr, true);
        content->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(content));
        content->renderRemoteAssistSettings(data);
        const QPointer<RemoteAssistContent> alive(content);
        QPointer<QMenu> menu;
        bool menuOutlivedThePage = false;
        // Runs during the content's destruction. A menu still visible at that moment is noted as a
        // failure and then closed from the event loop, so that the nested loop ends and the test
        // fails instead of hanging.
        QObject::connect(content, &QObject::destroyed, [&menu, &menuOutlivedThePage] {
            menuOutlivedThePage = menu && menu->isVisible();
            if (menuOutlivedThePage) QTimer::singleShot(0, menu, &QMenu::close);
        });
        // The timer has no parent and is its own context, so it does not depend on the content it
        // is about to delete; it removes itself once it has found the menu.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, content, &menu] {
            auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Until a visible menu is up, a tick does nothing and the next one looks again.
            if (!open || !open->isVisible()) return;
            // Stopped first, so that no later tick can find the same menu and ask for the deletion
            // a second time.
            poll->stop();
            poll->deleteLater();
            menu = open;
            // The deferred deletion is carried out by the menu's nested loop, so the content dies
            // while the click handler that opened the menu is still on the stack.
            content->deleteLater();  // as a page that is replaced goes
        });
        poll->start(10);
        QWidget* opener = content->findChild<QWidget*>(QLatin1String(button));
        ASSERT_NE(opener, nullptr);
        // This returns only after the menu's loop has ended, so by then the content must already
        // be gone.
        QTest::mouseClick(opener, Qt::LeftButton);
        EXPECT_TRUE(alive.isNull()) << "the content went while its menu was open";
        EXPECT_FALSE(menuOutlivedThePage);
        // The menu object may be deleted later than it closes, so its end is waited for and not
        // checked at once.
        EXPECT_TRUE(kit_test::waitUntil([&] { return menu.isNull(); }));
    }
}

}  // namespace
}  // namespace client_ui::remote_assist
