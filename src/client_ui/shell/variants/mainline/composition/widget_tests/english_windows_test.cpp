// With the interface language set to English, the windows the shell opens
// show Chinese only where the English set of the text table itself keeps a
// row in Chinese: no Chinese text is written into a window by hand, and no
// window keeps a row it read before the language step.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <vector>

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/home/help_menu_view.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/home/home_page_main_window.h"
#include "client_ui/shell/features/home/user_login_message_box.h"
#include "client_ui/shell/features/login/new_ui/login_top_level_window.h"
#include "client_ui/shell/features/safe_lock/safe_lock_window.h"
#include "client_ui/shell/variants/mainline/composition/window_factories.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::mainline {
namespace {

bool isChinese(QChar c) {
    const ushort u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
}

// The rows the English set leaves in Chinese.
QStringList chineseEnglishRows() {
    QStringList rows;
    for (int i = 0; i < ui_text::kRowCount; ++i) {
        const QString* row = ui_text::rowAt(i);
        if (row && std::any_of(row->begin(), row->end(), isChinese)) rows << *row;
    }
    return rows;
}

// Whether each run of Chinese characters in the text lies inside one of
// those rows (texts are often built from a row and arguments).
bool onlyFromRows(const QString& text, const QStringList& rows) {
    for (int i = 0; i < text.size();) {
        if (!isChinese(text[i])) {
            ++i;
            continue;
        }
        int end = i;
        while (end < text.size() && isChinese(text[end])) ++end;
        const QString run = text.mid(i, end - i);
        if (std::none_of(rows.begin(), rows.end(), [&run](const QString& row) { return row.contains(run); }))
            return false;
        i = end;
    }
    return true;
}

// "<class>#<object name>: <text>" of every Chinese text the window holds
// that no English row explains.
QStringList chineseTexts(QWidget* window) {
    static const QStringList rows = chineseEnglishRows();
    QStringList found;
    auto check = [&found](const QWidget* widget, const QString& text) {
        if (!onlyFromRows(text, rows))
            found << QStringLiteral("%1#%2: %3").arg(widget->metaObject()->className(), widget->objectName(), text);
    };
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        check(widget, widget->windowTitle());
        check(widget, widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) check(widget, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) check(widget, button->text());
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) check(widget, edit->placeholderText());
    }
    return found;
}

TEST(EnglishWindowsTest, NoWindowShowsAChineseText) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const ::ui_text::testing::EnglishUiTexts english;

    std::vector<std::unique_ptr<QWidget>> windows;
    windows.push_back(createLoginWindow(nullptr));
    windows.push_back(createSafeLockWindow(nullptr, false));
    windows.push_back(createSafeLockWindow(nullptr, true));
    windows.push_back(createHomePageMainWindow(nullptr, nullptr, home::HomeWindowServices{}));
    for (auto& window : windows) {
        window->show();
        ASSERT_TRUE(kit_test::waitUntil([&] { return window->isVisible(); }));
        EXPECT_EQ(chineseTexts(window.get()).join(QLatin1Char('\n')).toStdString(), "") << window->metaObject()->className();
    }
}

// The help menu's sign-in prompts speak English too, down to their button.
TEST(EnglishWindowsTest, TheHelpMenusSignInPromptsAreInEnglish) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const ::ui_text::testing::EnglishUiTexts english;
    std::unique_ptr<home::HomePageMainWindow> window =
        createHomePageMainWindow(nullptr, nullptr, home::HomeWindowServices{});
    window->show();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->isVisible(); }));
    home::HelpMenuView* help = window->content()->helpMenuView();
    ASSERT_NE(help, nullptr);
    using client_core::help_menu::HelpMenuActionId;
    const struct {
        HelpMenuActionId action;
        const char* title;
    } cases[] = {
        {HelpMenuActionId::ClientLock, "Sign in to enable client lock"},
        {HelpMenuActionId::Feedback, "Sign in to submit feedback"},
        {HelpMenuActionId::CustomerService, "Sign in to contact support"},
        {HelpMenuActionId::AddDeviceGuide, "Sign in to add devices"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        help->showLoginRequired(c.action);
        home::UserLoginMessageBox* box = nullptr;
        ASSERT_TRUE(kit_test::waitUntil([&] {
            box = window->findChild<home::UserLoginMessageBox*>();
            return box && box->isVisible();
        }));
        auto* title = box->findChild<QLabel*>(QStringLiteral("titleLabel"));
        auto* ok = box->findChild<QAbstractButton*>(QStringLiteral("okBtn"));
        ASSERT_TRUE(title && ok);
        EXPECT_EQ(title->text().toStdString(), c.title);
        EXPECT_EQ(ok->text().toStdString(), "Log In");
        window->closeMessageWindow();
        QPointer<home::UserLoginMessageBox> gone(box);
        ASSERT_TRUE(kit_test::waitUntil([&] { return gone.isNull(); }));
    }
}

}  // namespace
}  // namespace client_ui::mainline
