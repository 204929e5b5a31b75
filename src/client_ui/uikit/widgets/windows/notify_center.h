#pragma once

class QObject;

namespace ui_kit {

// A window that hears the application's client-wide events. The ids belong
// to their senders: 3 asks for a refresh (sent each time the GUI event loop
// is about to wait), 9 asks the window to close (the signed-in account
// changed). Called on the GUI thread.
class IRegisterConsumer {
public:
    virtual ~IRegisterConsumer() = default;
    virtual void onRegisterEvent(int event, int value, QObject* sender) = 0;
};

// The application's broadcaster of those events. One instance at a time is
// current; it is reachable through `current()` and absent before start-up
// and after shut-down, so callers test for it. GUI thread only.
class INotifyCenter {
public:
    static INotifyCenter* current();
    static void setCurrent(INotifyCenter* center);

    virtual ~INotifyCenter();

    // Calls every consumer's `onRegisterEvent`, in registration order.
    virtual void notify(int event, int value, QObject* sender) = 0;
    // Returns the position of the new entry.
    virtual int addConsumer(IRegisterConsumer* consumer) = 0;
    virtual void removeConsumer(IRegisterConsumer* consumer) = 0;
    // Receives the position `addConsumer` returned.
    virtual void onConsumerAdded(int position) = 0;
};

// Registration for the lifetime of a consumer: adds it to the current
// centre when there is one and removes it again from that same centre,
// unless the centre went away first.
class ConsumerRegistration {
public:
    explicit ConsumerRegistration(IRegisterConsumer* consumer);
    ~ConsumerRegistration();
    ConsumerRegistration(const ConsumerRegistration&) = delete;
    ConsumerRegistration& operator=(const ConsumerRegistration&) = delete;

private:
    IRegisterConsumer* consumer_;
    INotifyCenter* center_;
};

}  // namespace ui_kit
