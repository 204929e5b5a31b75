#include "client_core/clipboard/model/clipboard_window.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <cerrno>
#include <set>
#include <string>

#include "client_core/clipboard/model/clipboard_window_x11.h"

namespace client_core::clipboard {

thread_local bool badWindowSeen = false;

namespace {

// Xlib's error handler is process-wide; it is ours while any clipboard
// display is open, and hands errors of other displays to the one before.
// Errors on a clipboard connection come from what other programs send
// (vanished requestor windows, unknown atoms in TARGETS or as a property
// name) and only fail that one operation: Xlib's default handler would end
// the process.
std::mutex gDisplaysMutex;
std::set<Display*> gDisplays;
XErrorHandler gPreviousHandler = nullptr;

// Hidden windows of this process, by server: ids repeat across servers.
std::mutex gWindowsMutex;
std::set<std::pair<std::string, Window>> gWindows;

std::pair<std::string, Window> windowKey(Display* display, Window window) {
    return {DisplayString(display), window};
}

int clipboardErrorHandler(Display* display, XErrorEvent* error) {
    bool ours = false;
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(gDisplaysMutex);
        ours = gDisplays.count(display) != 0;
        previous = gPreviousHandler;
    }
    if (ours) {
        if (error->error_code == BadWindow) badWindowSeen = true;
        return 0;
    }
    return previous ? previous(display, error) : 0;
}

void registerDisplay(Display* display) {
    std::lock_guard lock(gDisplaysMutex);
    if (gDisplays.empty()) gPreviousHandler = XSetErrorHandler(clipboardErrorHandler);
    gDisplays.insert(display);
}

void unregisterDisplay(Display* display) {
    std::lock_guard lock(gDisplaysMutex);
    if (gDisplays.erase(display) != 0 && gDisplays.empty()) {
        XSetErrorHandler(gPreviousHandler);
        gPreviousHandler = nullptr;
    }
}

bool isClipboardWindow(Display* display, Window window) {
    std::lock_guard lock(gWindowsMutex);
    return gWindows.count(windowKey(display, window)) != 0;
}

}  // namespace

ClipboardWindow::ClipboardWindow() : state_(std::make_unique<X11State>(this)) {}

ClipboardWindow::~ClipboardWindow() { stop(); }

bool ClipboardWindow::start() {
    if (thread_.joinable()) return true;
    stopped_ = false;
    {
        std::lock_guard lock(state_->taskMutex);
        if (!state_->wakeUp.open()) return false;
    }
    std::promise<bool> started;
    auto result = started.get_future();
    thread_ = std::thread([this, &started] { threadMain(&started); });
    const bool ok = result.get();
    if (!ok) stop();
    return ok;
}

void ClipboardWindow::stop() {
    stopped_ = true;
    {
        std::lock_guard lock(state_->taskMutex);
        if (state_->wakeUp.isOpen()) state_->wakeUp.signal();
    }
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(state_->taskMutex);
        state_->tasks.clear();
        state_->wakeUp.close();
    }
    Events previous = std::exchange(events_, Events{});
}

void ClipboardWindow::setEvents(Events events) { events_ = std::move(events); }

bool ClipboardWindow::post(std::function<void()> task) {
    std::lock_guard lock(state_->taskMutex);
    if (stopped_ || !state_->wakeUp.isOpen()) return false;
    state_->tasks.push_back(std::move(task));
    state_->wakeUp.signal();
    return true;
}

void ClipboardWindow::threadMain(std::promise<bool>* started) {
    X11State& state = *state_;
    {
        // Offers asked for while stopped, or dropped with the queue at a stop,
        // never take effect.
        std::lock_guard lock(state.formatsMutex);
        state.offersApplied = offersAsked_.load();
        state.offersAtAvailableFormats = state.offersApplied;
    }
    const bool ok = state.openConnection(displayName_);
    started->set_value(ok);
    while (ok && !stopped_) {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(state.taskMutex);
            tasks.swap(state.tasks);
        }
        for (auto& task : tasks) task();
        while (!stopped_ && XPending(state.display) > 0) {
            XEvent event;
            XNextEvent(state.display, &event);
            state.dispatch(event);
        }
        state.sweepTimeouts();
        XFlush(state.display);
        if (stopped_ || XPending(state.display) > 0) continue;
        {
            std::lock_guard lock(state.taskMutex);
            if (!state.tasks.empty()) continue;
        }
        pollfd fds[2] = {{ConnectionNumber(state.display), POLLIN, 0}, {state.wakeUp.fd(), POLLIN, 0}};
        const int timeout = state.hasPendingWork() ? 1000 : -1;
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (fds[1].revents & POLLIN)) state.wakeUp.drain();
    }
    stopped_ = true;
    std::deque<std::function<void()>> remaining;
    {
        std::lock_guard lock(state.taskMutex);
        remaining.swap(state.tasks);
    }
    for (auto& task : remaining) task();
    state.closeConnection();
}

void ClipboardWindow::setClipboardSyncBlocked(bool blocked) {
    if (clipboardSyncBlocked_.exchange(blocked) == blocked) return;
    post([state = state_.get(), blocked] {
        if (blocked) {
            ++state->generation;
            state->failAllPending();
        } else {
            state->resumeAfterUnblock();
        }
    });
}

void ClipboardWindow::setFileTransferBlocked(bool blocked) {
    if (fileTransferBlocked_.exchange(blocked) == blocked) return;
    post([state = state_.get()] { state->resumeAfterUnblock(); });
}

std::vector<qz_pb::ClipboardFormat> ClipboardWindow::availableFormats() const {
    std::lock_guard lock(state_->formatsMutex);
    return state_->availableFormats;
}

bool ClipboardWindow::availableFormatsSuperseded() const {
    std::lock_guard lock(state_->formatsMutex);
    return state_->offersAtAvailableFormats != offersAsked_.load();
}

// ---- X11State: connection and ownership ------------------------------------

bool ClipboardWindow::X11State::openConnection(const std::string& displayName) {
    display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) return false;
    registerDisplay(display);
    int errorBase = 0;
    if (!XFixesQueryExtension(display, &xfixesEventBase, &errorBase)) return false;
    const int screen = DefaultScreen(display);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, 0, 0);
    const char* names[] = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "INCR", "ZRB_CLIPBOARD_DATA",
                           "x-special/gnome-copied-files", "x-special/mate-copied-files", "UTF8_STRING",
                           "text/plain;charset=utf-8", "text/plain", "TEXT", "STRING", "image/png", "image/bmp",
                           "text/plain;charset=UTF-8", "text/uri-list", "text/html"};
    Atom interned[std::size(names)];
    XInternAtoms(display, const_cast<char**>(names), int(std::size(names)), False, interned);
    atoms = {interned[0], interned[1], interned[2], interned[3], interned[4], interned[5],
             interned[6], interned[7], interned[8], interned[9], interned[10], interned[11],
             interned[12], interned[13], interned[14], interned[15], interned[16]};
    XSelectInput(display, window, PropertyChangeMask);
    XFixesSelectSelectionInput(display, window, atoms.clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    {
        std::lock_guard lock(gWindowsMutex);
        gWindows.insert(windowKey(display, window));
    }
    ownerChanged(XGetSelectionOwner(display, atoms.clipboard), 0);
    XFlush(display);
    return true;
}

void ClipboardWindow::X11State::closeConnection() {
    invalidateOffer();
    if (!display) return;
    failAllPending();
    // Their windows end with the connection.
    abandonedReads.clear();
    if (window) {
        {
            std::lock_guard lock(gWindowsMutex);
            gWindows.erase(windowKey(display, window));
        }
        XDestroyWindow(display, window);
        window = 0;
    }
    XSync(display, False);
    unregisterDisplay(display);
    XCloseDisplay(display);
    display = nullptr;
}

void ClipboardWindow::X11State::dispatch(XEvent& event) {
    if (event.type == xfixesEventBase + XFixesSelectionNotify) {
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.selection != atoms.clipboard) return;
        // A change that an offer of this window has since taken over (its own
        // notification follows) is passed by: handling it would drop the
        // offer while the window owns the selection.
        if (notify.owner == window) {
            ownershipTime = notify.selection_timestamp;
        } else if (!ownsClipboard()) {
            ownerChanged(notify.owner, notify.selection_timestamp);
        }
        return;
    }
    switch (event.type) {
        case DestroyNotify:
            requestorDestroyed(event.xdestroywindow.window);
            break;
        case PropertyNotify:
            if (reads.count(event.xproperty.window)) {
                onReadProperty(event.xproperty);
            } else if (abandonedReads.count(event.xproperty.window)) {
                onAbandonedReadProperty(event.xproperty);
            } else if (event.xproperty.state == PropertyDelete) {
                sendNextChunk(event.xproperty);
            }
            break;
        case SelectionRequest:
            answerSelectionRequest(event.xselectionrequest);
            break;
        case SelectionNotify:
            onSelectionNotify(event.xselection);
            break;
        default:
            break;
    }
}

void ClipboardWindow::X11State::ownerChanged(Window newOwner, Time timestamp) {
    invalidateOffer();
    ++generation;
    failAllPending();
    foreignOwner = newOwner;
    ownershipTime = timestamp;
    availableTargets.clear();
    targetNames.clear();
    textTargets.clear();
    {
        std::lock_guard lock(formatsMutex);
        availableFormats.clear();
    }
    if (newOwner != 0 && isClipboardWindow(display, newOwner)) return;
    offeredTargets.clear();
    cachedText.clear();
    if (newOwner == 0) {
        publishAvailableFormats();
    } else {
        readOwnerTargets();
    }
}

void ClipboardWindow::X11State::failAllPending() {
    std::vector<Window> readWindows;
    for (const auto& [readWindow, read] : reads) readWindows.push_back(readWindow);
    for (const Window readWindow : readWindows) endRead(readWindow, false);
    std::vector<uint64_t> ids;
    for (const auto& [id, transfer] : transfers) ids.push_back(id);
    for (const uint64_t id : ids) closeTransfer(id);
}

void ClipboardWindow::X11State::sweepTimeouts() {
    const SteadyTime now = std::chrono::steady_clock::now();
    std::vector<Window> expiredReads;
    for (const auto& [readWindow, read] : reads) {
        if (read.deadline <= now) expiredReads.push_back(readWindow);
    }
    for (const Window readWindow : expiredReads) endRead(readWindow, false);
    sweepAbandonedReads(now);
    std::vector<uint64_t> expired;
    for (const auto& [id, transfer] : transfers) {
        if (transfer.deadline && *transfer.deadline <= now) expired.push_back(id);
    }
    for (const uint64_t id : expired) closeTransfer(id);
}

bool ClipboardWindow::X11State::ownsClipboard() const {
    return XGetSelectionOwner(display, atoms.clipboard) == window;
}

void ClipboardWindow::X11State::invalidateOffer() {
    if (offerSource) offerSource->invalidate();
}

void ClipboardWindow::X11State::resumeAfterUnblock() {
    if (!ownsClipboard()) {
        ownerChanged(XGetSelectionOwner(display, atoms.clipboard), 0);
    } else {
        publishFormats(std::vector<qz_pb::ClipboardFormat>(offeredFormats));
    }
}

std::string ClipboardWindow::X11State::atomName(Atom atom) const {
    if (atom == 0) return {};
    char* name = XGetAtomName(display, atom);
    if (!name) return {};
    std::string result(name);
    XFree(name);
    return result;
}

}  // namespace client_core::clipboard
