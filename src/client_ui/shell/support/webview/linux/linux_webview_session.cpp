/*
 * Runs one web-view host process at a time, exchanging framed messages over its stdin and stdout
 * and turning them into Qt signals. A run goes from Idle through Starting, Ready and Closing back
 * to Idle: start() launches the host, its ready event triggers the configure command, and an
 * accepted configure reply makes the session Ready. Commands take rising ids and wait in pending_
 * until a reply, a timeout, a newer navigation or the end of the run takes them out. A generation
 * number, raised by navigation, tells the current page from earlier ones. Slots may delete the
 * session or call back into it, so code that carries on after emitting checks a QPointer first.
 */
#include "client_ui/shell/support/webview/linux/linux_webview_session.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <vector>

#include "client_ui/shell/support/webview/webview_url_policy.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "utils/log/log_line.h"

namespace client_ui::webview {
namespace {

constexpr const char* kTag = "Client.WebView.Session";
constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();
constexpr int kReadChunk = 65536;
constexpr int kMaxOrigins = 16;
// The user agent, URL, HTML and script limits are compared with QString::size(), so they count
// UTF-16 units. The two limits with Bytes in their name are compared with the UTF-8 length, where
// one accented letter already counts as two.
constexpr int kMaxUserAgent = 2048;
constexpr int kMaxUrl = 16384;
constexpr int kMaxHtml = 524288;
constexpr int kMaxScript = 262144;
constexpr int kMaxBridgePayloadBytes = 65536;
constexpr int kMaxFiles = 16;
constexpr int kMaxPathBytes = 4096;
constexpr int kMaxMimeTypes = 32;
constexpr int kMaxMimeTypeLength = 128;
constexpr std::uint64_t kMaxWindowId = 4294967295ULL;

// Text holding this character is refused in the user agent, HTML, scripts and file paths.
const QChar kNul(u'\0');

QString actionOf(const char* text) { return QString::fromLatin1(text); }

// A JSON number that is a whole number above 0 and fits in 64 bits.
bool positiveWholeNumber(const QJsonValue& value, std::uint64_t* out) {
    if (!value.isDouble()) return false;
    const double number = value.toDouble();
    // The negated comparison also rejects NaN. The upper bound has to be tested before the cast,
    // because converting an out-of-range double to an integer is undefined. The round trip then
    // catches fractions: 2.5 casts to 2, and 2.0 differs from 2.5.
    if (!(number >= 1.0) || number >= 18446744073709551616.0 ||
        number != static_cast<double>(static_cast<std::uint64_t>(number)))
        return false;
    *out = static_cast<std::uint64_t>(number);
    return true;
}

}  // namespace

LinuxWebViewSession::LinuxWebViewSession(HostMode mode, QObject* parent) : QObject(parent), mode_(mode) {
    // Deadlines are promises to the user; coarse timers may fire 5 % early.
    startupTimer_.setTimerType(Qt::PreciseTimer);
    killTimer_.setTimerType(Qt::PreciseTimer);
    startupTimer_.setSingleShot(true);
    killTimer_.setSingleShot(true);
    // Unlike the two single-shot timers, this one repeats for the whole run and is stopped in
    // finishRun().
    sweepTimer_.setInterval(kSweepIntervalMs);
    connect(&startupTimer_, &QTimer::timeout, this, &LinuxWebViewSession::onStartupTimeout);
    connect(&killTimer_, &QTimer::timeout, this, &LinuxWebViewSession::onKillTimeout);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &LinuxWebViewSession::onReadyReadStandardOutput);
    // The host's stderr is read and thrown away, so that it does not pile up in QProcess's buffer
    // during a long run.
    connect(&process_, &QProcess::readyReadStandardError, this, [this] { process_.readAllStandardError(); });
    connect(&process_, &QProcess::errorOccurred, this, &LinuxWebViewSession::onProcessError);
    connect(&process_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &LinuxWebViewSession::onProcessFinished);
    connect(&sweepTimer_, &QTimer::timeout, this, &LinuxWebViewSession::onRequestSweep);
}

// Disconnecting comes first, so that killing the process cannot call slots of an object being
// destroyed. The wait blocks the calling thread for up to a second while the process is reaped. No
// closed() is emitted on this path.
LinuxWebViewSession::~LinuxWebViewSession() {
    process_.disconnect(this);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

// True means that the launch was requested, not that the host works; that is reported later by
// ready() or hostError(). A wrong platform or a missing host emits hostError(), while bad
// arguments or an unusable proxy just return false. In each of these cases the state stays Idle,
// so start() can be called again.
bool LinuxWebViewSession::start(const QStringList& origins, const QString& userAgent) {
    if (state_ != Idle) return false;
    // The host identifies its page window by an X window id, which only means something on the X11
    // platform plugin.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        Q_EMIT hostError(QStringLiteral("unsupported_display"));
        return false;
    }
    if (origins.size() > kMaxOrigins || userAgent.size() > kMaxUserAgent || userAgent.contains(kNul)) return false;
    for (const QString& origin : origins)
        if (!isAllowedOrigin(origin)) return false;

    const QString hostPath = QCoreApplication::applicationDirPath() + QStringLiteral("/orvo_webview_host");
    const QFileInfo hostFile(hostPath);
    if (!hostFile.isFile() || !hostFile.isExecutable()) {
        Q_EMIT hostError(QStringLiteral("host_missing"));
        return false;
    }
    origins_ = origins;
    userAgent_ = userAgent;
    if (!buildProxy()) return false;

    ++runNumber_;
    // Each run numbers its ids and generations from zero again; handleReady() relies on lastId_
    // being 0 until configure has been sent.
    generation_ = 0;
    lastId_ = 0;
    windowId_ = 0;
    pending_.clear();
    // A fresh decoder drops any partial frame left by the previous run, which would otherwise be
    // joined to the first bytes of the new one.
    decoder_ = WebViewFrameDecoder();
    // Request deadlines are measured on this clock, so it may restart only while pending_ is
    // empty.
    clock_.restart();

    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setProgram(hostPath);
    process_.setArguments({mode_ == Embedded ? QStringLiteral("--embedded") : QStringLiteral("--standalone")});
    // The state and timers are set before the launch, so that a handler called for the process
    // finds a run in progress.
    state_ = Starting;
    startupTimer_.start(kStartupTimeoutMs);
    sweepTimer_.start();
    process_.start(QIODevice::ReadWrite);
    return true;
}

// The proxy as the host's network-proxy setting names it: 0 follows the
// system, 1 goes direct, 2 is the given proxy.
bool LinuxWebViewSession::buildProxy() {
    using shared::business_api::ProxySettingType;
    using shared::business_api::ProxyType;
    const auto config = shared::business_api::NetworkProxyManager::instance().getConfig(false);
    if (config.settingType == static_cast<std::int32_t>(ProxySettingType::System)) {
        proxy_ = QJsonObject{{QStringLiteral("mode"), 0}};
        return true;
    }
    // Any setting other than System or Manual, including an unknown value, ends up as a direct
    // connection.
    if (config.settingType != static_cast<std::int32_t>(ProxySettingType::Manual)) {
        proxy_ = QJsonObject{{QStringLiteral("mode"), 1}};
        return true;
    }
    QUrl url;
    // A manual proxy type other than Https or Socks5 is treated as plain HTTP.
    url.setScheme(config.type == static_cast<std::int32_t>(ProxyType::Https)    ? QStringLiteral("https")
                  : config.type == static_cast<std::int32_t>(ProxyType::Socks5) ? QStringLiteral("socks5")
                                                                                : QStringLiteral("http"));
    url.setHost(QString::fromStdString(config.host));
    url.setPort(config.port);
    // An incomplete manual proxy makes start() return false; the session does not fall back to a
    // direct connection.
    if (config.host.empty() || config.port == 0 || !url.isValid()) return false;
    // The credentials travel in their own fields and are not put into the URL, so they need no
    // escaping there.
    proxy_ = QJsonObject{{QStringLiteral("mode"), 2},
                         {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)},
                         {QStringLiteral("username"), QString::fromStdString(config.username)},
                         {QStringLiteral("password"), QString::fromStdString(config.password)},
                         {QStringLiteral("bypass"), QString::fromStdString(config.bypass)}};
    return true;
}

// Returns the id of the queued command, or 0 if nothing was sent. An id is used up only once the
// write is accepted: with lastId_ at 7, a frame that cannot be encoded leaves it at 7 and the next
// good command gets 8. A transport problem ends the session through fail(), whose signals may
// delete this object, so callers must check before using members after a 0.
std::uint64_t LinuxWebViewSession::sendCommand(const QString& action, const QJsonObject& payload,
                                               std::uint64_t generation) {
    // A host that has already written may still count as starting until
    // Qt has seen its exec; its input pipe takes writes all the same.
    if (process_.state() == QProcess::NotRunning || pending_.size() >= kMaxPending || lastId_ == kMaxId) return 0;
    const std::uint64_t id = lastId_ + 1;
    const QByteArray frame =
        encodeWebViewFrame(HostMessage{HostMessage::Kind::Command, action, id, generation, payload});
    if (frame.isEmpty()) return 0;
    // Qt buffers writes without a limit of its own. A host that stops reading would let this
    // buffer grow, so crossing the limit ends the run.
    if (process_.bytesToWrite() + frame.size() > kMaxWriteBuffer) {
        fail(QStringLiteral("transport_overflow"));
        return 0;
    }
    if (process_.write(frame) != frame.size()) {
        fail(QStringLiteral("transport_failed"));
        return 0;
    }
    lastId_ = id;
    pending_.insert(id, PendingRequest{action, generation, clock_.elapsed() + kRequestTimeoutMs});
    return id;
}

// Sends a command that starts a new page generation. With generation_ at 3 the command carries 4,
// and requests still waiting are finished with navigation_changed, apart from visibility.
// generation_ moves on only if the command was sent.
std::uint64_t LinuxWebViewSession::sendNavigationCommand(const QString& action, const QJsonObject& payload) {
    if (state_ != Ready || generation_ == kMaxId || lastId_ == kMaxId) return 0;
    const std::uint64_t next = generation_ + 1;
    // A trial encoding with the next id. If the payload cannot be framed, the call returns before
    // any waiting request has been failed for a navigation that would not happen.
    if (encodeWebViewFrame(HostMessage{HostMessage::Kind::Command, action, lastId_ + 1, next, payload}).isEmpty())
        return 0;
    QPointer<LinuxWebViewSession> self(this);
    // Slots run inside failPending() and may close or delete the session. A false result means it
    // is gone, and the short circuit then keeps state_ from being read.
    if (!failPending(QStringLiteral("navigation_changed"), true) || state_ != Ready) return 0;
    const std::uint64_t id = sendCommand(action, payload, next);
    if (id != 0 && self) generation_ = next;
    return id;
}

std::uint64_t LinuxWebViewSession::navigate(const QString& url) {
    // Checked against the origins given to start(), so the set of reachable origins is fixed for
    // the run.
    if (url.size() > kMaxUrl || !isAllowedUrl(url, origins_)) return 0;
    return sendNavigationCommand(actionOf("navigate"), {{QStringLiteral("url"), url}});
}

std::uint64_t LinuxWebViewSession::loadHtml(const QString& html, const QString& baseUrl) {
    if (html.size() > kMaxHtml || html.contains(kNul) || !isAllowedUrl(baseUrl, origins_)) return 0;
    return sendNavigationCommand(actionOf("load_html"),
                                 {{QStringLiteral("url"), baseUrl}, {QStringLiteral("html"), html}});
}

std::uint64_t LinuxWebViewSession::goBack() {
    // Generation 0 means that no navigation has happened in this run, so there is no page to go
    // back from.
    if (generation_ == 0) return 0;
    return sendNavigationCommand(actionOf("back"), {});
}

std::uint64_t LinuxWebViewSession::reload() {
    if (generation_ == 0) return 0;
    return sendNavigationCommand(actionOf("reload"), {});
}

std::uint64_t LinuxWebViewSession::evaluate(const QString& script) {
    if (state_ != Ready || generation_ == 0 || script.isEmpty() || script.contains(kNul) || script.size() > kMaxScript)
        return 0;
    return sendCommand(actionOf("evaluate"), {{QStringLiteral("script"), script}}, generation_);
}

std::uint64_t LinuxWebViewSession::setVisibility(bool visible, const QSize& size) {
    if (state_ != Ready) return 0;
    QJsonObject payload{{QStringLiteral("visible"), visible}};
    // A default-constructed QSize is -1 by -1, so it sends only the visible flag; 0 by 0 is sent
    // as a real size.
    if (size.width() >= 0 && size.height() >= 0) {
        payload.insert(QStringLiteral("width"), size.width());
        payload.insert(QStringLiteral("height"), size.height());
    }
    // Visibility belongs to the window and not to a page, so it is allowed in generation 0, before
    // the first navigation.
    return sendCommand(actionOf("visibility"), payload, generation_);
}

// Answers a call made by the page. The generation must be the current one, so that an answer meant
// for an earlier page never reaches its successor. True means the script was sent, not that it
// ran; its outcome arrives as a scriptFinished() whose id the caller was not given.
bool LinuxWebViewSession::sendBridgeReply(std::uint64_t generation, const QString& callbackId, bool success,
                                          const QString& payload) {
    if (generation == 0 || state_ != Ready || generation != generation_) return false;
    const auto callback = parseCanonicalDecimal(callbackId);
    if (!callback || *callback == 0 || payload.toUtf8().size() > kMaxBridgePayloadBytes) return false;
    // Building the arguments as JSON quotes and escapes them for the script. Generation 3,
    // callback 12, success and the payload hi become ["3","12",true,"hi"]. The generation goes as
    // a string because a JavaScript number is exact only up to 2^53.
    const QJsonArray arguments{QString::number(generation), callbackId, success, payload};
    const QString script = QStringLiteral("window.__zrbBridgeReply && window.__zrbBridgeReply.apply(null,%1)")
                               .arg(QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    return evaluate(script) != 0;
}

std::uint64_t LinuxWebViewSession::selectFiles(std::uint64_t generation, std::uint64_t request,
                                               const QStringList& files) {
    if (generation == 0 || state_ != Ready || generation != generation_) return 0;
    if (files.isEmpty() || files.size() > kMaxFiles) return 0;
    QJsonArray paths;
    for (const QString& file : files) {
        // One relative, empty or overlong path rejects the whole selection, so the page never
        // receives part of it.
        if (file.isEmpty() || file.contains(kNul) || !file.startsWith(QLatin1Char('/')) ||
            file.toUtf8().size() > kMaxPathBytes)
            return 0;
        paths.append(file);
    }
    return sendCommand(actionOf("file_chooser_select"),
                       {{QStringLiteral("request"), static_cast<double>(request)}, {QStringLiteral("files"), paths}},
                       generation);
}

std::uint64_t LinuxWebViewSession::cancelFileChooser(std::uint64_t generation, std::uint64_t request) {
    if (generation == 0 || state_ != Ready || generation != generation_) return 0;
    return sendCommand(actionOf("file_chooser_cancel"), {{QStringLiteral("request"), static_cast<double>(request)}},
                       generation);
}

void LinuxWebViewSession::close() {
    if (!isLive()) return;
    // Leaving Ready before the signals go out means that a slot calling navigate(), evaluate() or
    // setVisibility() gets 0 and adds no new request.
    state_ = Closing;
    startupTimer_.stop();
    QPointer<LinuxWebViewSession> self(this);
    Q_EMIT aboutToClose();
    if (!self || !failPending(QStringLiteral("closed"))) return;
    switch (process_.state()) {
        case QProcess::Running: {
            if (lastId_ == kMaxId) {
                process_.kill();
            } else {
                ++lastId_;
                // Written directly and not through sendCommand(): closing must work even when
                // pending_ is full, and no entry should wait for a reply.
                const QByteArray frame = encodeWebViewFrame(
                    HostMessage{HostMessage::Kind::Command, actionOf("close"), lastId_, generation_, {}});
                if (process_.write(frame) != frame.size()) process_.kill();
            }
            // The host gets this long to exit by itself before onKillTimeout() kills it.
            killTimer_.start(kKillTimeoutMs);
            break;
        }
        case QProcess::Starting:
            // No close command is sent to a process that is still starting; it is killed at once.
            process_.kill();
            killTimer_.start(kKillTimeoutMs);
            break;
        case QProcess::NotRunning:
            // With no process left, no finished signal will come, so the run is completed here.
            onProcessFinished(0, QProcess::NormalExit);
            break;
    }
}

// Ends the run on an error. Listeners see aboutToClose() first, then the results of waiting
// requests, then hostError() with the code. Unlike close(), it kills the host without asking it to
// exit; finishRun() follows when the process has ended.
void LinuxWebViewSession::fail(const QString& code) {
    if (!isLive()) return;
    ORVO_LOG_WARN(kTag) << "webview_session result=failed code=" << code.toStdString()
                        << " host_pid=" << static_cast<long long>(process_.processId());
    state_ = Closing;
    startupTimer_.stop();
    QPointer<LinuxWebViewSession> self(this);
    Q_EMIT aboutToClose();
    if (!self || !failPending(code)) return;
    Q_EMIT hostError(code);
    if (!self) return;
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        killTimer_.start(kKillTimeoutMs);
    }
}

// Finishes waiting requests with the given reason and returns false if a slot deleted the session,
// in which case the caller must not touch members. With keepVisibility, visibility requests stay,
// since a navigation does not change whether the window is shown.
bool LinuxWebViewSession::failPending(const QString& reason, bool keepVisibility) {
    std::vector<std::pair<std::uint64_t, QString>> taken;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (keepVisibility && it.value().action == QLatin1String("visibility")) {
            ++it;
            continue;
        }
        // Entries are taken out before anything is emitted, because slots may send commands and so
        // change pending_ during the loop.
        taken.emplace_back(it.key(), it.value().action);
        it = pending_.erase(it);
    }
    // Sorting by id reports the results in the order the commands were sent.
    std::sort(taken.begin(), taken.end());
    QPointer<LinuxWebViewSession> self(this);
    for (const auto& [id, action] : taken) {
        // The session sends configure itself, so no caller is waiting for its id.
        if (action == QLatin1String("configure")) continue;
        if (action == QLatin1String("evaluate"))
            Q_EMIT scriptFinished(id, QString(), reason);
        else
            Q_EMIT commandFinished(id, false, reason);
        if (!self) return false;
    }
    return true;
}

void LinuxWebViewSession::onReadyReadStandardOutput() {
    QPointer<LinuxWebViewSession> self(this);
    while (self && process_.bytesAvailable() > 0) {
        const QByteArray chunk = process_.read(kReadChunk);
        if (chunk.isEmpty()) return;
        QVector<HostMessage> messages;
        // A chunk may hold several frames, or only part of one, which the decoder keeps for the
        // next read.
        if (!decoder_.decode(chunk, &messages)) {
            fail(QStringLiteral("invalid_protocol"));
            return;
        }
        for (const HostMessage& message : messages) {
            handleFrame(message);
            if (!self) return;
        }
    }
}

void LinuxWebViewSession::handleFrame(const HostMessage& message) {
    // Closing can happen halfway through a decoded batch; the frames after that point are dropped
    // here.
    if (!isLive()) return;
    switch (message.kind) {
        case HostMessage::Kind::Command:
            fail(QStringLiteral("unexpected_command"));
            return;
        case HostMessage::Kind::Event:
            handleEvent(message);
            return;
        case HostMessage::Kind::Reply:
            handleReply(message);
            return;
    }
}

void LinuxWebViewSession::handleReady(const HostMessage& message) {
    const QJsonValue window = message.payload.value(QStringLiteral("window"));
    const auto parsed = window.isString() ? parseCanonicalDecimal(window.toString()) : std::nullopt;
    if (parsed) windowId_ = *parsed;
    const QString api = message.payload.value(QStringLiteral("api")).toString();
    const auto id = parsed.value_or(0);  // 0: no id, never a valid one
    // Only one ready is accepted per run. Sending configure raises lastId_ to 1, so a second ready
    // fails this test even while the state is still Starting. The window id must lie between 1 and
    // the largest 32-bit value.
    const bool valid = state_ == Starting && lastId_ == 0 && message.generation == 0 && id >= 1 &&
                       id <= kMaxWindowId && (api == QLatin1String("4.0") || api == QLatin1String("4.1"));
    if (!valid) {
        fail(QStringLiteral("invalid_handshake"));
        return;
    }
    QJsonArray origins;
    for (const QString& origin : origins_) origins.append(origin);
    const QJsonObject payload{{QStringLiteral("origins"), origins},
                              {QStringLiteral("user_agent"), userAgent_},
                              {QStringLiteral("proxy"), proxy_}};
    QPointer<LinuxWebViewSession> self(this);
    // The state stays Starting until configure is answered, so the startup timer covers the
    // handshake as well as the launch. sendCommand() may already have failed the session, hence
    // the check on self.
    if (sendCommand(actionOf("configure"), payload, 0) == 0 && self) fail(QStringLiteral("configure_failed"));
}

// Decides whether an event still counts. With generation_ at 4, an event of 3 is dropped, 4
// passes, and 5 is adopted after the older requests are failed, which covers page changes the host
// reports without a command from here. The final isLive() is needed because those signals may have
// closed the session.
bool LinuxWebViewSession::applyGenerationRule(std::uint64_t generation) {
    if (generation < generation_) return false;
    if (generation > generation_) {
        generation_ = generation;
        QPointer<LinuxWebViewSession> self(this);
        if (!failPending(QStringLiteral("navigation_changed"), true) || !self) return false;
    }
    return isLive();
}

void LinuxWebViewSession::handleEvent(const HostMessage& message) {
    const QString& action = message.action;
    const QJsonObject& payload = message.payload;
    if (action == QLatin1String("ready")) {
        handleReady(message);
    } else if (action == QLatin1String("closed")) {
        close();
    } else if (action == QLatin1String("bridge")) {
        // Bridge and file chooser events need an exact match and cannot raise the generation, as
        // their answers are tied to the page that asked.
        if (state_ == Ready && message.generation == generation_)
            Q_EMIT bridgeMessage(message.generation, payload.value(QStringLiteral("callback")).toString(),
                                 payload.value(QStringLiteral("message")).toString());
    } else if (action == QLatin1String("file_chooser")) {
        if (state_ == Ready && message.generation == generation_) handleFileChooser(message);
    } else if (applyGenerationRule(message.generation)) {
        if (action == QLatin1String("navigation_started")) {
            Q_EMIT navigationStarted(generation_);
        } else if (action == QLatin1String("navigation_finished")) {
            Q_EMIT navigationFinished(payload.value(QStringLiteral("ok")).toBool(),
                                      payload.value(QStringLiteral("url")).toString());
        } else if (action == QLatin1String("history")) {
            Q_EMIT historyChanged(payload.value(QStringLiteral("can_go_back")).toBool());
        } else if (action == QLatin1String("error")) {
            Q_EMIT hostError(payload.value(QStringLiteral("code")).toString());
        }
    }
}

void LinuxWebViewSession::handleFileChooser(const HostMessage& message) {
    std::uint64_t request = 0;
    const QJsonValue multiple = message.payload.value(QStringLiteral("multiple"));
    // A malformed chooser request is ignored and does not end the session. A missing mime_types
    // field gives an empty list.
    if (!positiveWholeNumber(message.payload.value(QStringLiteral("request")), &request) || !multiple.isBool()) return;
    const QJsonArray types = message.payload.value(QStringLiteral("mime_types")).toArray();
    if (types.size() > kMaxMimeTypes) return;
    QStringList mimeTypes;
    for (const QJsonValue& type : types) {
        if (!type.isString() || type.toString().size() > kMaxMimeTypeLength) return;
        mimeTypes.append(type.toString());
    }
    Q_EMIT fileChooserRequested(generation_, request, multiple.toBool(), mimeTypes);
}

void LinuxWebViewSession::handleReply(const HostMessage& message) {
    const auto entry = pending_.find(message.id);
    // A reply may arrive after its request timed out or was dropped by a navigation; it then has
    // no entry and is ignored.
    if (entry == pending_.end()) return;
    // Copied, because erasing the entry invalidates the iterator.
    const PendingRequest request = entry.value();
    pending_.erase(entry);
    const QJsonValue ok = message.payload.value(QStringLiteral("ok"));
    // The generation is compared with the one the request was sent under, not the current one. A
    // visibility command sent in generation 3 may therefore be answered properly after generation
    // 4 has begun.
    if (message.generation != request.generation || message.action != request.action || !ok.isBool()) {
        fail(QStringLiteral("invalid_reply"));
        return;
    }
    const QString error = message.payload.value(QStringLiteral("error")).toString();
    if (request.action == QLatin1String("configure")) {
        if (!ok.toBool()) {
            fail(QStringLiteral("configure_failed"));
        } else if (state_ == Starting) {
            startupTimer_.stop();
            // Set before ready() is emitted, so that a slot can navigate or set visibility
            // straight away.
            state_ = Ready;
            ORVO_LOG_INFO(kTag) << "webview_session result=ready host_pid="
                                << static_cast<long long>(process_.processId());
            Q_EMIT ready(windowId_);
        }
    } else if (request.action == QLatin1String("evaluate")) {
        Q_EMIT scriptFinished(message.id, message.payload.value(QStringLiteral("value")).toString(), error);
    } else {
        Q_EMIT commandFinished(message.id, ok.toBool(), error);
    }
}

void LinuxWebViewSession::onStartupTimeout() { fail(QStringLiteral("startup_timeout")); }

void LinuxWebViewSession::onKillTimeout() { process_.kill(); }

// Reports requests that have passed their deadline, at the first sweep that finds them. With a 10
// s limit and sweeps each second, a request sent at 0.2 s is due at 10.2 s and reported at about
// 11 s. A timeout does not end the session by itself; that is left to the listener.
void LinuxWebViewSession::onRequestSweep() {
    const qint64 now = clock_.elapsed();
    std::vector<std::uint64_t> expired;
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it)
        if (now >= it.value().deadline) expired.push_back(it.key());
    std::sort(expired.begin(), expired.end());
    QPointer<LinuxWebViewSession> self(this);
    for (const std::uint64_t id : expired) {
        if (!self || !isLive()) return;
        // Looked up again for each id, because a slot called for an earlier one may have removed
        // it.
        const auto entry = pending_.find(id);
        if (entry == pending_.end()) continue;
        const QString action = entry.value().action;
        pending_.erase(entry);
        if (action == QLatin1String("evaluate"))
            Q_EMIT scriptFinished(id, QString(), QStringLiteral("request_timeout"));
        else
            Q_EMIT commandFinished(id, false, QStringLiteral("request_timeout"));
    }
}

void LinuxWebViewSession::onProcessError(QProcess::ProcessError error) {
    // QProcess emits no finished signal when the launch fails, so that case is completed here. A
    // crash does emit finished and is handled there.
    if (error != QProcess::FailedToStart) return;
    QPointer<LinuxWebViewSession> self(this);
    fail(QStringLiteral("start_failed"));
    if (self && state_ == Closing) onProcessFinished(-1, QProcess::CrashExit);
}

void LinuxWebViewSession::onProcessFinished(int exitCode, QProcess::ExitStatus status) {
    if (state_ == Idle) return;
    QPointer<LinuxWebViewSession> self(this);
    // The host may have written its last frames just before exiting. They are read first, so that
    // an error it reported is handled before the exit is judged.
    onReadyReadStandardOutput();
    if (!self) return;
    // A partial frame means the host died in the middle of a message. During Closing that is
    // expected, because the host may have been killed.
    if (!decoder_.isAtFrameBoundary() && state_ != Closing) {
        fail(QStringLiteral("truncated_protocol"));
        if (!self) return;
    }
    if (isLive()) {
        // Still being live here means nobody asked the host to stop, so even a clean exit with
        // code 0 is an error.
        fail(exitCode != 0 || status == QProcess::CrashExit ? QStringLiteral("host_crashed")
                                                            : QStringLiteral("unexpected_exit"));
        if (!self) return;
    }
    finishRun(exitCode, status);
}

void LinuxWebViewSession::finishRun(int, QProcess::ExitStatus) {
    startupTimer_.stop();
    killTimer_.stop();
    sweepTimer_.stop();
    windowId_ = 0;
    // Runs while the state is not yet Idle, so a slot called from here cannot start a new run
    // whose state the next lines would overwrite.
    if (!failPending(QStringLiteral("closed"))) return;
    // Idle comes before closed(), so that a slot may call start() again at once. Nothing follows
    // the signal, so a slot may also delete the session.
    state_ = Idle;
    Q_EMIT closed();
}

}  // namespace client_ui::webview
