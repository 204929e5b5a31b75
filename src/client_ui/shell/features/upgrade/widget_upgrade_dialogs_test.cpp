#include "client_ui/shell/features/upgrade/widget_upgrade_dialogs.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/upgrade/upgrade_prompt_widget.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

using client_ui::upgrade::UpgradePromptWidget;

template <typename T>
T* findTopLevelChild() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* match = qobject_cast<T*>(window)) return match;
        if (auto* match = window->findChild<T*>()) return match;
    }
    return nullptr;
}

void saveShot(const QString& name) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (folder.isEmpty()) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) window->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name);
    }
}

TEST(WidgetUpgradeDialogs, StartupPromptAnswersOnceAndGoesAway) {
    auto dialogs = client_ui::upgrade::makeWidgetUpgradeDialogs();
    client_core::upgrade::UpgradePromptViewData data;
    data.version = "5.0.1";
    data.displayVersion = "5.0.1";
    data.changeLogs = {"新功能"};
    QList<bool> answers;
    dialogs->showStartupPrompt(data, [&](bool accepted) { answers.append(accepted); });
    QPointer<UpgradePromptWidget> prompt = findTopLevelChild<UpgradePromptWidget>();
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->isVisible());
    QTest::mouseClick(prompt->okButton(), Qt::LeftButton);
    QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return prompt.isNull(); }));
    EXPECT_EQ(answers, QList<bool>({true}));
}

TEST(WidgetUpgradeDialogs, StartupFailureAsksInACommandBox) {
    auto dialogs = client_ui::upgrade::makeWidgetUpgradeDialogs();
    for (const bool retry : {true, false}) {
        QTimer::singleShot(0, [retry] {
            ui_kit::CommandMessageBox* box = nullptr;
            ASSERT_TRUE(kit_test::waitUntil([&] {
                box = findTopLevelChild<ui_kit::CommandMessageBox>();
                return box != nullptr && box->isVisible();
            }));
            EXPECT_EQ(box->cancelButton()->text(), ui_text::kClose2);
            if (retry) saveShot(QStringLiteral("upgrade_retry_box.png"));
            QTest::mouseClick(retry ? static_cast<QWidget*>(box->okButton()) : box->cancelButton(), Qt::LeftButton);
        });
        EXPECT_EQ(dialogs->askRetryAfterStartupFailure(), retry);
        ASSERT_TRUE(kit_test::waitUntil([] { return findTopLevelChild<ui_kit::CommandMessageBox>() == nullptr; }));
    }
}

TEST(WidgetUpgradeDialogs, InstallConfirmationIsThePromptForTheVersion) {
    auto dialogs = client_ui::upgrade::makeWidgetUpgradeDialogs();
    for (const bool accept : {true, false}) {
        QTimer::singleShot(0, [accept] {
            UpgradePromptWidget* prompt = nullptr;
            ASSERT_TRUE(
                kit_test::waitUntil([&] { return (prompt = findTopLevelChild<UpgradePromptWidget>()) != nullptr; }));
            EXPECT_EQ(prompt->presenter()->version(), "5.0.1.9");
            QTest::mouseClick(accept ? static_cast<QWidget*>(prompt->okButton()) : prompt->cancelButton(),
                              Qt::LeftButton);
        });
        EXPECT_EQ(dialogs->confirmInstall(nullptr, "5.0.1.9"), accept);
        EXPECT_EQ(findTopLevelChild<UpgradePromptWidget>(), nullptr);
    }
}

// A frameless prompt can still be closed by the desktop (Alt+F4): that
// answers as its close button does, so neither the start-up nor an install
// waits for a prompt nobody can see.
TEST(WidgetUpgradeDialogs, APromptClosedFromTheDesktopAnswersAsItsCloseButton) {
    auto dialogs = client_ui::upgrade::makeWidgetUpgradeDialogs();
    client_core::upgrade::UpgradePromptViewData data;
    data.version = "5.0.1";
    data.displayVersion = "5.0.1";
    QList<bool> answers;
    dialogs->showStartupPrompt(data, [&](bool accepted) { answers.append(accepted); });
    QPointer<UpgradePromptWidget> startup = findTopLevelChild<UpgradePromptWidget>();
    ASSERT_TRUE(startup);
    startup->close();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !answers.isEmpty() && startup.isNull(); }, 3000));
    EXPECT_EQ(answers, QList<bool>({false}));

    QTimer::singleShot(0, [] {
        QPointer<UpgradePromptWidget> prompt;
        ASSERT_TRUE(kit_test::waitUntil([&] { return (prompt = findTopLevelChild<UpgradePromptWidget>()) != nullptr; }));
        prompt->close();
        // Should the close leave the install waiting, this accepts it, and
        // the expectation below fails instead of the test hanging.
        QTimer::singleShot(3000, [prompt] {
            if (prompt) prompt->presenter()->onUpgradeClicked();
        });
    });
    EXPECT_FALSE(dialogs->confirmInstall(nullptr, "5.0.1.9"));
    EXPECT_EQ(findTopLevelChild<UpgradePromptWidget>(), nullptr);
}

// The wait ends however its window goes: the retry box closed from the
// desktop answers no, and so does an install prompt whose parent window is
// deleted under it.
TEST(WidgetUpgradeDialogs, AWindowThatGoesAwayAnswersNo) {
    auto dialogs = client_ui::upgrade::makeWidgetUpgradeDialogs();
    QTimer::singleShot(0, [] {
        ui_kit::CommandMessageBox* box = nullptr;
        ASSERT_TRUE(kit_test::waitUntil([&] {
            box = findTopLevelChild<ui_kit::CommandMessageBox>();
            return box != nullptr && box->isVisible();
        }));
        box->window()->close();
    });
    EXPECT_FALSE(dialogs->askRetryAfterStartupFailure());
    EXPECT_TRUE(kit_test::waitUntil([] { return findTopLevelChild<ui_kit::CommandMessageBox>() == nullptr; }));

    auto* parent = new QWidget();
    parent->resize(900, 600);
    parent->show();
    QTimer::singleShot(0, [parent] {
        ASSERT_TRUE(kit_test::waitUntil([] { return findTopLevelChild<UpgradePromptWidget>() != nullptr; }));
        delete parent;
    });
    EXPECT_FALSE(dialogs->confirmInstall(parent, "5.0.1.9"));
    EXPECT_EQ(findTopLevelChild<UpgradePromptWidget>(), nullptr);
}

}  // namespace
