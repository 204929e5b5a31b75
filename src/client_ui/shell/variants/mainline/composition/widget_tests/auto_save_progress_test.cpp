// A clipboard auto save that the core starts on one of its threads shows
// its progress window on the GUI thread, unless it ended or was dismissed
// before the window could open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <memory>
#include <thread>

#include "client_core/clipboard/model/auto_save_progress.h"
#include "client_core/clipboard/ui/auto_save_progress_window.h"
#include "client_ui/shell/variants/mainline/core_bridge/client_core_ui_delegate.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::core_bridge {
namespace {

using client_core::clipboard::AutoSaveProgress;
using client_ui::clipboard::AutoSaveProgressWindow;

QPointer<AutoSaveProgressWindow> progressWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<AutoSaveProgressWindow*>(widget)) return window;
    }
    return nullptr;
}

// Everything queued to the GUI thread before this call has run.
void drainPostedTasks(ClientCoreUiDelegate& delegate) {
    bool done = false;
    delegate.postUiTask([&] { done = true; }, 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return done; }));
}

// Counts every progress window that is shown, however briefly.
class ShownWindows : public QObject {
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && dynamic_cast<AutoSaveProgressWindow*>(watched)) ++count;
        return false;
    }
};

TEST(AutoSaveProgress, ASaveStartedOnARunnerShowsItsWindowUntilItEnds) {
    ClientCoreUiDelegate delegate;
    auto progress = std::make_shared<AutoSaveProgress>();
    progress->destination = "/tmp/received";
    progress->bytesTotal = 100;
    std::thread([&] { delegate.showAutoSaveProgress(progress); }).join();
    ASSERT_TRUE(kit_test::waitUntil([] { return progressWindow() && progressWindow()->isVisible(); }));
    QPointer<AutoSaveProgressWindow> window = progressWindow();

    {
        std::lock_guard lock(progress->mutex);
        progress->finished = true;
    }
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isNull(); })) << "it closes itself when the save ends";
}

TEST(AutoSaveProgress, NoWindowForASaveThatEndedOrWasDismissedFirst) {
    ClientCoreUiDelegate delegate;
    auto finished = std::make_shared<AutoSaveProgress>();
    finished->finished = true;
    auto dismissed = std::make_shared<AutoSaveProgress>();
    dismissed->requestCancel();
    ShownWindows shown;
    delegate.showAutoSaveProgress(finished);
    delegate.showAutoSaveProgress(dismissed);
    delegate.showAutoSaveProgress(nullptr);
    drainPostedTasks(delegate);
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(shown.count, 0) << "not even shown for a moment";
}

}  // namespace
}  // namespace client_ui::core_bridge
