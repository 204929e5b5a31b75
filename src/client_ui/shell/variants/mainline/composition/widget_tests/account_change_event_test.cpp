// The feedback window belongs to the account that opened it: the shell's
// account-changed broadcast closes and deletes it.

#include <gtest/gtest.h>

#include <QPointer>

#include "client_ui/shell/features/feedback/feedback_widget.h"
#include "client_ui/shell/variants/mainline/composition/global_input_manager.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::mainline {
namespace {

TEST(AccountChangeEvent, ClosesTheFeedbackWindow) {
    GlobalInputManager manager;
    ui_kit::INotifyCenter::setInstance(&manager);
    QPointer<feedback::FeedbackWidget> window = new feedback::FeedbackWidget;
    window->show();
    manager.notify(GlobalInputManager::kRefreshEvent, 0, nullptr);
    EXPECT_TRUE(window && window->isVisible()) << "other events leave it open";
    manager.notify(GlobalInputManager::kCloseEvent, 0, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.isNull(); }));
    manager.notify(GlobalInputManager::kCloseEvent, 0, nullptr);  // it left the list when it went
}

}  // namespace
}  // namespace client_ui::mainline
