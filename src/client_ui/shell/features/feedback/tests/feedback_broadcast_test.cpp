// The feedback window hears the client-wide broadcast while it lives:
// event 9 closes it, other events leave it open, and it leaves the centre
// when it goes.
#include <gtest/gtest.h>

#include <QList>
#include <QPointer>

#include "client_ui/shell/features/feedback/feedback_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/utils/notify_center.h"

namespace {

using client_ui::feedback::FeedbackWidget;

// Keeps the registered consumers as bare pointers and owns none of them, so a test can see the
// window join and leave. A consumer that is deleted without removing itself would leave a dangling
// entry for the next notify.
class RecordingCentre : public ui_kit::INotifyCenter {
public:
    void notify(int event, int value, QObject* sender) override {
        // The loop walks a copy of the list, because a consumer may call removeConsumer from
        // inside its own handler.
        for (ui_kit::IRegisterConsumer* consumer : QList<ui_kit::IRegisterConsumer*>(consumers))
            consumer->onRegisterEvent(event, value, sender);
    }
    int addConsumer(ui_kit::IRegisterConsumer* consumer) override {
        consumers.append(consumer);
        return consumers.size() - 1;
    }
    void removeConsumer(ui_kit::IRegisterConsumer* consumer) override { consumers.removeOne(consumer); }
    void consumerAdded(int) override {}

    QList<ui_kit::IRegisterConsumer*> consumers;
};

TEST(FeedbackBroadcast, EventNineClosesTheWindowWhichThenLeavesTheCentre) {
    if (kit_test::display() == nullptr) GTEST_SKIP() << "no X server";
    RecordingCentre centre;
    // Must come before the window is built: the next check expects one consumer as soon as the
    // constructor returns.
    ui_kit::INotifyCenter::setInstance(&centre);
    QPointer<FeedbackWidget> window = new FeedbackWidget();
    ASSERT_EQ(centre.consumers.size(), 1);
    window->show();

    centre.notify(8, 0, nullptr);
    EXPECT_TRUE(window->isVisible());
    centre.notify(9, 0, nullptr);
    // The deletion may need the event loop, so the test waits for the pointer to clear instead of
    // checking at once.
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isNull(); }));
    EXPECT_TRUE(centre.consumers.isEmpty());
    // The centre lives on this stack frame, so it is taken out of the global slot before it goes.
    ui_kit::INotifyCenter::setInstance(nullptr);
}

}  // namespace
