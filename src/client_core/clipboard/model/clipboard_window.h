#pragma once

// The clipboard component's side of the X11 CLIPBOARD selection: a private
// X connection and a hidden window on a thread of their own. It follows who
// owns the clipboard and which formats they offer, reads those formats,
// takes the clipboard offering the peer's formats, and answers local paste
// requests with data the component fetches from the peer.
//
// Threading: every operation may be called from any thread; all X calls
// run on the window thread, reached through a task queue. Callbacks
// (Events, completions) run on the window thread, must not block it and
// must not call stop(). setEvents is called while the thread is not
// running. Two windows of one process see each other's offers as their
// own: neither reads the other.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::clipboard {

class ClipboardWindow {
public:
    struct Events {
        // The formats of the current foreign owner changed (also to none).
        std::function<void()> onFormatsChanged;
        // A local program pastes an offered format; answer with completeData.
        std::function<void(uint64_t requestId, uint32_t formatId, utils::thread_runtime::CallbackGuardPtr guard)>
            onDataRequested;
        // A paste request ended, delivered or not.
        std::function<void(uint64_t requestId, bool delivered)> onRequestFinished;
    };
    using OfferCompletion = std::function<void(bool published, utils::thread_runtime::CallbackGuardPtr guard)>;
    using ReadCompletion = std::function<void(bool ok, std::string data)>;

    ClipboardWindow();
    ~ClipboardWindow();
    ClipboardWindow(const ClipboardWindow&) = delete;
    ClipboardWindow& operator=(const ClipboardWindow&) = delete;

    // The X display the window opens; empty (the default) for $DISPLAY. Set
    // before start().
    void setDisplayName(std::string name) { displayName_ = std::move(name); }
    // Opens the connection on a new thread; true when running.
    bool start();
    // Joins the thread, drops queued tasks and the callbacks. Idempotent.
    void stop();
    void setEvents(Events events);

    void setClipboardSyncBlocked(bool blocked);
    void setFileTransferBlocked(bool blocked);
    bool clipboardSyncBlocked() const { return clipboardSyncBlocked_.load(); }
    bool fileTransferBlocked() const { return fileTransferBlocked_.load(); }
    bool stopping() const { return stopped_.load(); }

    // Takes CLIPBOARD offering targets for `formats`. The guard lives while
    // this offer is current and was published.
    utils::thread_runtime::CallbackGuardPtr offerFormats(std::vector<qz_pb::ClipboardFormat> formats,
                                                         OfferCompletion completion);
    void setText(std::string text);
    void clear(utils::thread_runtime::CallbackGuardPtr guard);
    void resetOffer();
    void completeData(uint64_t requestId, bool success, std::string data);

    // Reads one format of the current owner; (false, "") on any failure.
    void readData(uint32_t formatId, ReadCompletion completion);
    std::vector<qz_pb::ClipboardFormat> availableFormats() const;
    // True when an offer or text of this window was asked for after the
    // available formats were last read: the window takes CLIPBOARD for it,
    // so those formats are no longer what the clipboard holds, even while
    // the offer still waits in the window's queue.
    bool availableFormatsSuperseded() const;

    // Queues a task for the window thread; false when stopped.
    bool post(std::function<void()> task);

    struct X11State;

private:
    void threadMain(std::promise<bool>* started);

    Events events_;
    std::string displayName_;
    std::thread thread_;
    std::unique_ptr<X11State> state_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> clipboardSyncBlocked_{false};
    std::atomic<bool> fileTransferBlocked_{false};
    // Offers and texts asked for so far, counted when asked.
    std::atomic<uint64_t> offersAsked_{0};
};

}  // namespace client_core::clipboard
