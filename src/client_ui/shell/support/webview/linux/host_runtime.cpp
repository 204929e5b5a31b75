/*
 * Runs a WebKitGTK page in its own process, driven by framed messages on standard input and output
 * from a single GTK main loop. Setup builds the window and view, watches the input and announces
 * "ready"; decoded commands are then dispatched, and replies and events queue in output_ until the
 * output accepts them. Commands other than "close" need a successful "configure" first.
 * generation_ numbers the pages, so a command meant for a replaced page can be told apart. close()
 * ends in order, letting the queue drain, while quit() leaves the loop at once.
 */
#include "client_ui/shell/support/webview/linux/host_runtime.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <QJsonArray>
#include <QUrl>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "client_ui/shell/support/webview/linux/host_proxy_address.h"
#include "client_ui/shell/support/webview/linux/webkitgtk_api.h"
#include "client_ui/shell/support/webview/webview_url_policy.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log_line.h"

namespace client_ui::webview {
namespace {

constexpr const char* kLogTag = "Client.WebView.Host";

// GLib and GTK constants (the headers are not used).
constexpr unsigned kIoIn = 1, kIoOut = 4, kIoErr = 8, kIoHup = 16, kIoNval = 32;
constexpr int kGtkWindowToplevel = 0;
constexpr int kProxyModeCustom = 2;

constexpr int kReadChunk = 65536;
constexpr unsigned kConfigureDeadlineMs = 5000;
constexpr unsigned kCloseDeadlineMs = 1000;
constexpr int kMaxOrigins = 16;
constexpr int kMaxUserAgent = 2048;
constexpr int kMaxProxyText = 4096;
constexpr int kMaxWindowSide = 16384;
constexpr int kMaxNavigationUrl = 16384;
constexpr int kMaxChooserFiles = 16;

// The length counts UTF-16 units, not bytes. A NUL is refused because these texts are later passed
// on as C strings, which would end at it.
bool isTextWithoutNul(const QJsonValue& value, int maxLength) {
    if (!value.isString()) return false;
    const QString text = value.toString();
    return text.size() <= maxLength && !text.contains(QChar(0));
}

// A JSON number holding an integer from 1 to 16384.
bool isWindowSide(const QJsonValue& value) {
    if (!value.isDouble()) return false;
    const double side = value.toDouble();
    // The range is tested before the cast, so the conversion to int cannot overflow. 716.5 is
    // refused because it differs from 716.
    return side >= 1 && side <= kMaxWindowSide && side == static_cast<int>(side);
}

}  // namespace

HostRuntime::HostRuntime(WebKitGtkApi& api) : api_(api) {}

// The watches and the timer carry this object as their data, so they must be gone before it is.
// Callbacks that end their own source zero its id first, which keeps an id from being removed
// twice here.
HostRuntime::~HostRuntime() {
    cancelPendingChooser();
    if (cancellable_ != nullptr) {
        api_.g_cancellable_cancel(cancellable_);
        api_.g_object_unref(cancellable_);
    }
    for (unsigned* source : {&inputWatch_, &outputWatch_, &timer_}) {
        if (*source != 0) api_.g_source_remove(*source);
        *source = 0;
    }
    if (window_ != nullptr) api_.gtk_widget_destroy(window_);
}

// Returns the setup's exit code if the loop was never entered, otherwise 1 after a failure and 0
// after an orderly end.
int HostRuntime::run(bool embedded) {
    embedded_ = embedded;
    api_.gtkInitialised = 1;
    const int code = setUp();
    if (code != 0) return code;
    api_.gtk_main();
    return failed_ ? 1 : 0;
}

int HostRuntime::setUp() {
    // The backend must be restricted before GTK initialises. The host depends on X11 because it
    // reports its window by X window id.
    api_.gdk_set_allowed_backends("x11");
    if (!api_.gtk_init_check(nullptr, nullptr)) return kHostExitNoX11;

    // A plug made with id 0 has no socket yet; the id sent with "ready" lets another process embed
    // it.
    window_ = embedded_ ? api_.gtk_plug_new(0) : api_.gtk_window_new(kGtkWindowToplevel);
    api_.gtk_window_set_default_size(window_, 716, 540);
    if (embedded_) {
        api_.gtk_window_set_accept_focus(window_, 0);
        api_.gtk_window_set_focus_on_map(window_, 0);
    }

    std::string dataDirectory, cacheDirectory;
    if (!createStorage(&dataDirectory, &cacheDirectory)) return kHostExitStorage;
    void* manager = api_.webkit_website_data_manager_new("base-data-directory", dataDirectory.c_str(),
                                                         "base-cache-directory", cacheDirectory.c_str(), nullptr);
    if (manager == nullptr) return kHostExitStorage;
    context_ = api_.webkit_web_context_new_with_website_data_manager(manager);
    api_.g_object_unref(manager);
    if (context_ == nullptr) return kHostExitStorage;

    // The sandbox has to be chosen before the first web view starts a process. Reading the setting
    // back makes the host exit, rather than show pages, where it did not take effect.
    api_.webkit_web_context_set_sandbox_enabled(context_, 1);
    if (!api_.webkit_web_context_get_sandbox_enabled(context_)) {
        api_.g_object_unref(context_);
        return kHostExitSandboxUnavailable;
    }

    webView_ = api_.webkit_web_view_new_with_context(context_);
    contentManager_ = api_.webkit_web_view_get_user_content_manager(webView_);
    if (!api_.webkit_user_content_manager_register_script_message_handler_in_world(contentManager_, "zrb",
                                                                                    kBridgeWorld)) {
        api_.g_object_unref(context_);
        return kHostExitScriptHandler;
    }
    connectBridge();
    api_.g_object_unref(context_);  // the web view keeps it
    cancellable_ = api_.g_cancellable_new();

    api_.gtk_container_add(window_, webView_);
    connectPageSignals();
    void* settings = api_.webkit_web_view_get_settings(webView_);
    api_.webkit_settings_set_enable_developer_extras(settings, 0);
    api_.webkit_settings_set_enable_write_console_messages_to_stdout(settings, 0);
    // Realizing creates the underlying X window without showing it, so its id exists when "ready"
    // is sent below.
    api_.gtk_widget_realize(window_);

    if (!makeStreamsNonBlocking()) return kHostExitStreams;
    inputWatch_ = api_.g_unix_fd_add(0, kIoIn | kIoErr | kIoHup | kIoNval, &HostRuntime::onInputReadyThunk, this);
    // The client has five seconds to configure the host; configure() removes this timer, and
    // otherwise onDeadline() ends the process as failed.
    timer_ = api_.g_timeout_add(kConfigureDeadlineMs, &HostRuntime::onDeadlineThunk, this);

    const unsigned long xid = api_.gdk_x11_window_get_xid(api_.gtk_widget_get_window(window_));
    event("ready", QJsonObject{{"window", QString::number(xid)}, {"api", QString::fromStdString(api_.api)}});
    return 0;
}

// Both output paths are written only after both directories exist. A directory that is already
// there is no error.
bool HostRuntime::createStorage(std::string* dataDirectory, std::string* cacheDirectory) {
    const std::filesystem::path userData = shared::business_state::getBusinessDataPaths().userDataDirectory;
    if (userData.empty()) return false;
    const std::filesystem::path root = userData / "webviewcache";
    for (const char* name : {"data", "cache"}) {
        std::error_code error;
        std::filesystem::create_directories(root / name, error);
        if (error) {
            ORVO_LOG_ERROR(kLogTag) << "webview_storage result=failed stage=create_directory directory=" << name
                                    << " category=" << error.category().name() << " code=" << error.value();
            return false;
        }
    }
    *dataDirectory = (root / "data").string();
    *cacheDirectory = (root / "cache").string();
    return true;
}

// The read loop runs until the input would block, and a blocking write would freeze the GTK loop,
// so both descriptors must be non-blocking. Close-on-exec keeps programs started from here from
// holding the channel open after the host ends.
bool HostRuntime::makeStreamsNonBlocking() {
    for (int fd : {0, 1}) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status | O_NONBLOCK) < 0) return false;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) return false;
    }
    return true;
}

// Only the first call counts: a later failure does not change the exit code of a close already
// under way. "closed" is queued last, and onOutputReady() leaves the main loop once the queue is
// empty.
void HostRuntime::close(bool failure) {
    if (closing_) return;
    closing_ = true;
    failed_ = failed_ || failure;
    cancelPendingChooser();
    pageLifetime_.reset();
    if (cancellable_ != nullptr) api_.g_cancellable_cancel(cancellable_);
    if (timer_ != 0) api_.g_source_remove(timer_);
    // The one timer now limits the closing phase. If the client does not read the remaining output
    // within a second, onDeadline() ends the host as failed, even when the close itself was
    // orderly.
    timer_ = api_.g_timeout_add(kCloseDeadlineMs, &HostRuntime::onDeadlineThunk, this);
    if (failure) event("error", QJsonObject{{"code", "host_failure"}});
    event("closed");
}

// The pointer owns the reference taken in onRunFileChooser(). Clearing it makes repeated calls
// harmless.
void HostRuntime::cancelPendingChooser() {
    if (pendingChooser_ == nullptr) return;
    api_.webkit_file_chooser_request_cancel(pendingChooser_);
    api_.g_object_unref(pendingChooser_);
    pendingChooser_ = nullptr;
}

// stopping_ makes send() drop messages and halts the input loop, and output still queued is not
// written.
void HostRuntime::quit(bool failure) {
    stopping_ = true;
    failed_ = failed_ || failure;
    api_.gtk_main_quit();
}

int HostRuntime::onDeadlineThunk(void* self) { return static_cast<HostRuntime*>(self)->onDeadline() ? 1 : 0; }

bool HostRuntime::onDeadline() {
    // Returning false removes the source, so its id is cleared before anything else could try to
    // remove it.
    timer_ = 0;
    quit(true);
    return false;
}

// --- Channel ---------------------------------------------------------------

void HostRuntime::send(const HostMessage& message) {
    if (stopping_) return;
    const QByteArray frame = encodeWebViewFrame(message);
    // The limit applies to the queue with the new frame included; a frame that fills it exactly
    // still fits. A client that stops reading therefore ends the host instead of growing its
    // memory.
    if (frame.isEmpty() || static_cast<std::size_t>(output_.size()) + frame.size() > kHostOutputQueueLimit) {
        ORVO_LOG_ERROR(kLogTag) << "webview_channel result=failed reason="
                                << (frame.isEmpty() ? "unencodable_frame" : "output_queue_full");
        quit(true);
        return;
    }
    output_.append(frame);
    // One watch serves the whole queue, so it is added only when none is active.
    if (outputWatch_ == 0)
        outputWatch_ =
            api_.g_unix_fd_add(1, kIoOut | kIoErr | kIoHup | kIoNval, &HostRuntime::onOutputReadyThunk, this);
}

void HostRuntime::reply(const HostMessage& command, bool ok, const QString& value, const QString& error) {
    HostMessage message{HostMessage::Kind::Reply, command.action, command.id, command.generation,
                        QJsonObject{{"ok", ok}, {"value", value}, {"error", error}}};
    // send() treats an unencodable frame as fatal. Trying the encoding first turns an oversized
    // result into an ordinary error reply, and the host goes on.
    if (encodeWebViewFrame(message).isEmpty())
        message.payload = QJsonObject{{"ok", false}, {"error", "result_too_large"}};
    send(message);
}

void HostRuntime::event(const QString& action, const QJsonObject& payload) {
    send(HostMessage{HostMessage::Kind::Event, action, 0, generation_, payload});
}

int HostRuntime::onInputReadyThunk(int, unsigned condition, void* self) {
    return static_cast<HostRuntime*>(self)->onInputReady(condition) ? 1 : 0;
}

// Reads until the input would block, so one wake-up can deliver many frames. Each path that
// returns false clears inputWatch_, because GLib then drops the source.
bool HostRuntime::onInputReady(unsigned condition) {
    std::vector<char> chunk(kReadChunk);
    while (!closing_ && !stopping_) {
        const ssize_t count = ::read(0, chunk.data(), kReadChunk);
        if (count > 0) {
            // The byte array is only a view of the buffer, which the next read overwrites, so it
            // must be consumed before the loop continues.
            consume(QByteArray::fromRawData(chunk.data(), static_cast<int>(count)));
            continue;
        }
        if (count == 0) {
            // End of input between two frames is the client leaving in order; inside a frame it is
            // a failure.
            close(!decoder_.isAtFrameBoundary());
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            close(true);
        }
        break;
    }
    if (stopping_) {
        inputWatch_ = 0;
        return false;
    }
    // Data still readable was taken by the loop above, so a hang-up cuts off no complete frame.
    // Closing here also stops the watch from firing again and again on the same condition.
    if (!closing_ && (condition & (kIoErr | kIoHup | kIoNval)) != 0) close(!decoder_.isAtFrameBoundary());
    if (!closing_) return true;
    inputWatch_ = 0;
    return false;
}

void HostRuntime::consume(const QByteArray& chunk) {
    QVector<HostMessage> frames;
    if (!decoder_.decode(chunk, &frames)) {
        ORVO_LOG_WARN(kLogTag) << "webview_channel result=failed reason=bad_frame";
        close(true);
        return;
    }
    for (const HostMessage& frame : frames) {
        if (stopping_) return;
        // Ids must rise strictly: after 5, a 6 is taken, but another 5 or a 4 closes the host.
        // Once closing has begun, close(true) returns immediately, so the remaining frames of the
        // batch are skipped without changing the outcome.
        if (closing_ || frame.kind != HostMessage::Kind::Command || frame.id <= lastCommandId_) {
            close(true);
            continue;
        }
        lastCommandId_ = frame.id;
        command(frame);
    }
}

int HostRuntime::onOutputReadyThunk(int, unsigned condition, void* self) {
    return static_cast<HostRuntime*>(self)->onOutputReady(condition) ? 1 : 0;
}

bool HostRuntime::onOutputReady(unsigned condition) {
    if ((condition & (kIoErr | kIoHup | kIoNval)) != 0) {
        outputWatch_ = 0;
        quit(true);
        return false;
    }
    while (!output_.isEmpty()) {
        const ssize_t count = ::write(1, output_.constData(), static_cast<std::size_t>(output_.size()));
        if (count > 0) {
            // A write may take only part of the queue: of 100 bytes with 60 written, 40 stay at
            // the front for the next round. When the pipe is full, the watch stays and resumes
            // there.
            output_.remove(0, static_cast<int>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            outputWatch_ = 0;
            quit(true);
            return false;
        }
    }
    outputWatch_ = 0;
    // An empty queue while closing means that "closed" has been written, so the loop can end
    // before the deadline.
    if (closing_) api_.gtk_main_quit();
    return false;
}

// --- Commands --------------------------------------------------------------

void HostRuntime::command(const HostMessage& message) {
    // The order of the tests is the protocol: "close" works at any time, and anything but
    // "configure" before configuration is a failure. Navigation comes before the page check
    // because it carries the next page's number, not the current one.
    const QString& action = message.action;
    if (action == "close") return close(false);
    if (action == "configure") return configure(message);
    if (!configured_) return close(true);
    if (action == "visibility") return visibility(message);
    if (action == "navigate" || action == "load_html" || action == "back" || action == "reload")
        return navigation(message);
    // A page can start a load itself and raise generation_ while a command is on its way, so a
    // mismatch is answered as stale and does not close the host.
    if (message.generation != generation_) return reply(message, false, {}, "stale_page");
    pageCommand(message);
}

// A malformed command or origin closes the host, but a refused proxy is only reported: configured_
// stays false, the deadline keeps running, and the client may try again.
void HostRuntime::configure(const HostMessage& message) {
    const QJsonObject& payload = message.payload;
    const QJsonValue origins = payload.value("origins");
    const QJsonValue userAgent = payload.value("user_agent");
    if (configured_ || message.generation != 0 || !origins.isArray() || origins.toArray().size() > kMaxOrigins ||
        !isTextWithoutNul(userAgent, kMaxUserAgent))
        return close(true);
    // Origins count only once the whole command succeeds, so a refused
    // configure leaves nothing behind and the cap holds across retries.
    QStringList accepted;
    for (const QJsonValue& origin : origins.toArray()) {
        if (!origin.isString() || !isAllowedOrigin(origin.toString())) return close(true);
        accepted.append(origin.toString());
    }
    if (!applyProxy(payload)) return reply(message, false, {}, "invalid_proxy");

    allowedOrigins_ = accepted;
    // An empty user agent leaves WebKit's own in place.
    if (!userAgent.toString().isEmpty()) {
        const std::string text = userAgent.toString().toStdString();
        api_.webkit_settings_set_user_agent(api_.webkit_web_view_get_settings(webView_), text.c_str());
    }
    configured_ = true;
    if (timer_ != 0) api_.g_source_remove(timer_);
    timer_ = 0;
    // An embedded window stays hidden until a "visibility" command shows it.
    if (!embedded_) api_.gtk_widget_show_all(window_);
    reply(message, true, {}, {});
}

bool HostRuntime::applyProxy(const QJsonObject& payload) {
    const QJsonValue proxy = payload.value("proxy");
    if (!proxy.isObject()) return false;
    const QJsonObject settings = proxy.toObject();
    const QJsonValue modeValue = settings.value("mode");
    if (!modeValue.isDouble()) return false;
    const double mode = modeValue.toDouble();
    // The mode is compared as a double, so a fraction such as 1.5 matches no mode and is refused
    // instead of being cut to 1.
    if (mode == 0 || mode == 1) {
        api_.webkit_web_context_set_network_proxy_settings(context_, static_cast<int>(mode), nullptr);
        return true;
    }
    if (mode != kProxyModeCustom) return false;
    for (const char* name : {"url", "username", "password", "bypass"})
        if (!isTextWithoutNul(settings.value(name), kMaxProxyText)) return false;
    const QString url = settings.value("url").toString();
    if (!isProxyAddress(url)) return false;

    const std::vector<std::string> hosts = proxyBypassList(settings.value("bypass").toString());
    // These pointers refer to the strings in hosts, which must stay unchanged until the settings
    // are built. The null entry ends the list for WebKit.
    std::vector<const char*> ignore;
    for (const std::string& host : hosts) ignore.push_back(host.c_str());
    ignore.push_back(nullptr);
    const QByteArray encoded = QUrl(url, QUrl::StrictMode).toEncoded();
    void* proxySettings = api_.webkit_network_proxy_settings_new(encoded.constData(), ignore.data());
    if (proxySettings == nullptr) return false;
    api_.webkit_web_context_set_network_proxy_settings(context_, kProxyModeCustom, proxySettings);
    api_.webkit_network_proxy_settings_free(proxySettings);
    // The address itself may not carry user information, so the credentials are kept apart for
    // onAuthenticate(), and only once the proxy has been applied.
    proxyUser_ = settings.value("username").toString().toStdString();
    proxyPassword_ = settings.value("password").toString().toStdString();
    return true;
}

void HostRuntime::visibility(const HostMessage& message) {
    const QJsonObject& payload = message.payload;
    const QJsonValue visible = payload.value("visible");
    if (!visible.isBool()) return close(true);
    if (payload.contains("width") || payload.contains("height")) {
        // Width and height come as a pair: a missing one is no number and closes the host.
        if (!isWindowSide(payload.value("width")) || !isWindowSide(payload.value("height"))) return close(true);
        const int width = payload.value("width").toInt();
        const int height = payload.value("height").toInt();
        // The default size counts for a window not shown yet, the resize for one already shown.
        api_.gtk_window_set_default_size(window_, width, height);
        api_.gtk_window_resize(window_, width, height);
    }
    if (visible.toBool())
        api_.gtk_widget_show_all(window_);
    else
        api_.gtk_widget_hide(window_);
    reply(message, true, {}, {});
}

void HostRuntime::navigation(const HostMessage& message) {
    // Only the next number is accepted: at generation 4 it must be 5. The test for the maximum
    // keeps the sum from wrapping to 0, which stands for no page yet.
    if (generation_ == std::numeric_limits<std::uint64_t>::max() || message.generation != generation_ + 1)
        return close(true);
    // The number is used up even if the command is refused below: after a rejected 5, the next
    // navigation must carry 6.
    generation_ = message.generation;
    const QString& action = message.action;
    const QJsonObject& payload = message.payload;
    const QString url = payload.value("url").toString();
    if (action == "navigate" || action == "load_html") {
        if (url.size() > kMaxNavigationUrl || !isAllowedUrl(url, allowedOrigins_))
            return reply(message, false, {}, "origin_rejected");
        // The limit passed here is the largest int, so in effect only the type and the absence of
        // NUL are checked.
        if (action == "load_html" && !isTextWithoutNul(payload.value("html"), std::numeric_limits<int>::max()))
            return close(true);
    } else if (action == "back" && !api_.webkit_web_view_can_go_back(webView_)) {
        return reply(message, false, {}, "no_history");
    }

    cancelPendingChooser();
    pageLifetime_ = std::make_shared<int>(0);
    pendingEvaluations_ = 0;
    // A cancelled GCancellable stays cancelled, so the new page needs a fresh one after the old
    // page's operations are stopped.
    if (cancellable_ != nullptr) {
        api_.g_cancellable_cancel(cancellable_);
        api_.g_object_unref(cancellable_);
    }
    cancellable_ = api_.g_cancellable_new();
    // Set before the load begins, so onLoadChanged() takes the coming start for this command's and
    // does not raise the generation again. The scripts must also be in place before the page
    // loads.
    commandNavigationPending_ = true;
    installScripts();
    // Queued before the load call, so the client sees this reply ahead of "navigation_started".
    reply(message, true, {}, {});

    const std::string target = url.toStdString();
    if (action == "navigate") {
        api_.webkit_web_view_load_uri(webView_, target.c_str());
    } else if (action == "load_html") {
        const std::string html = payload.value("html").toString().toStdString();
        // The address serves as the base for relative links in the given text.
        api_.webkit_web_view_load_html(webView_, html.c_str(), target.c_str());
    } else if (action == "back") {
        api_.webkit_web_view_go_back(webView_);
    } else {
        api_.webkit_web_view_reload(webView_);
    }
}

void HostRuntime::pageCommand(const HostMessage& message) {
    if (message.action == "evaluate") return evaluate(message);
    const QJsonValue request = message.payload.value("request");
    // Whatever is not "evaluate" must name the open chooser. The serial is compared as a double
    // because the "file_chooser" event sent it as one. A wrong number also cancels the open
    // chooser, so the page is not left waiting.
    if (!request.isDouble() || request.toDouble() <= 0 || pendingChooser_ == nullptr ||
        request.toDouble() != static_cast<double>(chooserSerial_)) {
        cancelPendingChooser();
        return reply(message, false, {}, "no_pending_file_chooser");
    }
    if (message.action == "file_chooser_cancel") {
        cancelPendingChooser();
        return reply(message, true, {}, {});
    }
    const QJsonValue files = message.payload.value("files");
    const QJsonArray list = files.toArray();
    std::vector<std::string> paths;
    bool valid = files.isArray() && !list.isEmpty() && list.size() <= kMaxChooserFiles;
    for (const QJsonValue& file : list) {
        const std::string path = file.toString().toStdString();
        // One bad entry refuses the whole list: each must be an absolute path of at most 4096
        // bytes. A value that is not text becomes an empty path and fails too.
        valid = valid && file.isString() && !path.empty() && path.front() == '/' && path.size() <= 4096 &&
                path.find('\0') == std::string::npos;
        paths.push_back(path);
    }
    if (!valid) {
        cancelPendingChooser();
        return reply(message, false, {}, "invalid_files");
    }
    std::vector<const char*> pointers;
    // Taken only after paths is complete, because a growing vector moves its strings and would
    // leave earlier pointers dangling.
    for (const std::string& path : paths) pointers.push_back(path.c_str());
    pointers.push_back(nullptr);
    api_.webkit_file_chooser_request_select_files(pendingChooser_, pointers.data());
    // The request has its answer, so only the reference is released; cancelPendingChooser() would
    // cancel it as well.
    api_.g_object_unref(pendingChooser_);
    pendingChooser_ = nullptr;
    reply(message, true, {}, {});
}

}  // namespace client_ui::webview
