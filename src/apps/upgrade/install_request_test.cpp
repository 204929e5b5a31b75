// "install" against a stand-in for orvo_service's control socket: the one
// UPGRADE request it sends, and the result it reads back from the task's
// result file.
#include "apps/upgrade/install_request.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "apps/upgrade/package_digest.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr char kMd5[] = "0123456789abcdef0123456789ABCDEF";

// The address of `socket`; a path of the full sun_path size is kept without
// its terminating NUL, as the kernel allows.
sockaddr_un unixAddress(const fs::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.c_str(), std::min(socket.native().size(), sizeof address.sun_path));
    return address;
}

// Takes one connection, reads the request's six lines, writes `result` (if
// any) as the task's result file, then sends `answer`.
class ServiceStandIn {
public:
    ServiceStandIn(const fs::path& socket, const fs::path& results, std::string answer, std::string result)
        : results_(results), answer_(std::move(answer)), result_(std::move(result)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = unixAddress(socket);
        listening_ = ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(listener_, 1) == 0;
        if (listening_) thread_ = std::thread([this] { serveOne(); });
    }
    ~ServiceStandIn() {
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    bool listening() const { return listening_; }
    // The request as received; complete once the stand-in is done.
    std::string request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serveOne() {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        char buffer[512];
        while (std::count(request_.begin(), request_.end(), '\n') < 6) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request_.append(buffer, static_cast<size_t>(got));
        }
        // UPGRADE, path, md5, version, task, "1".
        std::vector<std::string> lines;
        std::istringstream in(request_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (!result_.empty() && lines.size() == 6) {
            std::ofstream(results_ / (std::to_string(::getuid()) + "-" + lines[4])) << result_;
        }
        ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        ::close(fd);
    }

    fs::path results_;
    std::string answer_;
    std::string result_;
    int listener_ = -1;
    bool listening_ = false;
    std::string request_;
    std::thread thread_;
};

class InstallRequest : public ::testing::Test {
protected:
    upgrade::InstallAsk ask() const {
        upgrade::InstallAsk ask;
        ask.packagePath = "/home/u/setup/orvo_9.9.9.deb";
        ask.md5 = kMd5;
        ask.version = "9.9.9";
        ask.controlSocket = dir_ / "control.sock";
        ask.resultDirectory = dir_.path();
        ask.resultWait = std::chrono::milliseconds(0);  // one look at the result file
        return ask;
    }

    orvo_test::TempDir dir_{"orvo-install-request-"};
};

TEST_F(InstallRequest, BadArgumentsSendNothing) {
    struct Case {
        const char* name;
        void (*spoil)(upgrade::InstallAsk&);
    };
    const Case cases[] = {
        {"relative package path", [](upgrade::InstallAsk& a) { a.packagePath = "setup/orvo_9.9.9.deb"; }},
        {"newline in the package path", [](upgrade::InstallAsk& a) { a.packagePath = "/home/u/x\n.deb"; }},
        {"md5 one digit short", [](upgrade::InstallAsk& a) { a.md5.pop_back(); }},
        {"md5 not hexadecimal", [](upgrade::InstallAsk& a) { a.md5.back() = 'g'; }},
        {"no version", [](upgrade::InstallAsk& a) { a.version.clear(); }},
        {"newline in the version", [](upgrade::InstallAsk& a) { a.version = "9.9.9\n0"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceStandIn service(dir_ / "control.sock", dir_.path(), "OK\n", "success");
        ASSERT_TRUE(service.listening());
        upgrade::InstallAsk spoilt = ask();
        c.spoil(spoilt);
        std::ostringstream out;
        EXPECT_EQ(upgrade::requestInstallation(spoilt, out), upgrade::kInstallBadArguments);
        EXPECT_EQ(out.str(), "install result=bad_arguments\n");
        // Wake the stand-in so that it ends: nothing came from the program.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir_ / "control.sock").c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        EXPECT_EQ(service.request(), "");
        fs::remove(dir_ / "control.sock");
    }
}

TEST_F(InstallRequest, TheServiceAnswerAndTheResultFileDecideTheOutcome) {
    if (::geteuid() != 0) GTEST_SKIP() << "a result file counts only when root owns it";
    struct Case {
        const char* answer;
        const char* result;  // written as the task's result file; empty: none
        upgrade::InstallAskResult outcome;
        const char* lastLine;
    };
    const Case cases[] = {
        {"OK\n", "success", upgrade::kInstalled, "install result=success\n"},
        {"OK\n", "failed-install", upgrade::kInstallFailed, "install result=failed-install\n"},
        {"OK\n", "failed-prepare", upgrade::kInstallFailed, "install result=failed-prepare\n"},
        {"OK\n", "ready", upgrade::kInstallNoResult, "install result=no_result\n"},
        {"OK\n", "successful", upgrade::kInstallNoResult, "install result=no_result\n"},
        {"OK\n", "", upgrade::kInstallNoResult, "install result=no_result\n"},
        {"NO\n", "success", upgrade::kInstallRejected, "install result=rejected\n"},
        {"OK", "success", upgrade::kInstallRejected, "install result=rejected\n"},
        {"OK\nOK\n", "success", upgrade::kInstallRejected, "install result=rejected\n"},
        {"", "success", upgrade::kInstallRejected, "install result=rejected\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " / " + c.result);
        for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
        ServiceStandIn service(dir_ / "control.sock", dir_.path(), c.answer, c.result);
        ASSERT_TRUE(service.listening());
        std::ostringstream out;
        EXPECT_EQ(upgrade::requestInstallation(ask(), out), c.outcome);
        const std::string request = service.request();
        const std::string head = "UPGRADE\n/home/u/setup/orvo_9.9.9.deb\n" + std::string(kMd5) + "\n9.9.9\n";
        ASSERT_EQ(request.rfind(head, 0), 0u) << request;
        const std::string task = request.substr(head.size(), 32);
        EXPECT_TRUE(upgrade::isTaskId(task)) << request;
        EXPECT_EQ(request.substr(head.size() + 32), "\n1\n");
        const std::string printed = out.str();
        if (c.outcome == upgrade::kInstallRejected) {
            EXPECT_EQ(printed, c.lastLine);
        } else {
            EXPECT_EQ(printed, "install task=" + task + "\n" + c.lastLine);
        }
    }
}

TEST_F(InstallRequest, AResultFileCountsOnlyWhenRootOwnsAPlainFileOfAtMost128Bytes) {
    if (::geteuid() != 0) GTEST_SKIP() << "a result file counts only when root owns it";
    const std::string longest = "failed-" + std::string(121, 'x');
    const fs::path plain = dir_ / "plain";
    std::ofstream(plain) << longest;
    std::ofstream(dir_ / "longer") << longest << 'x';
    std::ofstream(dir_ / "empty");
    const fs::path others = dir_ / "others";
    std::ofstream(others) << "success";
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    fs::create_symlink(plain, dir_ / "link");
    fs::create_directory(dir_ / "folder");
    // A pipe that holds a final answer is still no result file.
    const fs::path pipe = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "success", 7), 7);
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"plain", longest}, {"longer", ""}, {"empty", ""}, {"others", ""},
        {"link", ""},       {"folder", ""}, {"pipe", ""},   {"missing", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(upgrade::readRootResult(dir_ / c.name), c.text) << c.name;
    ::close(writer);
}

TEST_F(InstallRequest, AControlSocketPathMustFitTheAddressWithItsEnd) {
    if (::geteuid() != 0) GTEST_SKIP() << "a result file counts only when root owns it";
    const std::size_t pathRoom = sizeof(sockaddr_un::sun_path);
    struct Case {
        std::size_t length;
        upgrade::InstallAskResult outcome;
    };
    // The longest path that leaves room for the terminating NUL, and one more.
    const Case cases[] = {{pathRoom - 1, upgrade::kInstalled}, {pathRoom, upgrade::kInstallRejected}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string prefix = (dir_ / "").native();
        ASSERT_LT(prefix.size(), c.length);
        const fs::path socket = prefix + std::string(c.length - prefix.size(), 's');
        ServiceStandIn service(socket, dir_.path(), "OK\n", "success");
        ASSERT_TRUE(service.listening());
        upgrade::InstallAsk longer = ask();
        longer.controlSocket = socket;
        std::ostringstream out;
        EXPECT_EQ(upgrade::requestInstallation(longer, out), c.outcome);
        if (c.outcome == upgrade::kInstallRejected) {
            EXPECT_EQ(out.str(), "install result=rejected\n");
            // Wake the stand-in so that it ends: nothing came from the program.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = unixAddress(socket);
            ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
            EXPECT_EQ(service.request(), "");
        } else {
            EXPECT_EQ(service.request().rfind("UPGRADE\n", 0), 0u);
        }
        for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
    }
}

// A service that takes the request and stays silent is a rejection once the
// answer's wait is over; an answer it sends only after that must not count.
TEST_F(InstallRequest, AServiceThatNeverAnswersIsARejection) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixAddress(dir_ / "control.sock");
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::promise<void> gaveUp;
    std::thread service([&listener, given = gaveUp.get_future()] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (given.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            ::send(fd, "OK\n", 3, MSG_NOSIGNAL);
        }
        ::close(fd);
    });
    std::ostringstream out;
    EXPECT_EQ(upgrade::requestInstallation(ask(), out), upgrade::kInstallRejected);
    gaveUp.set_value();
    ::shutdown(listener, SHUT_RDWR);  // ends an accept still waiting
    service.join();
    ::close(listener);
    EXPECT_EQ(out.str(), "install result=rejected\n");
}

TEST_F(InstallRequest, NoServiceIsARejection) {
    std::ostringstream out;
    EXPECT_EQ(upgrade::requestInstallation(ask(), out), upgrade::kInstallRejected);
    EXPECT_EQ(out.str(), "install result=rejected\n");
}

}  // namespace
