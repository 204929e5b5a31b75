#include "engine_core.h"

#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zodizazuvov {

namespace {
constexpr char kVersion[] = "zodizazuvov-standin 0.1.0";
constexpr std::int32_t kMaxSignalServers = 64;
constexpr std::chrono::milliseconds kProbeInterval{500};
// How long a media thread waits for the engine's lock. Bounded, because a
// thread holding the lock may be stopping (joining) that media thread.
constexpr std::chrono::milliseconds kMediaLockWait{5};

// The bounded wait as a try-lock loop: this toolchain's thread sanitizer does
// not see a timed lock taken and then reports every unlock after it.
std::unique_lock<std::timed_mutex> lockForMedia(std::timed_mutex& mutex) {
    const auto deadline = std::chrono::steady_clock::now() + kMediaLockWait;
    std::unique_lock lock(mutex, std::try_to_lock);
    while (!lock && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        lock.try_lock();
    }
    return lock;
}

std::uint64_t nowMicros() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}
}

std::string_view textOf(const char* data, std::int32_t length) {
    if (!data || length <= 0) return {};
    return {data, static_cast<std::size_t>(length)};
}

std::vector<net::Endpoint> parseSignalServers(const char* const* servers, const std::int32_t* lengths,
                                              std::int32_t count) {
    std::vector<net::Endpoint> endpoints;
    for (std::int32_t i = 0; i < count; ++i) {
        const char* server = servers[i];
        const std::int32_t length = lengths  ? lengths[i]
                                    : server ? static_cast<std::int32_t>(std::strlen(server))
                                             : 0;
        if (auto endpoint = net::parseEndpoint(textOf(server, length))) endpoints.push_back(*endpoint);
    }
    return endpoints;
}

EngineCore::EngineCore(Side side) : side_(side), loop_(*this) {
    TestHook::instance().setRaiser(side, [this](HookEvent event, std::uint32_t handle, int code) {
        raise(event, handle, code);
    });
    TestHook::instance().setMessenger(side, [this](std::uint32_t handle, const HookMessage& message) {
        deliver(handle, message);
    });
}

EngineCore::~EngineCore() {
    TestHook::instance().setRaiser(side_, nullptr);
    TestHook::instance().setMessenger(side_, nullptr);
    finalize();
}

void EngineCore::runAll(Fire& fire) {
    for (auto& f : fire) {
        if (!loop_.dispatching()) break;
        f();
    }
    fire.clear();
}

std::optional<int> EngineCore::hookBefore(std::string_view op) {
    auto& hook = TestHook::instance();
    hook.delay(side_, op);
    return hook.failure(side_, op);
}

void EngineCore::hookAfter(std::string_view op, std::uint32_t handle) {
    scheduleTriggers(hookTriggers(op), handle);
}

std::vector<HookTrigger> EngineCore::hookTriggers(std::string_view op) {
    return TestHook::instance().triggersAfter(side_, op);
}

void EngineCore::scheduleTriggers(const std::vector<HookTrigger>& triggers, std::uint32_t handle) {
    for (const auto& trigger : triggers) {
        loop_.postDelayed(std::chrono::milliseconds(trigger.afterMs),
                          [this, event = trigger.event, code = trigger.code, handle] { raise(event, handle, code); });
    }
}

int EngineCore::initialize(const char* logPath, const char* configPath, const char* suffix) {
    const std::string_view op = side_ == Side::kControlled ? "Initialize" : "Init";
    if (auto code = hookBefore(op)) return *code;
    if (!logPath || !configPath || !suffix) return kZodErrorInvalidArgument;
    std::lock_guard lock(mutex_);
    if (initialized_) return kZodOk;
    std::string name = std::string("zodizazuvov") + (side_ == Side::kControlled ? "_controlled" : "_controller");
    if (*suffix) name += std::string("_") + suffix;
    struct stat info {};
    if (*logPath && (::stat(logPath, &info) != 0 || !S_ISDIR(info.st_mode))) {
        ::mkdir(logPath, 0700);
    }
    log_.open(logPath, name + ".log");
    const bool configPresent = ::access(configPath, R_OK) == 0;
    log_.write("engine_initialize result=success side=%s config_present=%d",
               side_ == Side::kControlled ? "controlled" : "controller", configPresent ? 1 : 0);
    if (side_ == Side::kController) setRenderLog(&log_);
    loop_.start();
    initialized_ = true;
    loop_.postDelayed(kProbeInterval, [this] { probeRooms(); });
    return kZodOk;
}

void EngineCore::finalize() {
    {
        std::lock_guard lock(mutex_);
        if (!initialized_) return;
        initialized_ = false;
    }
    // Joining the loop first means no callback is running or will run.
    loop_.stop();
    std::map<std::uint32_t, RoomPtr> rooms;  // its media threads end after the lock is released
    std::lock_guard lock(mutex_);
    onFinalize();
    rooms.swap(rooms_);
    if (side_ == Side::kController && renderLog() == &log_) setRenderLog(nullptr);
    log_.write("engine_finalize result=success");
    log_.close();
}

bool EngineCore::initialized() const {
    std::lock_guard lock(mutex_);
    return initialized_;
}

int EngineCore::version(const char** text, int* length) {
    if (auto code = hookBefore("GetVersion")) return *code;
    if (!text || !length) return kZodErrorInvalidArgument;
    *text = kVersion;
    *length = static_cast<int>(sizeof kVersion - 1);
    return kZodOk;
}

std::uint32_t EngineCore::addRoom(RoomPtr room, std::function<void(std::uint32_t)> first) {
    std::uint32_t handle;
    {
        std::lock_guard lock(mutex_);
        if (!initialized_) return 0;
        handle = nextHandle_++;
        if (nextHandle_ == 0) nextHandle_ = 1;
        room->handle = handle;
        room->deadline = std::chrono::steady_clock::now() + room->connectBudget;
        rooms_[handle] = std::move(room);
    }
    loop_.post([this, handle, first = std::move(first)] {
        if (first) first(handle);
        connectNext(handle);
    });
    return handle;
}

EngineCore::RoomPtr EngineCore::findRoom(std::uint32_t handle) {
    auto it = rooms_.find(handle);
    return it == rooms_.end() ? nullptr : it->second;
}

EngineCore::RoomPtr EngineCore::removeRoom(std::uint32_t handle) {
    RoomPtr room;
    {
        std::lock_guard lock(mutex_);
        auto it = rooms_.find(handle);
        if (it == rooms_.end()) return nullptr;
        room = it->second;
        rooms_.erase(it);
    }
    loop_.removeLink(handle);
    return room;
}

void EngineCore::connectNext(std::uint32_t handle) {
    Fire fire;
    {
        std::lock_guard lock(mutex_);
        RoomPtr room = findRoom(handle);
        if (!room || room->linkUp) return;
        const auto& endpoint = room->servers[room->attempt % room->servers.size()];
        ++room->attempt;
        const int fd = net::startConnect(endpoint);
        if (fd >= 0) {
            room->link = loop_.addConnecting(handle, fd);
            return;
        }
        log_.write("relay_connect result=failed handle=%u errno=%d", handle, errno);
        if (std::chrono::steady_clock::now() + room->retryDelta >= room->deadline) {
            onConnectGaveUp(*room, fire);
            rooms_.erase(handle);
        } else {
            loop_.postDelayed(room->retryDelta, [this, handle] { connectNext(handle); });
        }
    }
    runAll(fire);
}

void EngineCore::onLinkConnectFailed(std::uint32_t handle, int error) {
    Fire fire;
    {
        std::lock_guard lock(mutex_);
        RoomPtr room = findRoom(handle);
        if (!room) return;
        room->link.reset();
        log_.write("relay_connect result=failed handle=%u errno=%d", handle, error);
        if (std::chrono::steady_clock::now() + room->retryDelta >= room->deadline) {
            // Give up: the program decides whether to ask for a new room.
            onConnectGaveUp(*room, fire);
            rooms_.erase(handle);
        } else {
            loop_.postDelayed(room->retryDelta, [this, handle] { connectNext(handle); });
        }
    }
    runAll(fire);
}

void EngineCore::onLinkConnected(std::uint32_t handle) {
    Fire fire;
    {
        std::lock_guard lock(mutex_);
        RoomPtr room = findRoom(handle);
        if (!room) return;
        room->linkUp = true;
        log_.write("relay_connect result=success handle=%u", handle);
        onJoinStart(*room, fire);
    }
    runAll(fire);
}

void EngineCore::onLinkFrame(std::uint32_t handle, const wire::FrameView& frame) {
    Fire fire;
    {
        std::lock_guard lock(mutex_);
        RoomPtr room = findRoom(handle);
        if (!room) return;
        onRelayFrame(*room, frame, fire);
    }
    runAll(fire);
}

void EngineCore::onLinkClosed(std::uint32_t handle) {
    Fire fire;
    {
        std::lock_guard lock(mutex_);
        RoomPtr room = findRoom(handle);
        if (!room) return;
        log_.write("relay_link result=lost handle=%u", handle);
        onRelayLost(*room, fire);
        rooms_.erase(handle);
    }
    runAll(fire);
}

void EngineCore::raise(HookEvent event, std::uint32_t handle, int code) {
    loop_.post([this, event, handle, code] {
        Fire fire;
        std::vector<std::uint32_t> gone;
        {
            std::lock_guard lock(mutex_);
            for (auto& [h, room] : rooms_) {
                if (handle != 0 && h != handle) continue;
                log_.write("test_hook_raise handle=%u event=%d", h, static_cast<int>(event));
                onHookEvent(*room, event, code, fire);
                if (event == HookEvent::kRoomLost || event == HookEvent::kKickOut) gone.push_back(h);
            }
            for (auto h : gone) rooms_.erase(h);
        }
        for (auto h : gone) loop_.removeLink(h);
        runAll(fire);
    });
}

void EngineCore::deliver(std::uint32_t handle, const HookMessage& message) {
    loop_.post([this, handle, message] {
        Fire fire;
        {
            std::lock_guard lock(mutex_);
            for (auto& [h, room] : rooms_) {
                if ((handle == 0 || h == handle) && room->joined) onHookMessage(*room, message, fire);
            }
        }
        runAll(fire);
    });
}

int EngineCore::sendPeer(std::uint32_t handle, std::string_view prefix, std::string_view body, bool requireSession,
                         bool mayWait) {
    std::shared_ptr<RelayLink> link;
    {
        std::lock_guard lock(mutex_);
        if (!initialized_) return kZodErrorNotInitialized;
        RoomPtr room = findRoom(handle);
        if (!room) return kZodErrorInvalidHandle;
        if (!room->linkUp || !room->joined || (requireSession && !room->sessionUp)) return kZodErrorNotConnected;
        link = room->link;
        room->bytesSent += prefix.size() + body.size();
    }
    // Sent outside the lock: a full queue makes this thread wait, and the
    // loop thread must stay free to drain it.
    const bool ok = link->send(wire::FrameType::kPeer, prefix, body, mayWait && !loop_.onLoopThread());
    return ok ? kZodOk : kZodErrorNotConnected;
}

}  // namespace zodizazuvov

namespace zodizazuvov {

int EngineCore::sendData(std::string_view op, std::uint32_t handle, wire::Channel channel, const char* data, int len) {
    if (auto code = hookBefore(op)) return *code;
    if (len < 0 || (!data && len > 0)) return kZodErrorInvalidArgument;
    if (len > ZODIZAZUVOV_MAX_PAYLOAD_BYTES) return kZodErrorTooLarge;
    const char prefix[2] = {static_cast<char>(wire::PeerKind::kData), static_cast<char>(channel)};
    return sendPeer(handle, {prefix, 2}, {data, static_cast<std::size_t>(len)}, true);
}

void EngineCore::sendStop(std::uint32_t handle, std::int32_t reason) {
    std::string body(1, static_cast<char>(wire::PeerKind::kSessionStop));
    wire::appendI32(body, reason);
    sendPeer(handle, body, {}, false, false);
}

bool EngineCore::exchangeAllowed(std::string_view op, const void* callbacks) {
    TestHook::instance().loadFromEnvironment();
    if (TestHook::instance().failure(side_, op)) return false;
    return callbacks != nullptr;
}

EngineCore::RoomPtr EngineCore::makeRoom(std::string_view what, const RoomRequest& request) {
    const std::string name(what);
    if (request.token.empty() || request.serverCount < 1 || request.serverCount > kMaxSignalServers ||
        !request.servers) {
        log_.write("%s result=failed reason=invalid_request", name.c_str());
        return nullptr;
    }
    auto room = std::make_shared<Room>();
    room->token = std::string(request.token);
    room->servers = parseSignalServers(request.servers, request.serverLengths, request.serverCount);
    if (room->servers.empty()) {
        log_.write("%s result=failed reason=no_usable_signal_server", name.c_str());
        return nullptr;
    }
    if (request.connectTimeoutMs > 0) room->connectBudget = std::chrono::milliseconds(request.connectTimeoutMs);
    if (request.retryDeltaMs > 0) room->retryDelta = std::chrono::milliseconds(request.retryDeltaMs);
    return room;
}

void EngineCore::dropRoom(std::uint32_t handle) {
    rooms_.erase(handle);
    loop_.removeLink(handle);
}

bool EngineCore::rejoinLater(Room& room) {
    if (std::chrono::steady_clock::now() + room.retryDelta >= room.deadline) return false;
    room.linkUp = false;
    room.joined = false;
    room.link.reset();
    loop_.removeLink(room.handle);
    loop_.postDelayed(room.retryDelta, [this, handle = room.handle] { connectNext(handle); });
    return true;
}

}  // namespace zodizazuvov

namespace zodizazuvov {

bool EngineCore::sendMedia(std::uint32_t handle, std::string_view payload) {
    std::shared_ptr<RelayLink> link;
    {
        auto lock = lockForMedia(mutex_);
        if (!lock || !initialized_) return false;
        RoomPtr room = findRoom(handle);
        if (!room || !room->linkUp || !room->sessionUp) return false;
        link = room->link;
    }
    // Audio chunks and key-frame requests are worth nothing late: on a full
    // link they are dropped rather than queued without end.
    if (!link->sendUnlessFull(wire::FrameType::kPeer, payload)) return false;
    // Timed like above: the thread calling this may be joined under the lock.
    auto lock = lockForMedia(mutex_);
    if (RoomPtr room = lock ? findRoom(handle) : nullptr) room->bytesSent += payload.size();
    return true;
}

long EngineCore::mediaQueue(std::uint32_t handle) {
    auto lock = lockForMedia(mutex_);
    if (!lock) return static_cast<long>(media::VideoSender::kDropAboveBytes) + 1;  // busy: skip this frame
    RoomPtr room = findRoom(handle);
    if (!initialized_ || !room || !room->linkUp || !room->sessionUp || !room->link) return -1;
    return static_cast<long>(room->link->queuedBytes());
}

bool EngineCore::onProbeFrame(Room& room, wire::PeerKind kind, std::string_view body) {
    if (kind == wire::PeerKind::kProbe) {
        if (room.link) {
            const char reply = static_cast<char>(wire::PeerKind::kProbeReply);
            room.link->send(wire::FrameType::kPeer, {&reply, 1}, body, false);
        }
        return true;
    }
    if (kind != wire::PeerKind::kProbeReply) return false;
    wire::Reader reader(body);
    const auto low = reader.u32();
    const auto high = reader.u32();
    if (low && high) {
        const std::uint64_t sent = (static_cast<std::uint64_t>(*high) << 32) | *low;
        const std::uint64_t now = nowMicros();
        if (sent <= now) room.roundTripMs = static_cast<double>(now - sent) / 1000.0;
    }
    return true;
}

void EngineCore::probeRooms() {
    std::string probe(1, static_cast<char>(wire::PeerKind::kProbe));
    const std::uint64_t now = nowMicros();
    wire::appendU32(probe, static_cast<std::uint32_t>(now));
    wire::appendU32(probe, static_cast<std::uint32_t>(now >> 32));
    {
        std::lock_guard lock(mutex_);
        for (auto& [handle, room] : rooms_) {
            if (room->sessionUp && room->link) room->link->send(wire::FrameType::kPeer, probe, {}, false);
        }
    }
    loop_.postDelayed(kProbeInterval, [this] { probeRooms(); });
}

media::VideoSender::Settings senderSettings(const StreamerVideoCaptureParam& p) {
    media::VideoSender::Settings settings;
    settings.fps = p.fps;
    // Higher quality levels trade bandwidth for a little more deflate time.
    settings.compressionLevel = p.frameQuality >= 4 ? 6 : 1;
    std::uint64_t limit = p.maxBitrate;
    if (p.frameQuality == 5 && p.maxCustomBitrate > 0 && (limit == 0 || p.maxCustomBitrate < limit)) {
        limit = p.maxCustomBitrate;
    }
    settings.maxBitsPerSecond = limit;
    return settings;
}

}  // namespace zodizazuvov
