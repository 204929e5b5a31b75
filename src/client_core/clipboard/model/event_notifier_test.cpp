#include "client_core/clipboard/model/event_notifier.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "client_core/clipboard/model/file_clipboard_requests.h"

namespace client_core::clipboard {
namespace {

bool readable(const EventNotifier& notifier) {
    pollfd fd{notifier.fd(), POLLIN, 0};
    return ::poll(&fd, 1, 0) == 1;
}

TEST(EventNotifierTest, SignalsCoalesceUntilDrained) {
    EventNotifier notifier;
    EXPECT_FALSE(notifier.isOpen());
    ASSERT_TRUE(notifier.open());
    EXPECT_TRUE(notifier.drain()) << "nothing pending does not block";
    EXPECT_TRUE(notifier.signal());
    EXPECT_TRUE(notifier.signal());
    EXPECT_TRUE(readable(notifier));
    EXPECT_TRUE(notifier.drain());
    EXPECT_FALSE(readable(notifier)) << "one drain takes both wake-ups";
    ASSERT_TRUE(notifier.open()) << "reopening replaces the descriptor";
    EXPECT_TRUE(notifier.isOpen());
    EXPECT_GE(notifier.fd(), 0);
    notifier.close();
    notifier.close();
    EXPECT_FALSE(notifier.isOpen());
    EXPECT_FALSE(notifier.signal()) << "a closed notifier reports the failure";
}

// A program started with its standard input closed gets descriptor 0 for
// its first eventfd: that is a valid descriptor like any other.
TEST(EventNotifierTest, DescriptorZeroIsOpen) {
    const int savedStdin = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ::close(0);
    EventNotifier notifier;
    const bool opened = notifier.open();
    const int fd = notifier.fd();
    const bool open = notifier.isOpen();
    notifier.close();
    if (savedStdin >= 0) {
        ::dup2(savedStdin, 0);
        ::close(savedStdin);
    }
    ASSERT_EQ(fd, 0);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(open);
}

// A request record's event wakes its waiter once signalled; a record whose
// event could not be opened reports that it was not signalled.
TEST(EventNotifierTest, RequestRecordsSignalTheirOwnEvent) {
    FileDataRequestInfo data;
    ASSERT_TRUE(data.isValid());
    EXPECT_FALSE(readable(data.event));
    EXPECT_TRUE(data.signal());
    EXPECT_TRUE(readable(data.event));

    FileDescRequestInfo list;
    EXPECT_TRUE(list.signal());
    EXPECT_TRUE(readable(list.event));
    list.event.close();
    EXPECT_FALSE(list.signal());
}

}  // namespace
}  // namespace client_core::clipboard
