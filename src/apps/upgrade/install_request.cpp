#include "apps/upgrade/install_request.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <random>
#include <thread>

#include "apps/upgrade/package_digest.h"

namespace upgrade {
namespace {

constexpr std::chrono::milliseconds kAnswerWait{5000};

std::string newTaskId() {
    std::random_device random;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i) id += kHex[random() & 15];
    return id;
}

// Sends the request and reads the service's one-line answer.
std::string askService(const std::filesystem::path& socketPath, const std::string& request) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.native().size() >= sizeof address.sun_path) return {};
    std::strcpy(address.sun_path, socketPath.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
        char buffer[256];
        while (answer.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd wait{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return answer;
}

bool isFinal(const std::string& text) { return text == "success" || text.rfind("failed", 0) == 0; }

}  // namespace

std::string readRootResult(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 && info.st_size <= 128) {
        char buffer[129];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0 && got <= 128) text.assign(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

InstallAskResult requestInstallation(const InstallAsk& ask, std::ostream& out) {
    if (!ask.packagePath.is_absolute() || !isMd5Text(ask.md5) || ask.version.empty() ||
        ask.version.find('\n') != std::string::npos || ask.packagePath.native().find('\n') != std::string::npos) {
        out << "install result=bad_arguments\n";
        return kInstallBadArguments;
    }
    const std::string task = newTaskId();
    const std::string request =
        "UPGRADE\n" + ask.packagePath.string() + "\n" + ask.md5 + "\n" + ask.version + "\n" + task + "\n1\n";
    if (askService(ask.controlSocket, request) != "OK\n") {
        out << "install result=rejected\n";
        return kInstallRejected;
    }
    out << "install task=" << task << "\n" << std::flush;
    const auto file = ask.resultDirectory / (std::to_string(::getuid()) + "-" + task);
    const auto deadline = std::chrono::steady_clock::now() + ask.resultWait;
    std::string text;
    while (!isFinal(text = readRootResult(file)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!isFinal(text)) {
        out << "install result=no_result\n";
        return kInstallNoResult;
    }
    out << "install result=" << text << "\n";
    return text == "success" ? kInstalled : kInstallFailed;
}

}  // namespace upgrade
