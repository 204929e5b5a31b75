#pragma once

// One remote terminal: a shell in a tmux session of the desktop user, with a
// termlink bridge that orvo_server drives over three socket pairs (input on
// the bridge's descriptor 0, output on 1, control on 3). The tmux session
// outlives the bridge: detaching stops the bridge, re-attaching starts a new
// one on the same tmux session.
//
// Threading: open and reattach run on a pool thread and may block for up to
// their deadline; the other operations may be called from any thread. The
// session lock (recursive) serialises open, input, resizes, attach, detach
// and closing the bridge; the control lock guards the sizes and every write
// on the control channel (taken inside the session lock). The output thread
// takes only the output delivery's lock, never the session lock, because
// closing the bridge joins it while holding the session lock. What the
// session is (its shell, tmux names and desktop) is set by a fresh open and
// read under a lock of its own, so a listing never waits for a reattach.
// Input the bridge has not taken yet waits under the input lock (taken inside
// the session lock) until the output thread, which watches for room on the
// input channel too, writes it out; that thread takes only the input lock.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "server_core/business/terminal/terminal_host_settings.h"
#include "server_core/business/terminal/terminal_mux_commands.h"
#include "server_core/business/terminal/terminal_output_delivery.h"
#include "server_core/business/terminal/terminal_visible_window.h"
#include "server_core/business/terminal/terminal_window_launcher.h"
#include "server_core/business/terminal/visible_attach_ipc_server.h"
#include "shared/terminal/terminal_frame.h"
#include "utils/thread_runtime/task_runner.h"

namespace utils {
class LocalSocket;
}

namespace host::business::terminal {
class TerminalMuxControlServer;
}

namespace host::business::terminal {

// Input the bridge does not read is kept up to the largest input frame a
// controller may send; past it input is dropped, as a full pseudo-terminal
// loses typed input, and never holds the thread that writes it.
inline constexpr std::size_t kMaxUnreadInputBytes = shared::terminal::kMaxFramePayload;

// What renaming a terminal's tmux window needs, copied out of its session so
// that the rename can run on a pool thread without it.
struct MuxRenameTarget {
    MuxTarget mux;
    DesktopUserTarget openedOn;  // the desktop the terminal was opened in
    DesktopUserSource currentDesktop;
    std::string terminfoDirectory;
};

// Renames window 0 of the tmux session as the desktop user, as long as the
// active desktop is still the one the terminal was opened in. False with a
// short reason in `error`. Blocks for up to a few seconds.
bool renameMuxWindow(const MuxRenameTarget& target, const std::string& name, std::string& error);

class TerminalSession {
public:
    using Clock = std::chrono::steady_clock;
    using ExitObserver = std::function<void(int exitStatus)>;

    // `visibleAttach` (may be null) serves the windows of visible opens;
    // `muxControl` (may be null), the local control endpoint, is started by
    // an open that finds it stopped.
    TerminalSession(TerminalOutputDelivery::Sender sender, uint32_t sessionId, ExitObserver exitObserver,
                    TerminalHostSettings settings, DesktopUserSource desktopUser,
                    std::shared_ptr<VisibleAttachIpcServer> visibleAttach = nullptr,
                    std::shared_ptr<TerminalMuxControlServer> muxControl = nullptr);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // A fresh terminal (attachExisting false) or a new bridge on this
    // session's tmux session; `visible` also shows a fresh one in a terminal
    // window on the desktop. False with a short reason in `error`.
    bool open(const std::string& shell, const std::string& displayName, int cols, int rows, bool clipboard,
              Clock::time_point deadline, const utils::thread_runtime::TaskHandle& cancel, std::string& error,
              bool attachExisting, bool visible = false);
    bool reattach(int cols, int rows, bool clipboard, Clock::time_point deadline,
                  const utils::thread_runtime::TaskHandle& cancel, std::string& error);

    // Sends the encoded open response (and the start-up output) on the channel.
    bool attachOutput(uint32_t channel, const std::string& openResponse);
    void detachOutput(uint32_t channel);
    bool isOutputAttached() const;

    void writeInput(const std::string& bytes);
    void sendInterrupt();
    void resizeFromController(int cols, int rows);
    // The visible window's size; the controller's is applied again with its
    // next input or resize.
    void resizeFromVisibleTerminal(int cols, int rows);
    bool hasVisibleTerminal() const;

    // Stops the bridge; with reset the session can be opened again.
    void closeBridge(bool reset);
    // Final: kills the tmux session and stops the bridge.
    void close();
    void markStopping();

    std::optional<int> exitCode() const;
    bool hasExited() const { return exitCode().has_value(); }
    bool isBridgeAlive() const;
    std::string shell() const;
    int64_t lastActivityMs() const { return lastActivityMs_.load(); }
    std::string muxSessionName() const;
    std::filesystem::path muxExecutablePath() const;
    std::filesystem::path muxConfigPath() const;
    // None before the session was opened.
    std::optional<MuxRenameTarget> renameTarget() const;

private:
    struct Size {
        uint32_t cols = 0;
        uint32_t rows = 0;
        bool operator==(const Size&) const = default;
    };

    bool checkOpenDeadline(Clock::time_point deadline, const utils::thread_runtime::TaskHandle& cancel,
                           std::string& error) const;
    bool beginNativeOpen(int cols, int rows, bool clipboard, Clock::time_point deadline,
                         const utils::thread_runtime::TaskHandle& cancel, std::string& error, bool attachExisting);
    bool chooseMuxSessionName(const DesktopUserTarget& target, Clock::time_point deadline,
                              const utils::thread_runtime::TaskHandle& cancel, std::string& error);
    bool launchBridge(const DesktopUserTarget& target, int cols, int rows, std::string& error, bool attachExisting);
    bool finishNativeOpen(bool clipboard, Clock::time_point deadline, const utils::thread_runtime::TaskHandle& cancel,
                          std::string& error, bool attachExisting, bool visible);
    // The visible window (terminal_session_visible.cpp).
    bool openVisibleTerminal(Clock::time_point deadline, const utils::thread_runtime::TaskHandle& cancel,
                             std::string& error);
    bool tryVisibleCandidate(VisibleTerminalWindow& window, const TerminalEmulatorCandidate& candidate,
                             Clock::time_point deadline, const utils::thread_runtime::TaskHandle& cancel,
                             std::string& error, bool& stopTrying);
    bool findVisibleMuxClient(uint32_t termlinkPid, uint64_t termlinkStart, Clock::time_point until,
                              const std::function<bool()>& valid);
    void closeVisibleTerminal();
    void monitorVisibleAttach(utils::LocalSocket& connection, VisibleAttachCandidateType candidate,
                              std::string pending);
    bool desktopStillCurrent() const;
    // Ends the tmux session inside the server recorded at open, or that
    // server itself when the guarded kill cannot prove the session gone.
    void killMuxSession();
    int runMux(const std::vector<std::string>& arguments, Clock::time_point deadline,
               const utils::thread_runtime::TaskHandle& cancel) const;
    bool startOutputThread();
    void outputLoop();
    void onProcessExit(int exitStatus);
    bool bridgeHasExited() const;
    bool writeBridgeControl(const std::string& bytes);
    // Writes what the input channel takes now, then keeps the rest.
    void queueInput(std::string_view bytes);
    bool hasUnreadInput() const;
    void flushUnreadInput(int fd);
    void dropUnreadInput();
    void applySizeLocked(Size size, bool fromController);
    void shutdownBridgeInput(bool force);
    void closeBridgeOutput();
    void touchActivity();

    const uint32_t sessionId_;
    const ExitObserver exitObserver_;
    const TerminalHostSettings settings_;
    const DesktopUserSource desktopUser_;
    TerminalOutputDelivery delivery_;

    mutable std::recursive_mutex sessionMutex_;
    mutable std::mutex controlMutex_;
    // Guards writes of shell_, the tmux names and desktop_, and their reads
    // from threads other than the opening one.
    mutable std::mutex identityMutex_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> closed_{false};
    std::atomic<bool> exitDelivered_{false};
    std::atomic<bool> hasExitCode_{false};
    std::atomic<int> exitCode_{0};
    std::atomic<int64_t> lastActivityMs_{0};

    std::string shell_;
    std::optional<Size> requested_;
    std::optional<Size> applied_;

    // The Linux side of the session: the bridge and its tmux session.
    int inputFd_ = -1;
    int outputFd_ = -1;
    int controlFd_ = -1;
    std::atomic<pid_t> bridgePid_{-1};
    std::string muxSession_;
    std::filesystem::path muxProgram_;
    std::filesystem::path muxConfig_;
    std::optional<DesktopUserTarget> desktop_;
    // The tmux server a fresh open found; a re-attach must find the same.
    std::optional<MuxServerIdentity> muxServer_;
    std::atomic<bool> killStarted_{false};
    std::string pendingDisplayName_;
    std::thread outputThread_;
    // Input written but not taken by the bridge yet; guarded by the input lock.
    mutable std::mutex inputMutex_;
    std::string unreadInput_;
    bool droppingInput_ = false;

    const std::shared_ptr<TerminalMuxControlServer> muxControl_;
    // The visible window; guarded by the visible lock.
    const std::shared_ptr<VisibleAttachIpcServer> visibleAttach_;
    mutable std::mutex visibleMutex_;
    std::unique_ptr<VisibleTerminalWindow> visible_;
    std::unique_ptr<utils::LocalSocket> visibleConnection_;
    std::thread monitorThread_;
};

}  // namespace host::business::terminal
