#pragma once

// The X side of ClipboardWindow, touched only by the window thread except
// for the task queue and the list of available formats.

#include <X11/Xlib.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "client_core/clipboard/model/clipboard_window.h"
#include "client_core/clipboard/model/event_notifier.h"

namespace client_core::clipboard {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr uint64_t kMaxSelectionBytes = 0x10000000;
inline constexpr size_t kPropertyChunk = 65536;
inline constexpr std::chrono::seconds kProgressTimeout{30};
// Atoms live in the X server until it resets, for every client of the
// desktop: a window creates at most this many for target names the peer
// sent. Peers name a few dozen formats.
inline constexpr size_t kMaxCreatedPeerTargets = 4096;

struct ClipboardWindow::X11State {
    struct Atoms {
        Atom clipboard, targets, timestamp, incr, data, gnomeFiles, mateFiles, utf8String, textPlainUtf8, textPlain,
            text, string, imagePng, imageBmp, textPlainUtf8Upper, textUriList, textHtml;
    };

    struct PendingRead {
        Window window = 0;
        Window owner = 0;
        Atom target = 0;
        Atom type = 0;
        int64_t generation = 0;
        std::string data;
        SteadyTime deadline;
        std::optional<SteadyTime> callerDeadline;
        bool incremental = false;
        // The owner's SelectionNotify has come.
        bool answered = false;
        ReadCompletion completion;
    };

    // The window of a read given up before its owner had finished writing to
    // it. Destroying it at once would make the owner's next request on it
    // fail, and owners that take any X error as fatal (xclip) then end,
    // taking the user's clipboard with them; so it stays until the owner has
    // finished (what it still writes is dropped) or its deadline has passed.
    struct AbandonedRead {
        SteadyTime deadline;
        bool incremental = false;
    };

    struct Transfer {
        std::unique_ptr<utils::thread_runtime::WeakCallbackSource> source;
        Window requestor = 0;
        Atom selection = 0;
        Atom target = 0;
        Atom property = 0;
        Time time = 0;
        Atom replyType = 0;
        uint32_t format = 0;
        int64_t generation = 0;
        std::string data;
        size_t sent = 0;
        bool incremental = false;
        bool bmpFromPng = false;
        std::optional<SteadyTime> deadline;
    };

    explicit X11State(ClipboardWindow* window) : owner(window) {}

    ClipboardWindow* owner;
    Display* display = nullptr;
    Window window = 0;
    int xfixesEventBase = 0;
    Atoms atoms{};

    std::mutex taskMutex;
    std::deque<std::function<void()>> tasks;
    EventNotifier wakeUp;

    Window foreignOwner = 0;
    Time ownershipTime = 0;
    int64_t generation = 0;

    // Reading (the current foreign owner's formats).
    std::vector<std::pair<uint32_t, Atom>> availableTargets;
    // The names of the owner's targets, read together; empty for an atom
    // the server does not know.
    std::map<Atom, std::string> targetNames;
    std::vector<std::pair<Atom, bool>> textTargets;  // atom, Latin-1
    mutable std::mutex formatsMutex;
    std::vector<qz_pb::ClipboardFormat> availableFormats;
    // The offers that had taken effect when availableFormats was published.
    uint64_t offersAtAvailableFormats = 0;
    std::map<Window, PendingRead> reads;
    std::map<Window, AbandonedRead> abandonedReads;

    // Serving (this window's offer).
    std::vector<qz_pb::ClipboardFormat> offeredFormats;
    std::vector<std::pair<Atom, uint32_t>> offeredTargets;
    bool bmpFromPng = false;
    std::string cachedText;
    std::map<uint64_t, Transfer> transfers;
    uint64_t requestCounter = 0;
    std::shared_ptr<utils::thread_runtime::WeakCallbackSource> offerSource;
    // Target names from the peer that this window had the server create.
    std::set<std::string> createdPeerTargets;
    // The highest asked-for offer (ClipboardWindow::offersAsked_) that has
    // taken effect.
    uint64_t offersApplied = 0;

    // Connection and ownership (clipboard_window.cpp).
    bool openConnection(const std::string& displayName);
    void closeConnection();
    void dispatch(XEvent& event);
    void ownerChanged(Window newOwner, Time timestamp);
    void failAllPending();
    void sweepTimeouts();
    bool hasPendingWork() const { return !reads.empty() || !abandonedReads.empty() || !transfers.empty(); }
    bool ownsClipboard() const;
    void invalidateOffer();
    void resumeAfterUnblock();
    std::string atomName(Atom atom) const;
    // Reads the names of `list`'s atoms not yet in targetNames in one round
    // trip.
    void readTargetNames(const std::vector<Atom>& list);
    // From targetNames, else asked of the server.
    std::string targetName(Atom atom) const;

    // Serving (clipboard_window_offer.cpp).
    void publishFormats(const std::vector<qz_pb::ClipboardFormat>& formats);
    // The atom of a target name the peer sent; None once the names created
    // for the peer are used up and the server does not know this one.
    Atom internPeerTarget(const std::string& name);
    void answerSelectionRequest(const XSelectionRequestEvent& request);
    void completeTransfer(uint64_t requestId, bool success, std::string data);
    void sendNextChunk(const XPropertyEvent& event);
    void closeTransfer(uint64_t requestId);
    void endTransfer(uint64_t requestId, bool delivered);
    void requestorDestroyed(Window window);
    void notifyRequestor(const Transfer& transfer, Atom property);
    void refuse(const XSelectionRequestEvent& request);

    // Reading (clipboard_window_read.cpp).
    void readOwnerTargets();
    void onTargets(bool ok, const std::string& data, int64_t generationAtStart, Window ownerAtStart);
    void publishAvailableFormats();
    void readFormat(uint32_t formatId, ReadCompletion completion);
    void readText(size_t index, Window readOwner, int64_t readGeneration, SteadyTime deadline,
                  ReadCompletion completion);
    void convertTarget(Atom target, std::optional<SteadyTime> callerDeadline, ReadCompletion completion);
    void onSelectionNotify(const XSelectionEvent& event);
    void onReadProperty(const XPropertyEvent& event);
    bool readProperty(PendingRead& read, bool first, bool& complete);
    void endRead(Window window, bool ok);
    void onAbandonedReadAnswer(const XSelectionEvent& event);
    void onAbandonedReadProperty(const XPropertyEvent& event);
    void dropAbandonedRead(Window window);
    // The type and size in bytes of `property` on `window`, left as they are;
    // false when it cannot be read.
    bool peekProperty(Window window, Atom property, Atom& type, unsigned long& bytes) const;
    void sweepAbandonedReads(SteadyTime now);
    bool readAllowed(int64_t readGeneration, Window readOwner, std::optional<SteadyTime> deadline) const;
};

// Set by the clipboard error handler when a request of this thread hit a
// window that no longer exists.
extern thread_local bool badWindowSeen;

}  // namespace client_core::clipboard
