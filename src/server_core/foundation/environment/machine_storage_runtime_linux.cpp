#include "server_core/foundation/environment/machine_storage_runtime_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>

#include "platform/local_service.h"
#include "platform/machine_key/protected_storage_linux.h"
#include "platform/process_self.h"
#include "platform/user_context.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "server_core/foundation/environment/machine_files_linux.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log_line.h"
#include "utils/system/safe_file_access.h"
#include "utils/thread_runtime/thread_runner.h"

namespace server {

namespace {

using shared::service_control::StorageRequest;
using shared::service_control::StorageResponse;

constexpr const char* kTag = "Server.Storage";
constexpr std::size_t kMaxFrame = 131082;
constexpr int kExchangeMs = 2000;
// How often an unknown desktop user is looked up again.
constexpr auto kDesktopLookupPause = std::chrono::seconds(2);

// `greeter` is set when the desktop is a greeter's session, which never
// turns into a user's: the service starts a new server for the next one.
std::optional<uid_t> userOfDesktopContext(bool& greeter) {
    std::error_code error;
    const auto context = foundation::readLinuxDesktopContext(error);
    greeter = context && !context->isUserSession;
    if (!context || !context->isUserSession) return std::nullopt;
    return context->uid;
}

std::optional<gid_t> primaryGroupOf(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return std::nullopt;
    return entry.pw_gid;
}

std::error_code generic(int value) { return std::error_code(value, std::generic_category()); }

enum class Peer { Server, Healthd, Upgrade, Client, Unknown };

bool mayAsk(Peer peer, const StorageRequest& request, const std::function<bool()>& canReadUserInfo) {
    const bool open = request.operation == shared::service_control::kStorageDecrypt;
    switch (peer) {
        case Peer::Server:
            return true;
        case Peer::Healthd:
            return request.scope == shared::service_control::kStorageScopeUserInfo;
        case Peer::Upgrade:
            return open && request.scope == shared::service_control::kStorageScopeNamed;
        case Peer::Client:
            if (!open) return false;
            if (request.scope == shared::service_control::kStorageScopeNamed) return true;
            return request.scope == shared::service_control::kStorageScopeUserInfo && canReadUserInfo();
        default:
            return false;
    }
}

class Runtime {
public:
    explicit Runtime(MachineStorageLocations locations) : locations_(std::move(locations)) {}
    ~Runtime() { stop(); }

    std::error_code start();
    void stop();

private:
    std::error_code prepare();
    std::error_code bindSocket(int fd);
    void serve();
    void serveOne(int connection);
    Peer recognise(const ucred& credentials);
    bool admits(uid_t uid);
    void lookUpDesktopUser();
    void grantDesktopAccess(uid_t uid);

    MachineStorageLocations locations_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> worker_;
    std::unique_ptr<platform::ProtectedStorageLinux> storage_;
    std::atomic<bool> stopRequested_{false};
    int listenFd_ = -1;
    bool bound_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::optional<uid_t> desktopUser_;
    std::chrono::steady_clock::time_point nextDesktopLookup_{};
};

std::mutex gSlotMutex;
std::unique_ptr<Runtime> gRuntime;

std::error_code Runtime::start() {
    worker_ = utils::thread_runtime::createThreadRunner("machine-storage");
    if (!worker_->start()) return generic(EAGAIN);
    auto promise = std::make_shared<std::promise<std::error_code>>();
    std::future<std::error_code> result = promise->get_future();
    const bool posted = worker_->postTask([this, promise] {
        std::error_code error;
        try {
            error = prepare();
        } catch (const std::system_error& failure) {
            error = failure.code();
        } catch (const std::exception&) {
            error = generic(EIO);
        }
        promise->set_value(error);
        if (!error) serve();
    });
    if (!posted) return generic(EAGAIN);
    return result.get();
}

std::error_code Runtime::prepare() {
    storage_ = std::make_unique<platform::ProtectedStorageLinux>(locations_.machineDataDirectory);
    if (!storage_->prepare()) {
        ORVO_LOG_WARN(kTag) << "machine_storage_prepare result=failed";
        return generic(EACCES);
    }
    if (!prepareMachineFiles(locations_.machineDataDirectory) || !prepareReportingFiles(locations_.installDirectory)) {
        return generic(EACCES);
    }
    struct stat info {};
    const std::filesystem::path runDirectory = locations_.socketPath.parent_path();
    if (lstat(runDirectory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0 ||
        (info.st_mode & 022) != 0) {
        return generic(EACCES);
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return generic(errno);
    listenFd_ = fd;
    return bindSocket(fd);
}

std::error_code Runtime::bindSocket(int fd) {
    const std::string path = locations_.socketPath.string();
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || info.st_uid != 0) return generic(EADDRINUSE);
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int connected = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int connectErrno = errno;
        ::close(probe);
        if (connected == 0 || connectErrno != ECONNREFUSED) return generic(EADDRINUSE);
        unlink(path.c_str());
    } else if (errno != ENOENT) {
        return generic(errno);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return generic(ENAMETOOLONG);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return generic(errno ? errno : EIO);
    if (lstat(path.c_str(), &info) == 0) {
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
    bound_ = true;
    // Root only until the desktop user is known; then that user's group.
    if (chmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0) return generic(errno ? errno : EIO);
    lookUpDesktopUser();  // now, so its access is ready before its first client
    return {};
}

// Root, or the desktop's user. The user is looked up at start and, while
// unknown, again at most every kDesktopLookupPause, so other users' peers
// cannot make the service query logind for every connection.
bool Runtime::admits(uid_t uid) {
    if (uid == 0) return true;
    if (!desktopUser_ && std::chrono::steady_clock::now() >= nextDesktopLookup_) lookUpDesktopUser();
    return desktopUser_ && *desktopUser_ == uid;
}

void Runtime::lookUpDesktopUser() {
    nextDesktopLookup_ = std::chrono::steady_clock::now() + kDesktopLookupPause;
    bool greeter = false;
    desktopUser_ = locations_.desktopUser ? locations_.desktopUser() : userOfDesktopContext(greeter);
    if (greeter) nextDesktopLookup_ = std::chrono::steady_clock::time_point::max();
    if (desktopUser_) grantDesktopAccess(*desktopUser_);
}

// The socket and the proxy settings (which the GUI client reads) open to
// the desktop user's group, nobody else.
void Runtime::grantDesktopAccess(uid_t uid) {
    const auto group = primaryGroupOf(uid);
    if (!group) {
        ORVO_LOG_WARN(kTag) << "machine_storage_access result=failed reason=no_group uid=" << uid;
        return;
    }
    struct stat info {};
    const std::string path = locations_.socketPath.string();
    if (lstat(path.c_str(), &info) != 0 || info.st_dev != device_ || info.st_ino != inode_ ||
        lchown(path.c_str(), 0, *group) != 0 || chmod(path.c_str(), 0660) != 0) {
        ORVO_LOG_WARN(kTag) << "machine_storage_access result=failed stage=socket code=" << errno;
    }
    const std::filesystem::path proxy = locations_.machineDataDirectory / "proxy_config.ini";
    const int fd = open(proxy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0 || fchown(fd, 0, *group) != 0 ||
        fchmod(fd, 0640) != 0) {
        ORVO_LOG_WARN(kTag) << "machine_storage_access result=failed stage=proxy_config code=" << errno;
    }
    if (fd >= 0) ::close(fd);
}

Peer Runtime::recognise(const ucred& credentials) {
    if (credentials.pid == getpid()) return Peer::Server;
    if (!admits(credentials.uid)) return Peer::Unknown;
    std::error_code error;
    const auto executable =
        std::filesystem::canonical("/proc/" + std::to_string(credentials.pid) + "/exe", error);
    if (error) return Peer::Unknown;
    const std::filesystem::path& directory = locations_.executableDirectory;
    if (credentials.uid == 0 && executable == directory / "orvo_healthd") return Peer::Healthd;
    if (credentials.uid != 0 && executable == directory / "Upgrade") return Peer::Upgrade;
    if (credentials.uid != 0 && executable == directory / "orvo") return Peer::Client;
    return Peer::Unknown;
}

void Runtime::serveOne(int connection) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return;
    const Peer peer = recognise(credentials);
    if (peer == Peer::Unknown) return;
    std::string bytes;
    std::error_code error;
    int passed = -1;
    if (!platform::receiveLocalStream(connection, bytes, kMaxFrame, kExchangeMs, error, passed)) return;
    if (passed >= 0) {
        ::close(passed);
        return;
    }
    const auto payload = shared::service_control::decodeStorageFrame(bytes);
    if (!payload) return;
    const auto request = shared::service_control::decodeStorageRequest(*payload);
    if (!request || !request->isValid()) return;
    const std::filesystem::path userInfo = locations_.machineDataDirectory / "user_info.ini";
    auto canReadUserInfo = [&] {
        bool readable = false;
        try {
            platform::runAsUser(credentials.uid, [&] {
                const int fd = utils::openLocalFileNoFollow(userInfo);
                readable = fd >= 0;
                if (fd >= 0) ::close(fd);
            });
        } catch (const std::exception&) {
            return false;
        }
        return readable;
    };
    if (!mayAsk(peer, *request, canReadUserInfo)) return;
    const auto encoded = shared::service_control::encodeStorageResponse(handleStorageRequest(*storage_, *request));
    if (!encoded) return;
    platform::sendLocalStream(connection, shared::service_control::encodeStorageFrame(*encoded), kExchangeMs, error);
}

void Runtime::serve() {
    while (!stopRequested_) {
        // While the socket is root's alone no client of the desktop user can
        // connect and trigger the look-up, so it is retried here as well.
        if (!desktopUser_ && std::chrono::steady_clock::now() >= nextDesktopLookup_) lookUpDesktopUser();
        pollfd entry{listenFd_, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        const int connection = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) continue;
        serveOne(connection);
        ::close(connection);
    }
}

void Runtime::stop() {
    stopRequested_ = true;
    if (worker_) {
        worker_->requestStop();
        worker_->join();
        worker_.reset();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    struct stat info {};
    if (bound_ && lstat(locations_.socketPath.c_str(), &info) == 0 && info.st_dev == device_ &&
        info.st_ino == inode_) {
        unlink(locations_.socketPath.c_str());
    }
    bound_ = false;
    storage_.reset();
}

}  // namespace

std::optional<std::string> storageContext(const StorageRequest& request) {
    switch (request.scope) {
        case shared::service_control::kStorageScopeUserInfo:
            return std::string("user_info.ini") + '\0' + request.name;
        case shared::service_control::kStorageScopeRemoteAssist:
            return std::string("remote_assist_code.ini") + '\0' + request.name;
        case shared::service_control::kStorageScopeNamed:
            return request.name;
        default:
            return std::nullopt;
    }
}

StorageResponse handleStorageRequest(platform::ProtectedStorageLinux& storage, const StorageRequest& request) {
    StorageResponse response;
    response.id = request.id;
    if (!request.isValid()) return response;
    const auto context = storageContext(request);
    if (!context) return response;
    std::string value;
    const bool done = request.operation == shared::service_control::kStorageDecrypt
                          ? storage.unprotect(request.data, *context, value)
                          : storage.protect(request.data, *context, value);
    if (done && value.size() <= shared::service_control::kStorageMaxResponseData) {
        response.success = true;
        response.data = std::move(value);
    }
    return response;
}

bool startMachineStorageRuntime(std::error_code& error) { return startMachineStorageRuntime({}, error); }

bool startMachineStorageRuntime(const MachineStorageLocations& locations, std::error_code& error) {
    std::lock_guard<std::mutex> lock(gSlotMutex);
    error.clear();
    if (gRuntime) return true;
    if (geteuid() != 0) {
        error = generic(EACCES);
        return false;
    }
    MachineStorageLocations resolved = locations;
    const auto paths = shared::business_state::getBusinessDataPaths();
    if (resolved.machineDataDirectory.empty()) resolved.machineDataDirectory = paths.machineDataDirectory;
    if (resolved.installDirectory.empty()) resolved.installDirectory = paths.installDirectory;
    if (resolved.executableDirectory.empty()) resolved.executableDirectory = platform::executableDirectory();
    auto runtime = std::make_unique<Runtime>(std::move(resolved));
    error = runtime->start();
    if (error) return false;
    gRuntime = std::move(runtime);
    return true;
}

void stopMachineStorageRuntime() {
    std::unique_ptr<Runtime> runtime;
    {
        std::lock_guard<std::mutex> lock(gSlotMutex);
        runtime = std::move(gRuntime);
    }
    runtime.reset();
}

}  // namespace server
