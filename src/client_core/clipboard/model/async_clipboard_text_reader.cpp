#include "client_core/clipboard/model/async_clipboard_text_reader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include <utf8.h>

#include "client_core/clipboard/model/clipboard_text.h"
#include "client_core/main/client_core.h"
#include "utils/log/log.h"
#include "utils/thread_runtime/thread_runner.h"

namespace client_core::clipboard {
namespace {

constexpr const char* kTag = "Client.Clip";
constexpr std::chrono::milliseconds kReadBudget{1500};
constexpr std::chrono::milliseconds kStopWait{200};
constexpr int kPollSliceMs = 10;
constexpr uint64_t kMaxIncrBytes = 67108864;
constexpr long kMaxPropertyUnits = 16777216;

struct ReaderState {
    std::atomic<bool> stopped{false};
    std::atomic<bool> pending{false};
    std::atomic<uint64_t> lastRequestId{0};
};

struct Candidate {
    const char* target;
    bool latin1;
};
constexpr Candidate kCandidates[] = {{"UTF8_STRING", false}, {"text/plain;charset=utf-8", false},
                                     {"text/plain;charset=UTF-8", false}, {"STRING", true},
                                     {"TEXT", false},        {"text/plain", false}};

enum class Outcome { Done, Next, Stop };

struct Property {
    bool ok = false;
    Atom type = None;
    int format = 0;
    std::string data;
    unsigned long firstItem = 0;
    unsigned long remaining = 0;
};

Property readProperty(Display* display, Window window, Atom property) {
    Property result;
    unsigned long items = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, window, property, 0, kMaxPropertyUnits, False, AnyPropertyType, &result.type,
                           &result.format, &items, &result.remaining, &value) != Success) {
        return result;
    }
    result.ok = true;
    if (value && result.format == 8) result.data.assign(reinterpret_cast<char*>(value), items);
    if (value && result.format == 32 && items > 0) result.firstItem = reinterpret_cast<unsigned long*>(value)[0];
    if (value) XFree(value);
    return result;
}

// The text for a candidate from data of the actual type, or nothing.
std::optional<std::string> decode(Display* display, const Candidate& candidate, Atom type, const std::string& data) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const bool isText = std::strcmp(candidate.target, "TEXT") == 0;
    if (isText ? (type != XA_STRING && type != utf8) : type != XInternAtom(display, candidate.target, False)) {
        return std::nullopt;
    }
    if (type == XA_STRING) {
        std::string text = latin1ToUtf8(data);
        return text.empty() ? std::nullopt : std::optional(text);
    }
    if (data.empty() || !utf8::is_valid(data.begin(), data.end())) return std::nullopt;
    return data;
}

bool waitForEvent(Display* display) {
    if (XPending(display) > 0) return true;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    return ::poll(&fd, 1, kPollSliceMs) >= 0;
}

Outcome tryCandidate(Display* display, Window owner, size_t index, std::chrono::steady_clock::time_point deadline,
                     size_t maxIncrChunks, std::string& text) {
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    if (XGetSelectionOwner(display, clipboard) != owner) return Outcome::Stop;
    const Candidate& candidate = kCandidates[index];
    const Atom target = XInternAtom(display, candidate.target, False);
    const Atom property = XInternAtom(display, ("ZRB_CLIPBOARD_TARGET_" + std::to_string(index)).c_str(), False);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, DefaultScreen(display)), 0, 0, 1, 1, 0, 0, 0);
    if (!window) return Outcome::Stop;
    XSelectInput(display, window, PropertyChangeMask);
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XFlush(display);
    Outcome outcome = Outcome::Stop;
    bool incremental = false;
    bool finished = false;
    Atom incrType = None;
    std::string collected;
    size_t chunks = 0;
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        if (!waitForEvent(display)) break;
        if (XPending(display) == 0) continue;
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionNotify && !incremental && event.xselection.requestor == window &&
            event.xselection.selection == clipboard && event.xselection.target == target) {
            finished = true;
            if (event.xselection.property == None) {
                outcome = XGetSelectionOwner(display, clipboard) == owner ? Outcome::Next : Outcome::Stop;
                break;
            }
            if (event.xselection.property != property) break;
            const Property value = readProperty(display, window, property);
            if (!value.ok || value.type == None || value.remaining != 0) break;
            if (value.type != incr) {
                const auto decoded = value.format == 8 ? decode(display, candidate, value.type, value.data) : std::nullopt;
                outcome = decoded ? Outcome::Done : Outcome::Next;
                if (decoded) text = *decoded;
                break;
            }
            if (value.format != 32 || value.firstItem > kMaxIncrBytes) break;
            XDeleteProperty(display, window, property);
            XFlush(display);
            incremental = true;
            finished = false;
            continue;
        }
        if (event.type == PropertyNotify && incremental && event.xproperty.window == window &&
            event.xproperty.atom == property && event.xproperty.state == PropertyNewValue) {
            const Property chunk = readProperty(display, window, property);
            if (!chunk.ok || chunk.type == None || chunk.type == incr || chunk.format != 8 || chunk.remaining != 0 ||
                (incrType != None && chunk.type != incrType)) {
                finished = true;
                break;
            }
            if (incrType == None) incrType = chunk.type;
            if (chunk.data.empty()) {
                finished = true;
                const auto decoded = decode(display, candidate, incrType, collected);
                outcome = decoded ? Outcome::Done : Outcome::Next;
                if (decoded) text = *decoded;
                break;
            }
            if (chunks >= maxIncrChunks || collected.size() + chunk.data.size() > kMaxIncrBytes) {
                ORVO_LOG_ERROR(kTag) << "clipboard_text_read result=failed stage=incr reason=transfer_limit_exceeded";
                finished = true;
                break;
            }
            ++chunks;
            collected += chunk.data;
            XDeleteProperty(display, window, property);
            XFlush(display);
        }
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    return outcome;
}

std::optional<std::string> readClipboardText(uint64_t requestId, size_t maxIncrChunks) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        ORVO_LOG_ERROR(kTag) << "clipboard_text_read result=failed stage=open_display request_id=" << requestId;
        return std::nullopt;
    }
    std::optional<std::string> result;
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
    const auto deadline = std::chrono::steady_clock::now() + kReadBudget;
    for (size_t index = 0; owner != None && index < std::size(kCandidates); ++index) {
        std::string text;
        const Outcome outcome = tryCandidate(display, owner, index, deadline, maxIncrChunks, text);
        if (outcome == Outcome::Done) result = std::move(text);
        if (outcome != Outcome::Next) break;
    }
    if (result) {
        ORVO_LOG_INFO(kTag) << "clipboard_text_read result=success request_id=" << requestId
                            << " text_bytes=" << result->size();
    } else {
        ORVO_LOG_INFO(kTag) << "clipboard_text_read result=unavailable request_id=" << requestId;
    }
    XCloseDisplay(display);
    return result;
}

}  // namespace

class AsyncClipboardTextReader::Impl {
public:
    explicit Impl(size_t maxIncrChunks) : state_(std::make_shared<ReaderState>()), maxIncrChunks_(maxIncrChunks) {
        runner_ = utils::thread_runtime::createThreadRunner("smart clipboard reader");
        if (!runner_ || !runner_->start()) {
            ORVO_LOG_ERROR(kTag) << "clipboard_text_reader_start result=failed";
            runner_.reset();
            return;
        }
        ORVO_LOG_INFO(kTag) << "clipboard_text_reader_start result=success";
    }

    ~Impl() {
        state_->stopped = true;
        if (!runner_) return;
        if (runner_->requestStopAfterDraining(kStopWait)) {
            runner_->join();
            ORVO_LOG_INFO(kTag) << "clipboard_text_reader_stop result=success";
        } else {
            ORVO_LOG_ERROR(kTag) << "clipboard_text_reader_stop result=timeout action=detach"
                                 << " impact=runner_retained_until_process_exit timeout_ms=" << kStopWait.count();
            runner_->detach();
        }
    }

    bool readTextAsync(Completion completion) {
        if (!completion || !runner_ || state_->stopped) {
            ORVO_LOG_WARN(kTag) << "clipboard_text_read result=rejected reason=reader_unavailable";
            return false;
        }
        if (state_->pending.exchange(true)) {
            ORVO_LOG_INFO(kTag) << "clipboard_text_read result=coalesced reason=request_pending";
            return false;
        }
        const uint64_t requestId = ++state_->lastRequestId;
        const bool posted = runner_->postTask([state = state_, requestId, maxIncrChunks = maxIncrChunks_, completion] {
            std::optional<std::string> text = readClipboardText(requestId, maxIncrChunks);
            state->pending = false;
            if (state->stopped) return;
            postResult(state, requestId, completion, std::move(text));
        });
        if (!posted) {
            state_->pending = false;
            ORVO_LOG_ERROR(kTag) << "clipboard_text_read result=rejected reason=task_post_failed request_id="
                                 << requestId;
            return false;
        }
        ORVO_LOG_INFO(kTag) << "clipboard_text_read stage=queued request_id=" << requestId;
        return true;
    }

private:
    static void postResult(const std::shared_ptr<ReaderState>& state, uint64_t requestId, const Completion& completion,
                           std::optional<std::string> text) {
        ClientCore* core = ClientCore::instance();
        if (!core) {
            ORVO_LOG_WARN(kTag) << "clipboard_text_read result=dropped reason=client_core_unavailable request_id="
                                << requestId;
            return;
        }
        // The reader may be destroyed while the result waits on the main thread.
        core->postMainThreadTask([state, completion, text = std::move(text)] {
            if (!state->stopped) completion(text);
        });
    }

    std::shared_ptr<ReaderState> state_;
    size_t maxIncrChunks_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> runner_;
};

AsyncClipboardTextReader::AsyncClipboardTextReader(size_t maxIncrChunks)
    : impl_(std::make_unique<Impl>(maxIncrChunks)) {}
AsyncClipboardTextReader::~AsyncClipboardTextReader() = default;

bool AsyncClipboardTextReader::readTextAsync(Completion completion) { return impl_->readTextAsync(std::move(completion)); }

}  // namespace client_core::clipboard
