#include "relay_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "byte_buffer.h"
#include "push_request.h"
#include "wire_protocol.h"

namespace zodizazuvov::relay {

namespace {
using wire::FrameType;

// A partner that reads slower than its peer writes makes the relay stop
// reading the writer once this much waits for the partner. The relay's own
// frames (answers, pushes, room events), which it cannot hold back at their
// source, may wait up to as much; a connection they pile up for is dropped
// then, or the sender whose stalled peer frame they wait behind.
constexpr std::size_t kHighWaterBytes = 16u * 1024u * 1024u;
constexpr std::size_t kReadChunk = 256u * 1024u;
// Below this a passed-on piece joins the read's batch; from this size on it
// is written at once, from the read buffer, when nothing waits before it.
constexpr std::size_t kDirectWriteBytes = 64u * 1024u;
// The rest of a peer frame at least this large goes from socket to socket
// through a pipe (splice), never copied into the relay.
constexpr std::size_t kSpliceBytes = 64u * 1024u;
constexpr int kPipeBytes = 1 << 20;  // asked for; the kernel may give less

enum class Role { kNone, kControlled, kController, kWatcher };

// The whole of `bytes` is the head of a peer frame (header and kind byte)
// whose rest is large enough to be spliced.
bool isLargePeerFrameHead(std::string_view bytes) {
    FrameType type{};
    std::size_t frameBytes = 0;
    return bytes.size() == wire::kHeaderBytes + 1 &&
           wire::parseHeader(bytes, type, frameBytes) == wire::ParseStatus::kFrame && type == FrameType::kPeer &&
           frameBytes >= bytes.size() + kSpliceBytes;
}

// splice has no flag like send's MSG_NOSIGNAL: a splice into a connection
// whose other end has gone raises SIGPIPE, which ends a host process that
// keeps the default action. The serving thread holds it blocked while it
// serves, and takes the ones it raised before letting it through again.
class BrokenPipeHeld {
public:
    BrokenPipeHeld() {
        sigemptyset(&brokenPipe_);
        sigaddset(&brokenPipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe_, &previous_);
    }
    ~BrokenPipeHeld() {
        if (!sigismember(&previous_, SIGPIPE)) {
            const timespec now{0, 0};
            while (sigtimedwait(&brokenPipe_, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    BrokenPipeHeld(const BrokenPipeHeld&) = delete;
    BrokenPipeHeld& operator=(const BrokenPipeHeld&) = delete;

private:
    sigset_t brokenPipe_;
    sigset_t previous_;
};
}  // namespace

struct RelayServer::Connection {
    int fd = -1;
    Role role = Role::kNone;
    std::string token;
    ByteBuffer in;
    std::string out;
    std::size_t outOffset = 0;
    bool closeAfterFlush = false;

    // As sender: the peer frame being passed on as it arrives, to `passTo`
    // (-1 once no one takes it: the rest is skipped).
    std::size_t passLeft = 0;
    int passTo = -1;
    // As receiver: a peer frame is coming in piece by piece; the relay's own
    // frames for this connection wait in `held` until it is whole. `cut`
    // when its sender went before the end: nothing whole can follow.
    bool receivingPeerFrame = false;
    bool cut = false;
    std::string held;
    // The relay's own frames queued for this connection (held or written)
    // since both its queues were last seen empty, so never less than what
    // of them still waits. `dropping`: it goes once this round is handled.
    std::size_t ownQueued = 0;
    bool dropping = false;
    // As sender: a peer frame that may not begin yet, because `waitingFor`
    // still has another sender's frame coming in (a controller cleared from
    // the room that is sending its last one). It stays unread until then.
    int waitingFor = -1;
    // The pipe a spliced frame's bytes pass through (empty between
    // splices), opened on the first; `spliced`: the last frame went that
    // way, so the next read takes only the next frame's header;
    // `splicing`: the current frame's rest has begun to go that way.
    int pipe[2] = {-1, -1};
    std::size_t pipeBytes = 0;
    bool spliced = false;
    bool splicing = false;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        for (int end : pipe) net::closeQuietly(end);
    }

    std::size_t pending() const { return out.size() - outOffset; }
};

RelayServer::RelayServer() { wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

RelayServer::~RelayServer() {
    for (auto& [fd, conn] : connections_) ::close(fd);
    net::closeQuietly(listenFd_);
    net::closeQuietly(wakeFd_);
}

bool RelayServer::listen(const net::Endpoint& endpoint) {
    listenFd_ = net::listenOn(endpoint, &port_);
    return listenFd_ >= 0;
}

void RelayServer::stop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

RelayServer::Connection* RelayServer::find(int fd) {
    auto it = connections_.find(fd);
    return it == connections_.end() ? nullptr : it->second.get();
}

void RelayServer::run() {
    const BrokenPipeHeld brokenPipeHeld;
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (auto& [fd, conn] : connections_) {
            short events = 0;
            Connection* partner = conn->passLeft > 0 ? find(conn->passTo) : nullptr;
            if (!partner && conn->role != Role::kNone) {
                auto room = rooms_.find(conn->token);
                if (room != rooms_.end()) {
                    partner = find(conn->role == Role::kControlled ? room->second.controller : room->second.controlled);
                }
            }
            const bool readable = !conn->closeAfterFlush && conn->waitingFor < 0;
            if (readable && (!partner || partner->pending() < kHighWaterBytes)) events |= POLLIN;
            if (conn->pending() > 0) events |= POLLOUT;
            fds.push_back({fd, events, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "relay_poll result=failed errno=%d\n", errno);
            return;
        }
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) acceptAll();
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Connection* conn = find(fds[i].fd);
            if (!conn || conn->dropping || !fds[i].revents) continue;
            if (fds[i].revents & POLLOUT) flush(*conn);
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(*conn);
        }
        settle();
    }
}

// Kicked connections close once their last frame left; a sender that waited
// for its partner goes on once that partner is free or gone, which may in turn
// let more connections close.
void RelayServer::settle() {
    for (;;) {
        resumeWaitingSenders();
        std::vector<int> done;
        for (auto& [fd, conn] : connections_) {
            // One that a peer frame is still coming in to hears it whole,
            // and the relay's last word after it, first.
            const bool frameOpen = conn->receivingPeerFrame && !conn->cut;
            if (conn->dropping || (conn->closeAfterFlush && conn->pending() == 0 && !frameOpen)) done.push_back(fd);
        }
        if (done.empty()) return;
        for (int fd : done) drop(fd);
    }
}

void RelayServer::acceptAll() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        net::setNoDelay(fd);
        auto conn = std::make_unique<Connection>();
        conn->fd = fd;
        connections_[fd] = std::move(conn);
    }
}

void RelayServer::drainBeforeJudging(Connection& conn) {
    // Bounded, so that a live controller that keeps sending cannot hold the
    // relay here; a closed one has at most its socket buffers left.
    constexpr int kMaxChunks = 128;
    const int fd = conn.fd;
    for (int i = 0; i < kMaxChunks && find(fd) && readFrom(conn); ++i) {
    }
}

bool RelayServer::readFrom(Connection& conn) {
    if (Connection* to = spliceTarget(conn)) {
        if (const auto kept = spliceFrom(conn, *to)) return *kept;
    }
    const int fd = conn.fd;
    // After a spliced frame the next one is likely large as well: its
    // header comes alone, so that its payload can be spliced whole.
    const std::size_t wanted = conn.spliced ? wire::kHeaderBytes + 1 : kReadChunk;
    conn.spliced = false;
    const ssize_t n = ::read(fd, conn.in.prepare(wanted), wanted);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
        drop(fd);
        return false;
    }
    conn.in.commit(static_cast<std::size_t>(n));
    headBeforeSplice_ = wanted == wire::kHeaderBytes + 1 && spliceWorks_ && isLargePeerFrameHead(conn.in.view());
    const bool kept = handleBuffered(conn);
    const bool headAlone = headBeforeSplice_;
    headBeforeSplice_ = false;
    if (!kept || !headAlone || !find(fd)) return kept;
    // What has come of the rest follows at once: the held-back head leaves
    // with it, before an acknowledgement from the partner pushes it out alone.
    if (Connection* to = spliceTarget(conn)) {
        if (spliceFrom(conn, *to) && !find(fd)) return false;
    }
    return kept;
}

bool RelayServer::handleBuffered(Connection& conn) {
    batching_ = true;
    const bool kept = handleFrames(conn);
    flushRun();
    batching_ = false;
    for (const int partner : written_) {
        if (Connection* to = find(partner)) flush(*to);
    }
    written_.clear();
    return kept;
}

// Peer frames go on to the partner as their bytes arrive, like a stream
// relay's: the relay never waits for the end of a large frame before
// passing its beginning on. Every other frame is handled once whole.
bool RelayServer::handleFrames(Connection& conn) {
    const int fd = conn.fd;
    std::size_t offset = 0;
    for (;;) {
        const std::string_view rest = conn.in.view(offset);
        if (conn.passLeft > 0) {
            if (rest.empty()) break;
            const std::string_view piece = rest.substr(0, conn.passLeft);
            passOn(conn, piece);
            offset += piece.size();
            continue;
        }
        FrameType type{};
        std::size_t frameBytes = 0;
        const auto status = wire::parseHeader(rest, type, frameBytes);
        if (status == wire::ParseStatus::kNeedMore) break;
        if (status == wire::ParseStatus::kMalformed) {
            std::fprintf(stderr, "relay_frame result=rejected reason=malformed_length\n");
            drop(fd);
            return false;
        }
        if (type == FrameType::kPeer) {
            // The peer kind byte, which the watchers' session events read,
            // comes first.
            // An empty one has none: the byte after its header is the next frame's.
            const std::size_t kindBytes = frameBytes > wire::kHeaderBytes ? 1 : 0;
            if (rest.size() < wire::kHeaderBytes + kindBytes) break;
            if (!startPassing(conn, rest.substr(wire::kHeaderBytes, kindBytes), frameBytes)) break;
            continue;
        }
        wire::FrameView frame{};
        if (wire::parseFrame(rest, frame) != wire::ParseStatus::kFrame) break;
        flushRun();  // a room frame may drain or drop other connections
        if (!handleFrame(conn, static_cast<std::uint8_t>(frame.type), frame.payload)) {
            drop(fd);
            return false;
        }
        offset += frame.frameBytes;
        if (!find(fd) || conn.dropping) return false;  // the rest of a connection that goes is not heard
    }
    conn.in.consume(offset);
    return true;
}

bool RelayServer::handleFrame(Connection& conn, std::uint8_t type, std::string_view payload) {
    switch (static_cast<FrameType>(type)) {
        case FrameType::kCreateRoom: createRoom(conn, payload); return true;
        case FrameType::kLogin: login(conn, payload); return true;
        case FrameType::kClearRoom: clearRoom(conn); return true;
        case FrameType::kPing: queue(conn, wire::makeFrame(FrameType::kPong, payload)); return true;
        case FrameType::kPush: push(conn, payload); return true;
        case FrameType::kWatchRooms: watch(conn); return true;
        default:
            std::fprintf(stderr, "relay_frame result=rejected reason=unknown_type type=%u\n", type);
            return false;
    }
}

void RelayServer::createRoom(Connection& conn, std::string_view token) {
    if (token.empty() || conn.role != Role::kNone) {
        queue(conn, wire::makeFrame(FrameType::kRoomError, token.empty() ? "empty_token" : "already_joined"));
        return;
    }
    Room& room = rooms_[std::string(token)];
    if (Connection* previous = find(room.controlled)) {
        // The newer controlled side wins; the older one is told and let go.
        queue(*previous, wire::makeFrame(FrameType::kKickedOut, {}));
        detach(*previous);
        previous->closeAfterFlush = true;
    }
    Room& fresh = rooms_[std::string(token)];
    fresh.controlled = conn.fd;
    conn.role = Role::kControlled;
    conn.token = std::string(token);
    queue(conn, wire::makeFrame(FrameType::kRoomCreated, {}));
}

void RelayServer::login(Connection& conn, std::string_view token) {
    auto it = rooms_.find(std::string(token));
    if (conn.role != Role::kNone || token.empty() || it == rooms_.end() || it->second.controlled < 0) {
        queue(conn, wire::makeFrame(FrameType::kLoginFailed, "no_room"));
        return;
    }
    if (Connection* previous = find(it->second.controller)) {
        // A controller that left closed its connection before this one was
        // opened, but its end may still wait unread: read it first, so that
        // a controller that is gone never makes the room look busy.
        drainBeforeJudging(*previous);
        it = rooms_.find(std::string(token));
        if (it == rooms_.end() || it->second.controlled < 0) {
            queue(conn, wire::makeFrame(FrameType::kLoginFailed, "no_room"));
            return;
        }
    }
    if (it->second.controller >= 0) {
        queue(conn, wire::makeFrame(FrameType::kLoginFailed, "room_busy"));
        return;
    }
    it->second.controller = conn.fd;
    conn.role = Role::kController;
    conn.token = std::string(token);
    queue(conn, wire::makeFrame(FrameType::kLoginOk, {}));
    if (Connection* controlled = find(it->second.controlled)) queue(*controlled, wire::makeFrame(FrameType::kPeerJoined, {}));
    tellWatchers("controller_joined", token);
}

void RelayServer::clearRoom(Connection& conn) {
    if (conn.role != Role::kControlled) return;
    auto it = rooms_.find(conn.token);
    if (it == rooms_.end() || it->second.controlled != conn.fd) return;
    Connection* controller = find(it->second.controller);
    if (!controller) return;
    // The controller is told and leaves the room; its engine closes the
    // connection. The controlled side asked, so it hears no kPeerLeft.
    queue(*controller, wire::makeFrame(FrameType::kKickedOut, {}));
    controller->role = Role::kNone;
    controller->token.clear();
    it->second.controller = -1;
    tellWatchers("controller_left", it->first);
}

void RelayServer::push(Connection& from, std::string_view payload) {
    const auto request = readPushRequest(payload);
    if (!request) {
        queue(from, wire::makeFrame(FrameType::kPushResult, "malformed"));
        return;
    }
    auto it = rooms_.find(std::string(request->token));
    Connection* to = it == rooms_.end() ? nullptr : find(it->second.controlled);
    if (!to || to->closeAfterFlush || !queue(*to, wire::makeFrame(FrameType::kSignalPush, request->text))) {
        queue(from, wire::makeFrame(FrameType::kPushResult, "no_room"));
        return;
    }
    queue(from, wire::makeFrame(FrameType::kPushResult, "delivered"));
}

RelayServer::Connection* RelayServer::partnerOf(const Connection& conn) {
    if (conn.role != Role::kControlled && conn.role != Role::kController) return nullptr;
    auto it = rooms_.find(conn.token);
    if (it == rooms_.end()) return nullptr;
    Connection* to = find(conn.role == Role::kControlled ? it->second.controller : it->second.controlled);
    return to && !to->closeAfterFlush ? to : nullptr;
}

bool RelayServer::startPassing(Connection& from, std::string_view kind, std::size_t frameBytes) {
    Connection* to = partnerOf(from);
    if (to && to->receivingPeerFrame) {
        from.waitingFor = to->fd;
        return false;
    }
    from.waitingFor = -1;
    from.passLeft = frameBytes;
    from.splicing = false;
    from.passTo = -1;
    if (to) {
        from.passTo = to->fd;
        to->receivingPeerFrame = true;
        tellSessionChange(from, kind);
    }
    return true;
}

// Senders that waited for a partner's frame to end go on with what they have
// read, once it ended, was cut or its partner went.
void RelayServer::resumeWaitingSenders() {
    for (bool resumed = true; resumed;) {
        resumed = false;
        std::vector<int> ready;
        for (auto& [fd, conn] : connections_) {
            if (conn->waitingFor < 0) continue;
            const Connection* to = find(conn->waitingFor);
            if (to && to->receivingPeerFrame && !to->cut) continue;
            ready.push_back(fd);
        }
        for (const int fd : ready) {
            Connection* conn = find(fd);
            if (!conn) continue;
            conn->waitingFor = -1;
            handleBuffered(*conn);
            resumed = true;
        }
    }
}

void RelayServer::passOn(Connection& from, std::string_view piece) {
    from.passLeft -= piece.size();
    Connection* to = find(from.passTo);
    if (to) pass(*to, piece);
    if (from.passLeft > 0) return;
    from.passTo = -1;
    if (to) endPeerFrame(*to);
}

RelayServer::Connection* RelayServer::spliceTarget(Connection& from) {
    // The last piece of a frame whose rest is being spliced is spliced too,
    // however small: read instead, it would come with the next frame's
    // beginning, which would then be copied through the relay as well.
    const bool largeEnough = from.passLeft >= kSpliceBytes || (from.splicing && from.passLeft > 0);
    if (!spliceWorks_ || !largeEnough || from.in.size() != 0 || runTo_ >= 0) return nullptr;
    Connection* to = find(from.passTo);
    return to && to->pending() == 0 && !to->cut ? to : nullptr;
}

bool RelayServer::openPipe(Connection& conn) {
    if (::pipe2(conn.pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    ::fcntl(conn.pipe[1], F_SETPIPE_SZ, kPipeBytes);
    const int size = ::fcntl(conn.pipe[1], F_GETPIPE_SZ);
    conn.pipeBytes = size > 0 ? static_cast<std::size_t>(size) : 65536;
    return true;
}

// Moves what has arrived of the frame's rest to the partner; nullopt when
// splicing is not possible here (the caller reads instead).
std::optional<bool> RelayServer::spliceFrom(Connection& from, Connection& to) {
    if (from.pipe[0] < 0 && !openPipe(from)) return std::nullopt;
    const ssize_t n = ::splice(from.fd, nullptr, from.pipe[1], nullptr, std::min(from.passLeft, from.pipeBytes),
                               SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        spliceWorks_ = false;
        return std::nullopt;
    }
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
        drop(from.fd);
        return false;
    }
    from.passLeft -= static_cast<std::size_t>(n);
    from.splicing = from.passLeft > 0;
    std::size_t inPipe = static_cast<std::size_t>(n);
    while (inPipe > 0) {
        const ssize_t m = ::splice(from.pipe[0], nullptr, to.fd, nullptr, inPipe, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (m < 0 && errno == EINTR) continue;
        if (m <= 0) break;
        inPipe -= static_cast<std::size_t>(m);
    }
    if (inPipe > 0) {
        // The partner's socket is full: the rest waits for it in its queue.
        to.out.assign(inPipe, '\0');
        to.outOffset = 0;
        for (std::size_t at = 0; at < inPipe;) {
            const ssize_t m = ::read(from.pipe[0], to.out.data() + at, inPipe - at);
            if (m < 0 && errno == EINTR) continue;
            if (m <= 0) {
                to.out.resize(at);
                break;
            }
            at += static_cast<std::size_t>(m);
        }
    }
    if (from.passLeft == 0) {
        from.passTo = -1;
        from.spliced = true;
        endPeerFrame(to);
    }
    return true;
}

// Peer frames that follow each other in one read for one partner go out as
// one write from the read buffer when the read is done.
void RelayServer::pass(Connection& to, std::string_view piece) {
    if (runTo_ == to.fd && run_.data() + run_.size() == piece.data()) {
        run_ = {run_.data(), run_.size() + piece.size()};
        return;
    }
    flushRun();
    if (batching_ && to.pending() == 0) {
        runTo_ = to.fd;
        run_ = piece;
        return;
    }
    write(to, piece);
}

void RelayServer::flushRun() {
    if (runTo_ < 0) return;
    Connection* to = find(runTo_);
    std::string_view bytes = run_;
    runTo_ = -1;
    run_ = {};
    if (!to) return;
    if (to->pending() == 0) sendSome(to->fd, bytes);
    if (!bytes.empty()) write(*to, bytes);
}

void RelayServer::endPeerFrame(Connection& to) {
    to.receivingPeerFrame = false;
    if (to.held.empty()) return;
    std::string held;
    held.swap(to.held);
    write(to, held);
}

// The sender of a peer frame went before its end: the partner holds part of
// a frame that will never be whole, after which nothing it reads would make
// sense, so it is let go once what it was sent is out.
void RelayServer::abandonPassing(Connection& from) {
    if (from.passLeft == 0) return;
    Connection* to = find(from.passTo);
    from.passLeft = 0;
    from.splicing = false;
    from.passTo = -1;
    if (!to) return;
    std::fprintf(stderr, "relay_frame result=cut reason=sender_left\n");
    to->cut = true;
    to->held.clear();
    to->closeAfterFlush = true;
}

// A controller that only holds its place in the room (a client that logs in
// ahead of a session) controls nothing; the watchers hear when the
// controlled side accepts a session and when one side stops it.
void RelayServer::tellSessionChange(const Connection& from, std::string_view payload) {
    if (payload.empty()) return;
    const auto kind = static_cast<wire::PeerKind>(payload.front());
    if (kind == wire::PeerKind::kSessionAccept && from.role == Role::kControlled) {
        tellWatchers("session_started", from.token);
    } else if (kind == wire::PeerKind::kSessionStop) {
        tellWatchers("session_stopped", from.token);
    }
}

void RelayServer::watch(Connection& conn) {
    if (conn.role != Role::kNone) {
        queue(conn, wire::makeFrame(FrameType::kRoomError, "already_joined"));
        return;
    }
    conn.role = Role::kWatcher;
    queue(conn, wire::makeFrame(FrameType::kRoomEvent, "watching"));
}

void RelayServer::tellWatchers(std::string_view event, std::string_view token) {
    const std::string frame = wire::makeFrame(FrameType::kRoomEvent, std::string(event) + " " + std::string(token));
    for (auto& [fd, conn] : connections_) {
        if (conn->role == Role::kWatcher && !conn->closeAfterFlush) queue(*conn, frame);
    }
}

bool RelayServer::queue(Connection& conn, std::string_view bytes) {
    // A cut connection hears nothing more.
    if (conn.dropping || (conn.receivingPeerFrame && conn.cut)) return false;
    if (conn.pending() == 0 && conn.held.empty()) conn.ownQueued = 0;
    if (conn.ownQueued >= kHighWaterBytes) {
        dropWhatHoldsUp(conn);
        return false;
    }
    conn.ownQueued += bytes.size();
    if (conn.receivingPeerFrame) {
        conn.held.append(bytes);  // not into the middle of a peer frame
        return true;
    }
    write(conn, bytes);
    return true;
}

// `full` reads what it is sent, yet its frames wait behind a peer frame that
// stopped coming in: that frame's sender holds them up, and is let go like
// one that left before the end. Otherwise `full` does not read.
void RelayServer::dropWhatHoldsUp(Connection& full) {
    Connection* stalled = full.receivingPeerFrame && full.pending() < kHighWaterBytes ? senderTo(full) : nullptr;
    Connection& culprit = stalled ? *stalled : full;
    if (culprit.dropping) return;
    culprit.dropping = true;
    std::fprintf(stderr, "relay_queue result=dropped reason=%s waiting=%zu\n",
                 stalled ? "peer_frame_stalled" : "not_reading", full.ownQueued);
}

RelayServer::Connection* RelayServer::senderTo(const Connection& to) {
    for (auto& [fd, conn] : connections_) {
        if (conn->passLeft > 0 && conn->passTo == to.fd) return conn.get();
    }
    return nullptr;
}

void RelayServer::write(Connection& conn, std::string_view bytes) {
    if (runTo_ == conn.fd) flushRun();  // what was passed on goes first
    if (batching_ && bytes.size() >= kDirectWriteBytes && conn.pending() == 0) {
        // A large piece goes out from where it was read; only the rest is copied.
        sendSome(conn.fd, bytes);
        if (bytes.empty()) return;
    }
    if (batching_) {
        if (conn.pending() == 0) {
            conn.out.clear();
            conn.outOffset = 0;
            written_.push_back(conn.fd);
        }
        conn.out.append(bytes);
        return;
    }
    if (conn.pending() == 0) {
        // Write straight from the caller's buffer; only the rest is copied.
        conn.out.clear();
        conn.outOffset = 0;
        sendSome(conn.fd, bytes);
    }
    conn.out.append(bytes);
}

void RelayServer::sendSome(int fd, std::string_view& bytes) {
    const int flags = MSG_NOSIGNAL | (headBeforeSplice_ ? MSG_MORE : 0);
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), flags);
        if (n <= 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void RelayServer::flush(Connection& conn) {
    while (conn.pending() > 0) {
        const ssize_t n = ::send(conn.fd, conn.out.data() + conn.outOffset, conn.pending(), MSG_NOSIGNAL);
        if (n <= 0) break;
        conn.outOffset += static_cast<std::size_t>(n);
    }
    if (conn.pending() == 0) {
        conn.out.clear();
        conn.outOffset = 0;
    } else if (conn.outOffset >= conn.pending()) {
        // Moves no more than was sent since the last move.
        conn.out.erase(0, conn.outOffset);
        conn.outOffset = 0;
    }
}

// Takes the connection out of its room and tells the partner and the
// watchers.
void RelayServer::detach(Connection& conn) {
    abandonPassing(conn);
    if (conn.role == Role::kNone) return;
    auto it = rooms_.find(conn.token);
    if (conn.role != Role::kWatcher && it != rooms_.end()) {
        Room& room = it->second;
        const std::string token = it->first;
        if (conn.role == Role::kControlled && room.controlled == conn.fd) {
            if (Connection* controller = find(room.controller)) {
                queue(*controller, wire::makeFrame(FrameType::kRoomClosed, {}));
                controller->role = Role::kNone;
                controller->token.clear();
                tellWatchers("controller_left", token);
            }
            rooms_.erase(it);
        } else if (conn.role == Role::kController && room.controller == conn.fd) {
            room.controller = -1;
            if (Connection* controlled = find(room.controlled)) queue(*controlled, wire::makeFrame(FrameType::kPeerLeft, {}));
            tellWatchers("controller_left", token);
        }
    }
    conn.role = Role::kNone;
    conn.token.clear();
}

void RelayServer::drop(int fd) {
    Connection* conn = find(fd);
    if (!conn) return;
    flushRun();  // it may lie in this connection's read buffer
    detach(*conn);
    ::close(fd);
    connections_.erase(fd);
    // The rest of a frame on its way here is skipped: the descriptor may
    // soon belong to someone else.
    for (auto& [other, sender] : connections_) {
        if (sender->passTo == fd) sender->passTo = -1;
    }
}

}  // namespace zodizazuvov::relay
