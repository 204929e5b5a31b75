#include "client_ui/shell/variants/mainline/core_bridge/client_core_ui_delegate.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>

#include <future>
#include <thread>
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"

namespace client_ui::core_bridge {
namespace {

std::string textFromRunner(ClientCoreUiDelegate& delegate, int kind) {
    return std::async(std::launch::async, [&] { return delegate.uiText(kind); }).get();
}

TEST(ClientCoreUiDelegateTest, TextsReachRunnerThreadsOnceTheLanguageIsChosen) {
    ClientCoreUiDelegate delegate;
    // The copy is taken once a process: a repeated run (--gtest_repeat)
    // finds the language step already done, and the GUI thread reading the
    // English copy while the rows are Chinese again.
    static bool languageChosen = false;
    if (!languageChosen) {
        EXPECT_EQ(delegate.uiText(6), ::ui_text::coreTextRow(6)->toStdString());
        EXPECT_EQ(textFromRunner(delegate, 5), "") << "before the language step only the GUI thread reads";
    }
    EXPECT_NE(delegate.uiText(6).find("%d"), std::string::npos) << "format texts stay unfilled";
    EXPECT_EQ(delegate.uiText(25), "");
    EXPECT_EQ(delegate.uiText(-1), "");
    const ::ui_text::testing::EnglishUiTexts english;
    ClientCoreUiDelegate::captureUiTexts();
    languageChosen = true;
    EXPECT_EQ(textFromRunner(delegate, 5), "Monitor");
    EXPECT_EQ(textFromRunner(delegate, 6), "Monitor %d (%ls)");
    EXPECT_EQ(textFromRunner(delegate, 24), delegate.uiText(24));
    EXPECT_EQ(textFromRunner(delegate, 25), "");
}

TEST(ClientCoreUiDelegateTest, PostedTaskRunsOnTheGuiThreadAfterTheCall) {
    ClientCoreUiDelegate delegate;
    std::thread::id ranOn;
    bool ran = false;
    delegate.postUiTask(
        [&] {
            ran = true;
            ranOn = std::this_thread::get_id();
        },
        0);
    EXPECT_FALSE(ran) << "never inside the call";
    std::thread([&] { delegate.postUiTask([] { QCoreApplication::quit(); }, 20); }).join();
    QCoreApplication::exec();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace client_ui::core_bridge
