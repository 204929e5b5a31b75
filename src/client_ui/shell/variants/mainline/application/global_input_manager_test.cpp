#include "client_ui/shell/variants/mainline/application/global_input_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace client_ui::mainline {
namespace {

struct Recorder : ui_kit::IRegisterConsumer {
    Recorder(std::string name, std::vector<std::string>* log) : name(std::move(name)), log(log) {}
    void onRegisterEvent(int event, int value, QObject*) override {
        log->push_back(name + ":" + std::to_string(event) + "/" + std::to_string(value));
        if (onEvent) onEvent();
    }
    std::string name;
    std::vector<std::string>* log;
    std::function<void()> onEvent;
};

TEST(GlobalInputManager, BroadcastsInRegistrationOrderAndForgetsRemovedConsumers) {
    GlobalInputManager manager;
    std::vector<std::string> log;
    Recorder a("a", &log), b("b", &log);
    EXPECT_EQ(manager.addConsumer(&a), 0);
    EXPECT_EQ(manager.addConsumer(&b), 1);
    EXPECT_EQ(manager.addConsumer(&a), 2);
    manager.notify(3, 7, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a:3/7", "b:3/7", "a:3/7"})) << "added twice, called twice";

    log.clear();
    manager.removeConsumer(&a);
    manager.removeConsumer(&a);
    manager.removeConsumer(&a);
    manager.notify(9, 0, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"b:9/0"}));
}

TEST(GlobalInputManager, AConsumerDeletedDuringABroadcastIsNotCalled) {
    GlobalInputManager manager;
    std::vector<std::string> log;
    auto second = std::make_unique<Recorder>("second", &log);
    Recorder first("first", &log);
    Recorder third("third", &log);
    // The first one's event closes the second window, as the close event does.
    first.onEvent = [&] {
        manager.removeConsumer(second.get());
        second.reset();
        manager.addConsumer(&third);
    };
    manager.addConsumer(&first);
    manager.addConsumer(second.get());
    manager.notify(9, 0, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"first:9/0"})) << "one added during the broadcast waits for the next";
}

TEST(GlobalInputManager, RegistrationsFollowTheCurrentCentre) {
    std::vector<std::string> log;
    Recorder early("early", &log);
    ui_kit::ConsumerRegistration beforeStartUp(&early);  // no centre yet: nothing to join
    {
        GlobalInputManager manager;
        ui_kit::INotifyCenter::setCurrent(&manager);
        {
            Recorder window("window", &log);
            ui_kit::ConsumerRegistration registration(&window);
            manager.notify(3, 0, nullptr);
        }
        manager.notify(3, 0, nullptr);
        EXPECT_EQ(log, (std::vector<std::string>{"window:3/0"})) << "a destroyed window leaves the list";
    }
    EXPECT_EQ(ui_kit::INotifyCenter::current(), nullptr) << "the centre clears itself on destruction";
    Recorder late("late", &log);
    ui_kit::ConsumerRegistration afterShutDown(&late);  // must not touch the destroyed centre
}

}  // namespace
}  // namespace client_ui::mainline
