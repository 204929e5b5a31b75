/*
 * Connects the IPC proxy's events, the ServerClipboard that does the sharing, and the policy that
 * hears of local changes. Start, stop and the file block are handed to the control thread and
 * waited for, while relayed requests and responses are queued there without waiting. Local text
 * goes the other way, as a posted main-thread task that calls the policy. A destruction flag and
 * weak pointers keep late work from reaching a manager that is going away.
 */
#include "client_core/clipboard/ui/clipboard_manager.h"

#include <QPointer>

#include <chrono>
#include <functional>

#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/main/task_runtime.h"
#include "utils/log/log.h"
#include "utils/string/encoding.h"

namespace client_ui::clipboard {
namespace {

constexpr const char* kTag = "Client.Clip";
constexpr std::chrono::milliseconds kControlFence{5000};
using client_core::ClientCore;
using shared::business_api::ClipboardMessage;

// Starting, stopping and blocking files clear state that the relayed
// messages use on the control thread, so they run there too and the GUI
// thread waits. Without running runners (no core, not started, or stopped:
// the GUI thread's stop has drained the control thread) they run here.
void runOnControl(const char* what, const std::function<void()>& task) {
    ClientCore* core = ClientCore::instance();
    if (!core || !core->taskRuntime() || core->taskRuntime()->isStopping()) {
        task();
        return;
    }
    // A failure is logged and the caller carries on. The tasks passed in hold their own share of
    // the ServerClipboard, so it lives at least as long as they do.
    if (!core->runControlTaskAndWait(task, kControlFence)) {
        ORVO_LOG_ERROR(kTag) << "clipboard_" << what << " result=failed reason=control_fence";
    }
}

}  // namespace

ClipboardManager::ClipboardManager(std::unique_ptr<IClipboardPolicy> policy, QObject* parent)
    : QObject(parent), policy_(std::move(policy)) {
    serverClipboard_ = std::make_shared<client_core::clipboard::ServerClipboard>();
    // Connected before the start, so that a change reported right after it is not missed; the
    // server's events are subscribed last, once the start has been attempted.
    serverClipboard_->textChanged.connect(
        utils::makeSignalSlot<std::string>(this, &ClipboardManager::onEventTextChange));
    runOnControl("start", [clipboard = serverClipboard_] { clipboard->start(); });
    subscribe(true);
}

ClipboardManager::~ClipboardManager() {
    // Set first, because the handlers test it and stay connected until subscribe(false). The
    // members are released only after the signals leading here are disconnected.
    destroying_ = true;
    if (serverClipboard_) {
        serverClipboard_->textChanged.disconnect(
            utils::makeSignalSlot<std::string>(this, &ClipboardManager::onEventTextChange));
        runOnControl("stop", [clipboard = serverClipboard_] { clipboard->stop(); });
    }
    subscribe(false);
    serverClipboard_.reset();
    policy_.reset();
}

// One list serves both directions: a slot is disconnected by building an equal one from the same
// receiver and method, so a signal added here is also released by the destructor. Without a core
// or proxy it does nothing.
void ClipboardManager::subscribe(bool connect) {
    ClientCore* core = ClientCore::instance();
    IpcSvrProxy* proxy = core ? core->ipcSvrProxy() : nullptr;
    if (!proxy) return;
    auto apply = [connect](auto& signal, auto slot) {
        if (connect) {
            signal.connect(slot);
        } else {
            signal.disconnect(slot);
        }
    };
    apply(proxy->disconnectedSignal, utils::makeSignalSlot<>(this, &ClipboardManager::onEventIpcDisconnected));
    apply(proxy->clipboardTextSignal,
          utils::makeSignalSlot<const std::string>(this, &ClipboardManager::onEventClipboardText));
    apply(proxy->clipboardOpenSignal, utils::makeSignalSlot<const bool>(this, &ClipboardManager::onEventClipboardOpen));
    apply(proxy->clipboardRequestSignal,
          utils::makeSignalSlot<const ClipboardMessage>(this, &ClipboardManager::onEventClipboardRequest));
    apply(proxy->clipboardResponseSignal,
          utils::makeSignalSlot<const ClipboardMessage>(this, &ClipboardManager::onEventClipboardResponse));
}

// The caller gets a share of its own, which may outlive the manager; null once destruction has
// begun.
std::shared_ptr<client_core::clipboard::Clipboard> ClipboardManager::clipboard() const {
    if (destroying_ || !serverClipboard_) return nullptr;
    return serverClipboard_->clipboard();
}

void ClipboardManager::onEventTextChange(const std::string& text) {
    if (destroying_ || text.empty()) return;
    ClientCore* core = ClientCore::instance();
    if (!core) return;
    // The task may run after the manager is gone, when the QPointer is null. The manager is
    // destroyed on the thread that runs the task, so it cannot vanish between the check and the
    // call.
    QPointer<ClipboardManager> self(this);
    core->postMainThreadTask([self, text] {
        if (!self || self->destroying_ || !self->policy_) return;
        self->policy_->onClipboardTextChanged(text);
    });
}

void ClipboardManager::onEventIpcDisconnected() {
    if (destroying_) return;
    ORVO_LOG_INFO(kTag) << "clipboard IPC disconnected, stop clipboard watcher";
    // The subscriptions stay in place, so a later open event starts the clipboard again.
    if (serverClipboard_) runOnControl("stop", [clipboard = serverClipboard_] { clipboard->stop(); });
}

void ClipboardManager::onEventClipboardText(const std::string& data) {
    if (destroying_ || !serverClipboard_) return;
    // Handled directly on the calling thread, unlike requests and responses, which are queued for
    // the control thread.
    serverClipboard_->setRemoteText(utils::string::base64Decode(data));
}

void ClipboardManager::onEventClipboardOpen(const bool& isOpen) {
    if (destroying_) return;
    ORVO_LOG_INFO(kTag) << "is_open: " << int(isOpen);
    if (!serverClipboard_) return;
    if (isOpen) {
        runOnControl("start", [clipboard = serverClipboard_] { clipboard->start(); });
        // The policy is asked anew at each opening, so a changed answer takes effect without a new
        // manager.
        updateFileTransferBlocked();
    } else {
        runOnControl("stop", [clipboard = serverClipboard_] { clipboard->stop(); });
    }
}

void ClipboardManager::onEventClipboardRequest(const ClipboardMessage& message) {
    if (destroying_) return;
    if (!serverClipboard_) {
        ORVO_LOG_ERROR(kTag) << "clipboard_sync result=failed reason=clipboard_unavailable";
        return;
    }
    ClientCore* core = ClientCore::instance();
    if (!core) return;
    // The task runs on the control thread: it holds the serialiser weakly,
    // which the manager's destructor releases, instead of the manager.
    std::weak_ptr<client_core::clipboard::ServerClipboard> weak = serverClipboard_;
    // The payload is copied, as the message is a reference that need not outlive the emission. A
    // successful lock() keeps the object alive for the whole call; otherwise the request is
    // dropped.
    core->postControlTask([weak, data = message.data] {
        if (const auto serverClipboard = weak.lock()) serverClipboard->handleRequest(data);
    });
}

void ClipboardManager::onEventClipboardResponse(const ClipboardMessage& message) {
    if (destroying_) return;
    if (!serverClipboard_) {
        ORVO_LOG_ERROR(kTag) << "clipboard_sync result=failed reason=clipboard_unavailable";
        return;
    }
    ClientCore* core = ClientCore::instance();
    if (!core) return;
    // The task runs on the control thread: it holds the serialiser weakly,
    // which the manager's destructor releases, instead of the manager.
    std::weak_ptr<client_core::clipboard::ServerClipboard> weak = serverClipboard_;
    // The separate entry point matters: a request carried in a response must not be served.
    core->postControlTask([weak, data = message.data] {
        if (const auto serverClipboard = weak.lock()) serverClipboard->handleResponse(data);
    });
}

void ClipboardManager::updateFileTransferBlocked() {
    if (destroying_ || !serverClipboard_ || !policy_) return;
    // The policy is asked on the calling thread; only its answer, captured by value, crosses to
    // the control thread.
    const bool blocked = policy_->isFileTransferBlocked();
    ORVO_LOG_INFO(kTag) << "updateFileTransferBlocked: " << int(blocked);
    runOnControl("file_transfer",
                 [clipboard = serverClipboard_, blocked] { clipboard->setFileTransferBlocked(blocked); });
}

}  // namespace client_ui::clipboard
