/*
 * Decides whether the process behind a connected socket runs the expected program, by comparing
 * its /proc executable link with a path in this program's own directory. verifyIpcPeerProgram()
 * gets the peer's pid first, and a link that can be read settles the answer either way. A client
 * that is denied the link hands the pid to askServiceToVouch(). Rejections are logged with a
 * reason through a rate-limited macro.
 */
#include "shared/protocols/ipc/ipc_peer_identity_linux.h"

#include <algorithm>
#include <cerrno>

#include "platform/local_service.h"
#include "platform/process_self.h"
#include "shared/protocols/ipc/local_socket.h"
#include "utils/log/log.h"

namespace shared::ipc {
namespace {

constexpr const char* kTag = "IPC.Linux";
constexpr std::int64_t kMaxExchangeMs = 1000;
constexpr std::size_t kMaxPeerReplyBytes = 16;

// True only for a completed exchange whose reply is exactly "OK\n". The caller has made sure that
// timeoutMs is at least 1.
bool askServiceToVouch(std::uint32_t pid, std::int64_t timeoutMs, const std::string& controlSocketPath) {
    std::string reply;
    std::error_code error;
    // The minimum is taken in 64 bits before narrowing, so a huge timeout cannot overflow the int:
    // 5000 becomes 1000, 250 stays 250.
    const int exchangeMs = static_cast<int>(std::min(timeoutMs, kMaxExchangeMs));
    const bool exchanged = platform::exchangeLocalService(
        controlSocketPath, "SERVER_IPC_PEER " + std::to_string(pid) + "\n", kMaxPeerReplyBytes, exchangeMs, reply,
        error);
    if (exchanged && reply == "OK\n") return true;
    // A wrong reply is not a system error, so the log shows exchanged=1 with code=0.
    if (exchanged) error = std::error_code(0, std::system_category());
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
        << "ipc_peer_program result=rejected reason=service_verification_failed peer_pid=" << pid
        << " exchanged=" << (exchanged ? 1 : 0) << " code_domain=" << error.category().name()
        << " code=" << error.value();
    return false;
}

}  // namespace

const char* expectedPeerProgramName(bool serverSide) { return serverSide ? "orvo" : "orvo_server"; }

bool verifyIpcPeerProgram(utils::LocalSocket& socket, bool serverSide, std::int64_t timeoutMs,
                          const std::string& controlSocketPath) {
    const int side = serverSide ? 1 : 0;
    std::uint32_t pid = 0;
    const utils::LocalSocketResult peer = socket.peerPid(pid);
    // A pid of 0 is refused even if the call succeeded, as /proc has no entry for it.
    if (!peer.ok() || pid == 0) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_peer_program result=rejected reason=peer_pid_failed server_side=" << side << " peer_pid=" << pid
            << " status=" << peer.status << " code_domain=" << peer.detail.category().name()
            << " code=" << peer.detail.value();
        return false;
    }
    std::error_code error;
    const std::filesystem::path executable =
        std::filesystem::canonical("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error) {
        const std::filesystem::path expected = platform::executableDirectory() / expectedPeerProgramName(serverSide);
        // Compares the full path, so a program of the right name in another directory fails. That
        // mismatch is final; the service is not asked.
        if (executable == expected) return true;
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_peer_program result=rejected reason=executable_mismatch server_side=" << side
            << " peer_pid=" << pid << " executable_name_matches="
            << (executable.filename() == expected.filename() ? 1 : 0)
            << " directory_matches=" << (executable.parent_path() == expected.parent_path() ? 1 : 0);
        return false;
    }
    const bool permissionDenied = error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
    // Other errors, such as a peer that has already exited, are rejected here, as is a denied
    // client with less than 1 ms left.
    if (serverSide || !permissionDenied || timeoutMs < 1) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_peer_program result=rejected reason=executable_read_failed server_side=" << side
            << " peer_pid=" << pid << " timeout_ms=" << timeoutMs << " code_domain=" << error.category().name()
            << " code=" << error.value();
        return false;
    }
    return askServiceToVouch(pid, timeoutMs, controlSocketPath);
}

}  // namespace shared::ipc
