#include "client_ui/shell/features/upgrade/widget_upgrade_dialogs.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/upgrade/upgrade_prompt_widget.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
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

// The question box on screen, once it is shown. Without one, whatever else
// asks is closed, so that the waiting call returns and the test fails
// instead of hanging.
QMessageBox* shownQuestion() {
    QMessageBox* box = nullptr;
    if (kit_test::waitUntil([&] {
            box = findTopLevelChild<QMessageBox>();
            return box != nullptr && box->isVisible();
        })) {
        return box;
    }
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->isVisible() && (widget->isWindow() || qobject_cast<UpgradePromptWidget*>(widget))) widget->close();
    }
    return nullptr;
}

QStringList buttonTexts(const QMessageBox* box) {
    QStringList texts;
    for (const QAbstractButton* button : box->buttons()) texts << button->text();
    return texts;
}

// A failed installation at start-up asks under the title "update" whether
// to restart the software or close the application.
TEST(WidgetUpgradeDialogs, StartupFailureAsksWhetherToRestart) {
    auto dialogs = client_ui::upgrade::makeWidgetUpgradeDialogs();
    for (const bool retry : {true, false}) {
        QTimer::singleShot(0, [retry] {
            QMessageBox* box = shownQuestion();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), ui_text::kUpgrade);
            EXPECT_EQ(box->text(), ui_text::kInstallationFailedPleaseTryAgain);
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            EXPECT_EQ(box->parentWidget(), nullptr);
            EXPECT_TRUE(buttonTexts(box).contains(ui_text::kUpdateNow2));
            EXPECT_TRUE(buttonTexts(box).contains(ui_text::kClose2));
            if (retry) saveShot(QStringLiteral("upgrade_retry_box.png"));
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == (retry ? ui_text::kUpdateNow2 : ui_text::kClose2)) button->click();
            }
        });
        EXPECT_EQ(dialogs->askRetryAfterStartupFailure(), retry);
        ASSERT_TRUE(kit_test::waitUntil([] { return findTopLevelChild<QMessageBox>() == nullptr; }));
    }
}

// Installing a ready version asks a yes-or-no question over the home window
// that names the version.
TEST(WidgetUpgradeDialogs, InstallConfirmationAsksForTheVersion) {
    auto dialogs = client_ui::upgrade::makeWidgetUpgradeDialogs();
    QWidget home;
    home.resize(900, 600);
    home.show();
    for (const bool accept : {true, false}) {
        QTimer::singleShot(0, [accept, &home] {
            QMessageBox* box = shownQuestion();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->parentWidget(), &home);
            EXPECT_EQ(box->windowTitle(), ui_text::kUpgrade);
            EXPECT_EQ(box->text(), ui_text::kDownloadAndRestartToUpdate + QStringLiteral(" 5.0.1.9"));
            EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            box->button(accept ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        EXPECT_EQ(dialogs->confirmInstall(&home, "5.0.1.9"), accept);
        EXPECT_TRUE(kit_test::waitUntil([] { return findTopLevelChild<QMessageBox>() == nullptr; }));
    }
}

// The version comes from the update server: it is shown as written, never
// read as markup.
TEST(WidgetUpgradeDialogs, TheVersionInTheQuestionIsPlainText) {
    auto dialogs = client_ui::upgrade::makeWidgetUpgradeDialogs();
    QTimer::singleShot(0, [] {
        QMessageBox* box = shownQuestion();
        ASSERT_NE(box, nullptr);
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->text().endsWith(QStringLiteral(" <img src=\"/x\">5"))) << label->text().toStdString();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(dialogs->confirmInstall(nullptr, "<img src=\"/x\">5"));
}

// The start-up prompt is frameless, but the desktop can still close it
// (Alt+F4): that answers as its close button does, and so does closing the
// install question, so neither the start-up nor an install waits for a
// window nobody can see.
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
        QPointer<QMessageBox> box = shownQuestion();
        ASSERT_TRUE(box);
        box->close();
        // Should the close leave the install waiting, this accepts it, and
        // the expectation below fails instead of the test hanging.
        QTimer::singleShot(3000, [box] {
            if (box) box->button(QMessageBox::Yes)->click();
        });
    });
    EXPECT_FALSE(dialogs->confirmInstall(nullptr, "5.0.1.9"));
    EXPECT_TRUE(kit_test::waitUntil([] { return findTopLevelChild<QMessageBox>() == nullptr; }));
}

// The wait ends however its window goes: the retry box closed from the
// desktop answers no, and so does an install prompt whose parent window is
// deleted under it.
TEST(WidgetUpgradeDialogs, AWindowThatGoesAwayAnswersNo) {
    auto dialogs = client_ui::upgrade::makeWidgetUpgradeDialogs();
    QTimer::singleShot(0, [] {
        QMessageBox* box = shownQuestion();
        ASSERT_NE(box, nullptr);
        box->close();
    });
    EXPECT_FALSE(dialogs->askRetryAfterStartupFailure());
    EXPECT_TRUE(kit_test::waitUntil([] { return findTopLevelChild<QMessageBox>() == nullptr; }));

    auto* parent = new QWidget();
    parent->resize(900, 600);
    parent->show();
    QTimer::singleShot(0, [parent] {
        ASSERT_NE(shownQuestion(), nullptr);
        delete parent;
    });
    EXPECT_FALSE(dialogs->confirmInstall(parent, "5.0.1.9"));
    EXPECT_EQ(findTopLevelChild<QMessageBox>(), nullptr);

    // A lock hides the home window: the question goes with it, answered no,
    // and leaves the lock screen free for the PIN.
    QWidget home;
    home.resize(900, 600);
    home.show();
    QTimer::singleShot(0, [&home] {
        QPointer<QMessageBox> box = shownQuestion();
        ASSERT_TRUE(box);
        home.hide();
        QTimer::singleShot(3000, [box] {
            if (box) box->button(QMessageBox::Yes)->click();
        });
    });
    EXPECT_FALSE(dialogs->confirmInstall(&home, "5.0.1.9"));
    EXPECT_EQ(findTopLevelChild<QMessageBox>(), nullptr);
}

}  // namespace
