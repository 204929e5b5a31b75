#include "platform/desktop_access/desktop_access_context.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <stdexcept>

#include "platform/desktop_access/test_main_runner.h"
#include "tests/support/scoped_environment.h"

namespace platform::detail {
namespace {

struct ChangeRecorder {
    std::vector<LinuxDesktopChange> changes;
    void onChange(LinuxDesktopChange& change) { changes.push_back(change); }
};

class DesktopAccessContextTest : public ::testing::Test {
protected:
    DesktopAccessContextTest() {
        signal_.connect(utils::makeSignalSlot<LinuxDesktopChange>(&recorder_, &ChangeRecorder::onChange));
    }

    void notifyOnWorker(const std::string& target) {
        context_.invokeAndWait([&] { context_.notify({target, std::make_error_code(std::errc::no_such_device)}); });
    }

    testing::TestMainRunner main_;
    utils::Signal<LinuxDesktopChange> signal_;
    ChangeRecorder recorder_;
    DesktopAccessContext context_{main_, signal_};
};

TEST_F(DesktopAccessContextTest, RunsWorkOnTheWorkerReturningResultsAndExceptions) {
    EXPECT_FALSE(context_.isWorkerThread());
    EXPECT_TRUE(context_.invokeAndWait([&] { return context_.isWorkerThread(); }));
    // A call made from work already on the worker runs inline, not behind itself.
    EXPECT_EQ(context_.invokeAndWait([&] { return context_.invokeAndWait([] { return 7; }) + 1; }), 8);
    EXPECT_THROW(context_.invokeAndWait([]() -> bool { throw std::runtime_error("boom"); }), std::runtime_error);
}

TEST_F(DesktopAccessContextTest, DeliversChangesOnTheMainRunnerOnlyWhileEnabled) {
    notifyOnWorker("A");
    EXPECT_TRUE(recorder_.changes.empty()) << "never emitted on the worker";
    main_.runAll();
    ASSERT_EQ(recorder_.changes.size(), 1u);
    EXPECT_EQ(recorder_.changes[0].target, "A");
    EXPECT_EQ(recorder_.changes[0].error.value(), ENODEV);

    notifyOnWorker("queued before the switch");
    context_.setNotificationsEnabled(false);
    notifyOnWorker("while disabled");
    main_.runAll();
    EXPECT_EQ(recorder_.changes.size(), 1u);

    context_.setNotificationsEnabled(true);
    notifyOnWorker("B");
    main_.runAll();
    ASSERT_EQ(recorder_.changes.size(), 2u);
    EXPECT_EQ(recorder_.changes[1].target, "B");
}

TEST_F(DesktopAccessContextTest, StopDropsQueuedChangesAndIsIdempotent) {
    notifyOnWorker("A");
    context_.stop();
    context_.stop();
    main_.runAll();
    EXPECT_TRUE(recorder_.changes.empty());
}

TEST_F(DesktopAccessContextTest, RefusedNotificationIsDropped) {
    main_.refuse(true);
    notifyOnWorker("A");
    main_.refuse(false);
    main_.runAll();
    EXPECT_TRUE(recorder_.changes.empty());
}

TEST(DesktopAccessFactory, ChoosesBackendBySessionType) {
    // Both are set or removed per case below; the program's values come back after.
    const char* sessionTypeBefore = std::getenv("XDG_SESSION_TYPE");
    const char* backendBefore = std::getenv("ZRB_LINUX_X11_CAPTURE_BACKEND");
    const orvo_test::ScopedEnvironment sessionType(
        "XDG_SESSION_TYPE", sessionTypeBefore ? std::optional<std::string>(sessionTypeBefore) : std::nullopt);
    const orvo_test::ScopedEnvironment backend(
        "ZRB_LINUX_X11_CAPTURE_BACKEND", backendBefore ? std::optional<std::string>(backendBefore) : std::nullopt);
    testing::TestMainRunner main;
    const SessionProcessCheck check = [](int, unsigned int) { return std::error_code(); };
    struct Case {
        const char* sessionType;
        const char* backend;
        bool expected;
    };
    const Case cases[] = {
        {"x11", nullptr, true},  {"x11", "", true},         {"x11", "xshm", true},
        {"x11", "mutter", true}, {"x11", "XSHM", false},    {"x11", "vnc", false},
        {"X11", nullptr, false}, {"tty", nullptr, false},   {nullptr, nullptr, false},
        {"wayland", nullptr, true},
    };
    orvo_test::ScopedEnvironments environment;
    const auto valueOrUnset = [](const char* value) {
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    for (const Case& c : cases) {
        environment.set("XDG_SESSION_TYPE", valueOrUnset(c.sessionType));
        environment.set("ZRB_LINUX_X11_CAPTURE_BACKEND", valueOrUnset(c.backend));
        EXPECT_EQ(createLinuxDesktopAccess(getuid(), check, main) != nullptr, c.expected)
            << (c.sessionType ? c.sessionType : "(unset)") << " " << (c.backend ? c.backend : "(unset)");
    }
    environment.set("XDG_SESSION_TYPE", "x11");
    EXPECT_EQ(createLinuxDesktopAccess(1000, {}, main), nullptr);
}

}  // namespace
}  // namespace platform::detail
