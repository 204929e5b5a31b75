#include "server_core/foundation/environment/service_stop_event.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/wait_for.h"

namespace server {
namespace {

using orvo_test::waitFor;

bool isOpen(int fd) { return fcntl(fd, F_GETFD) >= 0; }

TEST(ServiceStopEventTest, InheritedValueTable) {
    struct Case {
        const char* value;
        bool accepted;
        int descriptor;
    };
    const Case cases[] = {
        {"3", true, 3},     {"003", true, 3},  {"2", false, 0},   {"0", false, 0},
        {"-3", false, 0},   {"", false, 0},    {"3 ", false, 0},  {"+3", false, 0},
        {"03x", false, 0},  {"-", false, 0},   {"2147483648", false, 0}, {"2147483647", true, 2147483647},
    };
    for (const Case& c : cases) {
        int descriptor = -1;
        EXPECT_EQ(detail::parseInheritedStopDescriptor(c.value, descriptor), c.accepted) << '"' << c.value << '"';
        if (c.accepted) {
            EXPECT_EQ(descriptor, c.descriptor) << c.value;
        }
    }
}

TEST(ServiceStopEventTest, OpenInheritedRemovesTheVariableWhateverItHolds) {
    ::unsetenv("ORVO_SERVICE_STOP_FD");
    EXPECT_EQ(ServiceStopEvent::openInherited(), nullptr);

    ::setenv("ORVO_SERVICE_STOP_FD", "+3", 1);
    try {
        ServiceStopEvent::openInherited();
        ADD_FAILURE() << "accepted +3";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid inherited Service stop descriptor");
    }
    EXPECT_EQ(std::getenv("ORVO_SERVICE_STOP_FD"), nullptr);

    const int fd = eventfd(0, 0);  // blocking, inheritable
    ::setenv("ORVO_SERVICE_STOP_FD", std::to_string(fd).c_str(), 1);
    auto event = ServiceStopEvent::openInherited();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(std::getenv("ORVO_SERVICE_STOP_FD"), nullptr);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    event.reset();
    EXPECT_FALSE(isOpen(fd)) << "the event owns its descriptor";
}

TEST(ServiceStopEventTest, DescriptorsOfOtherKindsAreRefusedAndClosed) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const int file = open("/proc/self/stat", O_RDONLY);
    for (int fd : {pipeEnds[0], sockets[0], file}) {
        try {
            ServiceStopEvent event(fd);
            ADD_FAILURE() << "accepted " << fd;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), 91);
            EXPECT_NE(std::string(error.what()).find("Invalid Service stop event type"), std::string::npos);
        }
        EXPECT_FALSE(isOpen(fd));
    }
    close(pipeEnds[1]);
    close(sockets[1]);

    try {
        ServiceStopEvent event(pipeEnds[0]);  // closed above
        ADD_FAILURE();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::error_code(EBADF, std::generic_category()));
        EXPECT_NE(std::string(error.what()).find("Invalid Service stop descriptor"), std::string::npos);
    }
}

// Out of descriptors, create hands back no event and the system's reason;
// the child process keeps the lowered limit away from this one.
TEST(ServiceStopEventTest, CreateReportsWhyNoEventfdCouldBeMade) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_NOFILE, &none) != 0) _exit(100);
        std::error_code error;
        const bool made = ServiceStopEvent::create(error) != nullptr;
        _exit(made ? 101 : (error.value() == EMFILE && error.category() == std::generic_category() ? 0 : 102));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "101: an event was made, 102: another error";
}

TEST(ServiceStopEventTest, SignalIsConsumedOnce) {
    std::error_code error;
    auto service = ServiceStopEvent::create(error);
    ASSERT_NE(service, nullptr) << error.message();
    auto child = std::make_unique<ServiceStopEvent>(dup(service->descriptor()));

    EXPECT_FALSE(child->tryConsume(error));
    EXPECT_FALSE(error);
    ASSERT_TRUE(service->signal(error));
    ASSERT_TRUE(service->signal(error));
    EXPECT_TRUE(child->tryConsume(error));
    EXPECT_FALSE(child->tryConsume(error));
    EXPECT_FALSE(error);
}

TEST(ServiceStopEventTest, ListenerCallsBackOnceAndNeverAfterStop) {
    std::error_code error;
    auto event = ServiceStopEvent::create(error);
    ASSERT_NE(event, nullptr);
    std::atomic<int> calls{0};
    ASSERT_TRUE(event->startStopListener([&] { ++calls; }));
    ASSERT_TRUE(event->startStopListener([&] { calls += 100; })) << "second start keeps the first listener";
    ASSERT_TRUE(event->signal(error));
    ASSERT_TRUE(event->signal(error));
    ASSERT_TRUE(waitFor([&] { return calls.load() != 0; }));
    event->stopListener();
    EXPECT_EQ(calls.load(), 1);
    // The listener may have woken for the first signal alone: the second is
    // then still pending, and would wake the next listener at once.
    while (event->tryConsume(error)) {
    }

    std::atomic<int> later{0};
    ASSERT_TRUE(event->startStopListener([&] { ++later; }));
    event->stopListener();
    ASSERT_TRUE(event->signal(error));
    EXPECT_TRUE(event->tryConsume(error)) << "a stopped listener leaves the signal where it was";
    EXPECT_EQ(later.load(), 0);
}

}  // namespace
}  // namespace server
