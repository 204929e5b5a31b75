#include "client_ui/shell/variants/mainline/composition/global_input_manager.h"

#include <gtest/gtest.h>

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace client_ui::mainline {
namespace {

struct Heard {
    int event;
    int value;
    QObject* sender;
    bool operator==(const Heard& other) const {
        return event == other.event && value == other.value && sender == other.sender;
    }
};

class Consumer : public ui_kit::IRegisterConsumer {
public:
    void onRegisterEvent(int event, int value, QObject* sender) override {
        heard.push_back({event, value, sender});
        if (reaction) reaction();
    }
    std::vector<Heard> heard;
    std::function<void()> reaction;
};

TEST(GlobalInputManager, BroadcastsInOrderAndSurvivesChangesMadeWhileItRuns) {
    GlobalInputManager manager;
    manager.notify(9, 0, nullptr);  // nobody listens: nothing happens

    Consumer first;
    Consumer second;
    Consumer late;
    std::vector<Consumer*> order;
    EXPECT_EQ(manager.addConsumer(&first), 0);
    EXPECT_EQ(manager.addConsumer(&second), 1);
    // The first leaves and lets another in while the event is being sent.
    first.reaction = [&] {
        order.push_back(&first);
        manager.removeConsumer(&first);
        manager.addConsumer(&late);
    };
    second.reaction = [&] { order.push_back(&second); };
    QObject sender;
    manager.notify(10, 0, &sender);
    EXPECT_EQ(order, (std::vector<Consumer*>{&first, &second}));
    EXPECT_EQ(second.heard, (std::vector<Heard>{{10, 0, &sender}}));
    EXPECT_TRUE(late.heard.empty());

    manager.notify(10, 1, &sender);
    EXPECT_EQ(first.heard.size(), 1u);
    EXPECT_EQ(late.heard, (std::vector<Heard>{{10, 1, &sender}}));
}

TEST(GlobalInputManager, TwiceAddedIsCalledTwiceAndRemovedOnceAtATime) {
    GlobalInputManager manager;
    Consumer twice;
    manager.addConsumer(&twice);
    manager.addConsumer(&twice);
    manager.notify(5, 0, nullptr);
    EXPECT_EQ(twice.heard.size(), 2u);
    manager.removeConsumer(&twice);
    manager.notify(5, 0, nullptr);
    EXPECT_EQ(twice.heard.size(), 3u);
    manager.removeConsumer(&twice);
    manager.removeConsumer(&twice);  // none left: nothing happens
    manager.notify(5, 0, nullptr);
    EXPECT_EQ(twice.heard.size(), 3u);
}

TEST(GlobalInputManager, ThePublishedCentreIsClearedWhenItGoes) {
    {
        auto manager = std::make_unique<GlobalInputManager>();
        ui_kit::INotifyCenter::setInstance(manager.get());
        EXPECT_EQ(ui_kit::INotifyCenter::instance(), manager.get());
    }
    EXPECT_EQ(ui_kit::INotifyCenter::instance(), nullptr);
}


TEST(GlobalInputManager, AConsumerRemovedAndDeletedBeforeItsTurnIsNotCalled) {
    GlobalInputManager manager;
    Consumer first;
    auto closed = std::make_unique<Consumer>();
    // The first one's event closes the second window, as the close event does.
    first.reaction = [&] {
        manager.removeConsumer(closed.get());
        closed.reset();
    };
    manager.addConsumer(&first);
    manager.addConsumer(closed.get());
    manager.notify(GlobalInputManager::kCloseEvent, 0, nullptr);
    EXPECT_EQ(first.heard.size(), 1u);
}

TEST(GlobalInputManager, RegistrationsLeaveTheirCentreAndOutliveIt) {
    Consumer early;
    ui_kit::ConsumerRegistration beforeStartUp(&early);  // no centre yet: nothing to join
    {
        GlobalInputManager manager;
        ui_kit::INotifyCenter::setInstance(&manager);
        {
            Consumer window;
            ui_kit::ConsumerRegistration registration(&window);
            manager.notify(GlobalInputManager::kRefreshEvent, 0, nullptr);
            EXPECT_EQ(window.heard.size(), 1u);
        }
        manager.notify(GlobalInputManager::kRefreshEvent, 0, nullptr);  // the window left the list
    }
    Consumer late;
    ui_kit::ConsumerRegistration afterShutDown(&late);  // must not touch the destroyed centre
    EXPECT_TRUE(early.heard.empty());
}

}  // namespace
}  // namespace client_ui::mainline
