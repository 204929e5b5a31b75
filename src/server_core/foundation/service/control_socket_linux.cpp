/*
 * Accepts connections on the service's control socket, decides who each peer is and answers its
 * one request. A peer is screened by uid in acceptConnections; once its request is in the
 * connection's buffer, answerConnection identifies it again by executable, pid and uid, and weighs
 * the request against the current session target and the state of the server child. A peer that is
 * not entitled to an answer sees its connection closed without a reply. Requests to have the
 * children running also prepare the "setup" directory for the asking user, through descriptors
 * rather than repeated path lookups.
 */
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/local_service.h"
#include "server_core/foundation/service/control_request.h"
#include "server_core/foundation/service/system_service_impl.h"
#include "server_core/foundation/service/upgrade_launch.h"
#include "shared/business/business_state/server_ipc_answer.h"
#include "shared/protocols/ipc/local_endpoint_path.h"
#include "utils/log/log_line.h"

namespace server {

namespace {

constexpr const char* kTag = "Service.Core";
constexpr const char* kServerEndpointName = "UMSA-VTR-GDCRFM-7J16V51G-N5K8-016Z-L57Z-4535K91ZZA0V";
// Bounds one call of acceptConnections, refused connections included, so that a burst of connects
// cannot hold the thread there.
constexpr int kMaxAcceptsPerPass = 64;
constexpr int kAnswerLimitMs = 1000;

// MSG_NOSIGNAL turns a peer that has already gone into an error instead of a SIGPIPE, and
// MSG_DONTWAIT keeps a full socket from blocking the thread.
void answerOk(int socket) { send(socket, "OK\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT); }

// Removes every entry below `directory` relative to descriptors, never
// following a symbolic link: a link inside is removed as a link.
int removeContents(int directory) {
    // closedir also closes the descriptor given to fdopendir, so a duplicate is handed over and
    // the caller keeps its own.
    const int listing = dup(directory);
    if (listing < 0) return errno;
    DIR* entries = fdopendir(listing);
    if (entries == nullptr) {
        const int error = errno;
        ::close(listing);
        return error;
    }
    // The duplicate shares its read position with the caller's descriptor, so the listing is set
    // back to the start.
    rewinddir(entries);
    int result = 0;
    while (dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            result = errno;
            break;
        }
        if (S_ISDIR(info.st_mode)) {
            // O_NOFOLLOW makes this fail if the entry was swapped for a link after the fstatat
            // above.
            const int child = openat(directory, name.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                result = errno;
                break;
            }
            // The contents go first because unlinkat with AT_REMOVEDIR removes only an empty
            // directory.
            result = removeContents(child);
            ::close(child);
            if (result == 0 && unlinkat(directory, name.c_str(), AT_REMOVEDIR) != 0) result = errno;
        } else if (unlinkat(directory, name.c_str(), 0) != 0) {
            result = errno;
        }
        if (result != 0) break;
    }
    closedir(entries);
    return result;
}

// Leaves "setup" below the base as a directory of uid and gid with mode 0700, emptied if it had
// another owner. Returns 0 or an errno value.
int prepareSetup(int base, uid_t uid, gid_t gid) {
    struct stat info {};
    if (fstat(base, &info) != 0) return errno;
    // The base must belong to root and be writable by root alone, or another user could replace
    // "setup" between these steps. Mode 0755 passes; 0775 leaves 020 after the mask and gives
    // EPERM.
    if (info.st_uid != 0 || (info.st_mode & 022) != 0) return EPERM;
    if (mkdirat(base, "setup", 0700) != 0 && errno != EEXIST) return errno;
    const int setup = openat(base, "setup", O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (setup < 0) return errno;
    int result = 0;
    if (fstat(setup, &info) != 0) {
        result = errno;
    } else if (info.st_uid != uid) {
        // Root takes the directory before it is emptied, so the former owner can no longer open it
        // by name and add entries. A directory just made by a root process comes through here too
        // when uid is not 0.
        if (fchown(setup, 0, 0) != 0 || fchmod(setup, 0700) != 0) {
            result = errno;
        } else if ((result = removeContents(setup)) == 0) {
            ORVO_LOG_INFO(kTag) << "upgrade_setup_directory result=reset reason=owner_changed";
        }
    }
    // The handover comes last. If emptying failed, the directory stays with root, and the next
    // call for a uid other than 0 finds a different owner and empties it again.
    if (result == 0 && (fchown(setup, uid, gid) != 0 || fchmod(setup, 0700) != 0)) result = errno;
    ::close(setup);
    return result;
}

}  // namespace

// For uid 1000 the path starts with "/run/user/1000/orvo-utils-local-socket-1000/", followed by
// the file name derived from the endpoint name.
std::string serverIpcEndpointPath(uint32_t desktopUid) {
    const std::string uid = std::to_string(desktopUid);
    return "/run/user/" + uid + "/orvo-utils-local-socket-" + uid + "/" + utils::localEndpointFileName(kServerEndpointName);
}

int prepareUpgradeDirectory(const std::filesystem::path& base, uid_t uid, gid_t gid) {
    const int directory = open(base.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0) return errno;
    const int result = prepareSetup(directory, uid, gid);
    ::close(directory);
    return result;
}

// Who may talk to the service at all, decided by the peer's uid alone
// before anything is looked up for it: root, the user of the active session
// and the uid the server runs as. Everyone else is closed at accept, so no
// other local user can make the service query logind, the user's service
// manager or the X server, nor keep its single thread busy.
bool SystemService::Impl::mayConnect(uid_t uid) {
    if (uid == 0) return true;
    const ChildProcess& server = children[kServer];
    // The sign is checked before the cast, since a uid of -1 would otherwise turn into the largest
    // uid_t.
    if (server.pid > 0 && !server.exited && server.uid >= 0 && uid == static_cast<uid_t>(server.uid)) return true;
    std::error_code error;
    const auto target = recentTarget(error);
    return error.value() == 0 && target && target->uid == uid;
}

void SystemService::Impl::acceptConnections() {
    // Room is checked before accepting, so a connection that does not fit is left in the listen
    // queue instead of being taken and dropped.
    for (int accepted = 0; accepted < kMaxAcceptsPerPass && !connections.full(); ++accepted) {
        const int socket = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0) return;
        // The kernel recorded these credentials when the peer connected; they do not follow later
        // changes in that process.
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || !mayConnect(peer.uid)) {
            ::close(socket);
            continue;
        }
        connections.add(socket, peer, ControlConnections::Clock::now());
    }
}

// Takes over the descriptor and closes it on every return. The peer is identified first, then the
// session environment is prepared, and only then is the request parsed and served.
void SystemService::Impl::answerConnection(const ControlConnections::Connection& connection) {
    const int socket = connection.fd;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{socket};

    // The program is read now, after the request and right before any
    // answer, not at accept.
    std::error_code exeError;
    const std::filesystem::path executable =
        std::filesystem::canonical("/proc/" + std::to_string(connection.peer.pid) + "/exe", exeError);
    const bool known = !exeError;
    std::error_code targetError;
    const auto target = recentTarget(targetError);
    const std::filesystem::path directory = serverPath.parent_path();
    const uid_t peerUid = connection.peer.uid;
    const ChildProcess& server = children[kServer];
    // The pid, the uid and the executable must all match the running child; none of them is enough
    // alone.
    const bool serverPeer = known && connection.peer.pid == server.pid && !server.exited &&
                            static_cast<int>(peerUid) == server.uid && executable == serverPath;
    const bool guiClient = executable == directory / "orvo";
    if (!known || (!serverPeer && !guiClient && executable != directory / "Upgrade")) return;

    std::optional<SessionLaunchContext> context;
    if (target && targetError.value() == 0) {
        // While the retry delay runs, EAGAIN stands in for a target error, which shuts out clients
        // but still lets the server child ask. A failed preparation instead leaves targetError at
        // 0: clients pass, but recheckPending keeps the server from counting as ready, and an
        // upgrade is refused for lack of a context.
        if (mayPrepareEnvironment(*target, owner->backoff[kServer])) {
            std::error_code contextError;
            context = prepareSessionLaunchContext(*target, contextError);
            if (context) {
                resetEnvironmentRetry(*target);
            } else {
                recordEnvironmentFailure(*target, contextError, owner->backoff[kServer]);
                recheckPending = true;
            }
        } else {
            targetError = std::error_code(EAGAIN, std::generic_category());
        }
    }

    const bool targetUser = target && peerUid == target->uid;
    const bool upgradePeer = known && peerUid != 0 && targetUser && executable == directory / "Upgrade";
    // Root may use "orvo" without being the session's user, but "Upgrade" must run as that user
    // and not as root.
    const bool clientPeer = known && targetError.value() == 0 &&
                            (upgradePeer || (guiClient && (peerUid == 0 || targetUser)));
    if (!clientPeer && !serverPeer) return;

    const auto request = parseControlRequest(connection.buffer);
    if (upgradePeer && (!request || request->kind != ControlRequest::Kind::Upgrade)) return;
    // The server counts as ready only if it was launched for the session that is the target now,
    // with no recheck or stop pending.
    const bool serverReady = targetError.value() == 0 && target && launchTarget && *launchTarget == *target &&
                             !recheckPending && !owner->stopRequested.load() && owner->childrenWanted.load() &&
                             server.pid > 0 && !server.exited && server.uid != -1;
    if (!request) return;
    std::error_code sendError;
    switch (request->kind) {
        case ControlRequest::Kind::ServerIpcPeer: {
            if (!clientPeer || !serverReady || !targetUser || request->peerPid <= 0 || request->peerPid != server.pid) {
                return;
            }
            std::error_code error;
            // Reads the program again, so that "OK" vouches for what the pid runs at this moment
            // and not just for the recorded number.
            const auto claimed =
                std::filesystem::canonical("/proc/" + std::to_string(request->peerPid) + "/exe", error);
            if (error || claimed != serverPath) return;
            if (!platform::sendLocalStream(socket, "OK\n", kAnswerLimitMs, sendError)) {
                ORVO_LOG_WARN(kTag) << "server_ipc_peer_query result=failed code=" << sendError.value();
            }
            return;
        }
        case ControlRequest::Kind::ServerIpc: {
            if (!serverPeer && !(clientPeer && targetUser && guiClient)) return;
            std::optional<shared::service_control::ServerIpcTarget> answer;
            // When the server is not ready, an empty answer is encoded and sent, so an entitled
            // peer can tell this from a refusal.
            if (serverReady) {
                answer = shared::service_control::ServerIpcTarget{serverIpcEndpointPath(launchTarget->uid),
                                                                  launchTarget->uid,
                                                                  static_cast<uint32_t>(server.uid)};
            }
            if (!platform::sendLocalStream(socket, shared::service_control::encodeServerIpcAnswer(answer),
                                           kAnswerLimitMs, sendError)) {
                ORVO_LOG_WARN(kTag) << "server_ipc_query result=failed code=" << sendError.value();
            }
            return;
        }
        default:
            break;
    }
    if (!clientPeer) return;
    if (request->kind == ControlRequest::Kind::Upgrade) {
        // The order matters: nothing is saved until the checks pass, and the unit is launched only
        // after its environment was saved.
        const bool accepted = geteuid() == 0 && peerUid != 0 && targetUser && target->sessionClass != "greeter" &&
                              request->upgradeWellFormed && context &&
                              saveUpgradeEnvironment(peerUid, context->environment) &&
                              launchUpgradeUnit(directory / "Upgrade", peerUid, request->lines);
        if (!accepted) {
            ORVO_LOG_WARN(kTag) << "upgrade_launch result=rejected";
            return;
        }
        ORVO_LOG_INFO(kTag) << "upgrade_launch result=accepted";
        answerOk(socket);
        return;
    }
    if (upgradePeer) return;
    // "ENSURE", "131" and "133" want the directory; "130" and "132" do not. "ENSURE" leaves
    // childrenWanted as it is.
    const bool wantsSetup = request->kind == ControlRequest::Kind::Ensure ||
                            (request->kind == ControlRequest::Kind::SetChildrenWanted && request->childrenWanted);
    if (request->kind == ControlRequest::Kind::SetChildrenWanted) {
        owner->childrenWanted.exchange(request->childrenWanted);
    }
    if (wantsSetup && peerUid != 0) {
        // A failure here is logged only, and the peer still gets its "OK".
        if (const int error = prepareUpgradeDirectory(directory.parent_path(), peerUid, connection.peer.gid)) {
            ORVO_LOG_WARN(kTag) << "upgrade_setup_directory result=failed code=" << error;
        }
    }
    answerOk(socket);
}

}  // namespace server
