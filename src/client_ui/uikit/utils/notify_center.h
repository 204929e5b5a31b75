#pragma once

// The client-wide broadcast between windows: a window that wants to hear
// about client-wide events registers as a consumer, and any window can send
// an event (an id, a value and the sender) to all of them. Event ids belong
// to their senders and consumers; the centre passes them on unchanged.
// One centre serves the process: the application creates it and publishes
// it through setInstance; instance() is null before that and after the
// centre is gone.
//
// Threading: GUI thread only.

class QObject;

namespace ui_kit {

class IRegisterConsumer {
public:
    virtual ~IRegisterConsumer() = default;
    virtual void onRegisterEvent(int event, int value, QObject* sender) = 0;
};

class INotifyCenter {
public:
    // Clears the process-wide centre when it is this one.
    virtual ~INotifyCenter();

    virtual void notify(int event, int value, QObject* sender) = 0;
    // Returns the position of the new entry.
    virtual int addConsumer(IRegisterConsumer* consumer) = 0;
    virtual void removeConsumer(IRegisterConsumer* consumer) = 0;
    // Told the position that addConsumer returned.
    virtual void consumerAdded(int position) = 0;

    static INotifyCenter* instance();
    static void setInstance(INotifyCenter* center);
};

// Registration for the lifetime of a consumer: joins the centre published
// at construction, when there is one, and leaves it again unless that
// centre has gone first. Declare it as the consumer's last member, so that
// the consumer leaves before anything else of it is destroyed.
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
