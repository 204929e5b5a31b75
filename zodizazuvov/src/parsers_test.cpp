// Framing, addresses and the test-hook language: the inputs the engine and
// the relay take from outside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "engine_core.h"
#include "socket_util.h"
#include "test_hook.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "wire_protocol.h"

namespace zodizazuvov {
namespace {

TEST(WireFrames, ParsesWholeFramesAndRefusesBadLengths) {
    const std::string frame = wire::makeFrame(wire::FrameType::kLogin, "token");
    wire::FrameView view{};
    ASSERT_EQ(wire::parseFrame(frame, view), wire::ParseStatus::kFrame);
    EXPECT_EQ(view.type, wire::FrameType::kLogin);
    EXPECT_EQ(view.payload, "token");
    EXPECT_EQ(view.frameBytes, frame.size());

    const std::string two = frame + wire::makeFrame(wire::FrameType::kPing, "");
    ASSERT_EQ(wire::parseFrame(two, view), wire::ParseStatus::kFrame);
    EXPECT_EQ(view.payload, "token") << "the payload ends where the next frame starts";
    EXPECT_EQ(view.frameBytes, frame.size());
    ASSERT_EQ(wire::parseFrame(std::string_view(two).substr(view.frameBytes), view), wire::ParseStatus::kFrame);
    EXPECT_EQ(view.type, wire::FrameType::kPing);
    EXPECT_TRUE(view.payload.empty());

    struct Case {
        const char* name;
        std::string bytes;
        wire::ParseStatus want;
        wire::ParseStatus wantHeader;  // the header alone
    };
    const Case cases[] = {
        {"empty", "", wire::ParseStatus::kNeedMore, wire::ParseStatus::kNeedMore},
        {"partial length", std::string("\x05\x00", 2), wire::ParseStatus::kNeedMore, wire::ParseStatus::kNeedMore},
        {"length without type", frame.substr(0, 4), wire::ParseStatus::kNeedMore, wire::ParseStatus::kNeedMore},
        {"partial body", frame.substr(0, frame.size() - 1), wire::ParseStatus::kNeedMore, wire::ParseStatus::kFrame},
        {"whole", frame, wire::ParseStatus::kFrame, wire::ParseStatus::kFrame},
        {"zero length", std::string("\x00\x00\x00\x00\x03", 5), wire::ParseStatus::kMalformed,
         wire::ParseStatus::kMalformed},
        {"oversized", std::string("\xff\xff\xff\x7f\x03", 5), wire::ParseStatus::kMalformed,
         wire::ParseStatus::kMalformed},
        {"oversized length alone", std::string("\xff\xff\xff\x7f", 4), wire::ParseStatus::kMalformed,
         wire::ParseStatus::kMalformed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wire::parseFrame(c.bytes, view), c.want) << c.name;
        wire::FrameType type{};
        std::size_t frameBytes = 0;
        EXPECT_EQ(wire::parseHeader(c.bytes, type, frameBytes), c.wantHeader) << c.name;
        if (c.wantHeader == wire::ParseStatus::kFrame) { EXPECT_EQ(frameBytes, frame.size()) << c.name; }
    }

    // The largest body a frame may announce, and one byte more.
    for (const std::uint32_t body : {wire::kMaxFrameBody, wire::kMaxFrameBody + 1}) {
        SCOPED_TRACE(body);
        std::string header;
        wire::appendU32(header, body);
        header.push_back(static_cast<char>(wire::FrameType::kPing));
        const bool taken = body <= wire::kMaxFrameBody;
        wire::FrameType type{};
        std::size_t frameBytes = 0;
        EXPECT_EQ(wire::parseHeader(header, type, frameBytes),
                  taken ? wire::ParseStatus::kFrame : wire::ParseStatus::kMalformed);
        if (taken) { EXPECT_EQ(frameBytes, 4 + std::size_t{body}); }
        EXPECT_EQ(wire::parseFrame(header, view), taken ? wire::ParseStatus::kNeedMore : wire::ParseStatus::kMalformed);
    }

    // Three bytes of a length are not read as four, whatever follows them
    // in memory (here a byte that would make the length far too large).
    const std::string_view threeOfFour = std::string_view("\x05\x00\x00\xff\x03", 5).substr(0, 3);
    wire::FrameType type{};
    std::size_t frameBytes = 0;
    EXPECT_EQ(wire::parseFrame(threeOfFour, view), wire::ParseStatus::kNeedMore);
    EXPECT_EQ(wire::parseHeader(threeOfFour, type, frameBytes), wire::ParseStatus::kNeedMore);
}

TEST(WireFrames, ReaderStopsAtTheEnd) {
    const std::string payload = wire::startSessionPayload("opts", "src");
    wire::Reader reader(payload);
    EXPECT_EQ(reader.u8(), static_cast<std::uint8_t>(wire::PeerKind::kStartSession));
    EXPECT_EQ(reader.u32(), 4u);
    EXPECT_EQ(reader.bytes(4), "opts");
    EXPECT_EQ(reader.rest(), "src");
    EXPECT_FALSE(reader.u8());

    std::string lying(1, static_cast<char>(wire::PeerKind::kStartSession));
    wire::appendU32(lying, 1000);  // claims more than follows
    wire::Reader short_(lying);
    short_.u8();
    EXPECT_FALSE(short_.bytes(*short_.u32()));

    const std::string three = "abc";
    wire::Reader onePast(three);
    EXPECT_FALSE(onePast.bytes(4));
    EXPECT_EQ(onePast.bytes(3), "abc");

    // A number needs all four of its bytes; exactly four are enough.
    const std::string track = wire::mediaTrackPayload(wire::Media::kVideo, -2, 1920, 1080);
    wire::Reader numbers(track);
    EXPECT_EQ(numbers.u8(), static_cast<std::uint8_t>(wire::PeerKind::kMediaTrack));
    EXPECT_EQ(numbers.u8(), static_cast<std::uint8_t>(wire::Media::kVideo));
    EXPECT_EQ(numbers.i32(), -2);
    EXPECT_EQ(numbers.i32(), 1920);
    EXPECT_EQ(numbers.bytes(1), std::string_view("\x38", 1));  // 1080 = 0x438, low byte first
    EXPECT_FALSE(numbers.i32()) << "three bytes left";
    EXPECT_FALSE(numbers.u32());
    EXPECT_EQ(numbers.rest().size(), 3u);

    const std::string four = "\x01\x02\x03\x04";
    wire::Reader exact(four);
    EXPECT_EQ(exact.u32(), 0x04030201u);
    EXPECT_FALSE(exact.u8());
}

TEST(SignalAddresses, AcceptTheFormsOfARoomReply) {
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
    };
    const Case good[] = {
        {"127.0.0.1:4000", "127.0.0.1", 4000},
        {"ws://127.0.0.1:4000/signal", "127.0.0.1", 4000},
        {"wss://localhost:443", "localhost", 443},
        {"tcp://10.0.0.2:7/", "10.0.0.2", 7},
        {"[::1]:9", "::1", 9},
        {"h:1", "h", 1},
        {"h:65535", "h", 65535},
        {"wss://[::1]:443/x", "::1", 443},
        {"a:b:80", "a:b", 80},
    };
    for (const auto& c : good) {
        auto e = net::parseEndpoint(c.text);
        ASSERT_TRUE(e) << c.text;
        EXPECT_EQ(e->host, c.host);
        EXPECT_EQ(e->port, c.port);
    }
    for (const char* bad : {"", "127.0.0.1", "8080", "host:", ":80", "h:0", "h:65536", "h:12x", "[::1]9", "ws://", "[::1]",
                            "[::1", "[::1]:", "[]:80", "h:-1", "h: 80", "h:80 ", "http://h:80/",
                            "ws://tcp://h:1"}) {
        EXPECT_FALSE(net::parseEndpoint(bad)) << bad;
    }
    // A text that ends at its closing bracket, though the bytes after it
    // would read as a port.
    EXPECT_FALSE(net::parseEndpoint(std::string_view("[::1]:9").substr(0, 5)));
    EXPECT_TRUE(net::parseEndpoint("127.0.0.1:0", true));
    EXPECT_FALSE(net::parseEndpoint("127.0.0.1:65536", true));
}

// A room request's server list is read up to its count, each text by its
// length or, without lengths, to its end; texts that are no address (or
// none at all) are left out.
TEST(SignalAddresses, TheServersOfARoomRequestAreReadUpToTheirCount) {
    const char* servers[] = {"127.0.0.1:4000", "no address", nullptr, "h:4001xyz", "h:4002"};
    const std::int32_t lengths[] = {14, 10, 5, 6, 6};
    const auto ports = [&](const std::int32_t* withLengths, std::int32_t count) {
        std::vector<std::uint16_t> found;
        for (const net::Endpoint& e : parseSignalServers(servers, withLengths, count)) found.push_back(e.port);
        return found;
    };
    EXPECT_EQ(ports(lengths, 4), (std::vector<std::uint16_t>{4000, 4001}));
    EXPECT_EQ(ports(nullptr, 4), (std::vector<std::uint16_t>{4000}));
    EXPECT_EQ(ports(lengths, 1), (std::vector<std::uint16_t>{4000}));
    EXPECT_TRUE(ports(lengths, 0).empty());
}

// A port taken by a listener is refused to a second one; a connection to
// the first completes without error.
TEST(SignalAddresses, ListenersReportTheirPortAndRefuseATakenOne) {
    for (const char* host : {"127.0.0.1", "::1"}) {
        std::uint16_t port = 0;
        int listener = net::listenOn({host, 0}, &port);
        ASSERT_GE(listener, 0) << host;
        ASSERT_NE(port, 0) << host;
        std::uint16_t again = 1234;
        int second = net::listenOn({host, port}, &again);
        EXPECT_LT(second, 0) << host;
        EXPECT_EQ(again, 1234) << "no port is reported for a listener that failed";
        int client = net::startConnect({host, port});
        ASSERT_GE(client, 0) << host;
        // The engine's loop must never block on either, nor leak them into
        // the programs it starts; small input frames go out at once.
        for (int fd : {listener, client}) {
            EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK) << host;
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << host;
        }
        int noDelay = 0;
        socklen_t size = sizeof noDelay;
        ASSERT_EQ(::getsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
        EXPECT_EQ(noDelay, 1) << host;
        pollfd ready{client, POLLOUT, 0};
        ASSERT_EQ(::poll(&ready, 1, 5000), 1) << host;
        EXPECT_EQ(net::finishConnect(client), 0) << host;
        net::closeQuietly(client);
        EXPECT_EQ(client, -1);
        // Once let go, a connection there is refused.
        net::closeQuietly(listener);
        client = net::startConnect({host, port});
        if (client >= 0) {
            pollfd done{client, POLLOUT, 0};
            ASSERT_EQ(::poll(&done, 1, 5000), 1) << host;
            EXPECT_EQ(net::finishConnect(client), ECONNREFUSED) << host;
            net::closeQuietly(client);
        } else {
            EXPECT_EQ(errno, ECONNREFUSED) << host;
        }
    }
    EXPECT_EQ(net::finishConnect(-1), EBADF) << "a socket that is not there is an error, not success";
    int unreported = net::listenOn({"127.0.0.1", 0}, nullptr);
    EXPECT_GE(unreported, 0) << "the bound port need not be asked for";
    net::closeQuietly(unreported);
}

// A relay restarted while its last connection lingers in TIME_WAIT (its
// side closed first) gets its port back.
TEST(SignalAddresses, ARestartedListenerGetsItsPortBackFromTimeWait) {
    std::uint16_t port = 0;
    int listener = net::listenOn({"127.0.0.1", 0}, &port);
    ASSERT_GE(listener, 0);
    int client = net::startConnect({"127.0.0.1", port});
    ASSERT_GE(client, 0);
    pollfd incoming{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&incoming, 1, 5000), 1);
    int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    net::closeQuietly(accepted);
    pollfd ended{client, POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 5000), 1);
    net::closeQuietly(client);
    net::closeQuietly(listener);
    std::uint16_t again = 0;
    listener = net::listenOn({"127.0.0.1", port}, &again);
    EXPECT_GE(listener, 0);
    EXPECT_EQ(again, port);
    net::closeQuietly(listener);
}

// Failures come back as -1 with the reason in errno, never as a socket.
// Neither address sends a packet: a name too long for a DNS query fails
// before any is made, and TCP refuses a multicast peer at once.
TEST(SignalAddresses, UnreachableAddressesFailWithTheirReason) {
    const std::string tooLongName(300, 'a');
    errno = 0;
    EXPECT_EQ(net::startConnect({tooLongName, 80}), -1);
    EXPECT_EQ(errno, EHOSTUNREACH);
    std::uint16_t port = 1234;
    EXPECT_EQ(net::listenOn({tooLongName, 0}, &port), -1);
    EXPECT_EQ(port, 1234);
    errno = 0;
    EXPECT_EQ(net::startConnect({"224.0.0.1", 80}), -1);
    EXPECT_EQ(errno, ENETUNREACH);
}

// With no descriptor left the socket itself fails, and that is the reason
// the caller sees.
TEST(SignalAddresses, AConnectWithNoDescriptorLeftFailsWithThatReason) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    errno = 0;
    const int fd = net::startConnect({"127.0.0.1", 80});
    const int error = errno;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, EMFILE);
}

TEST(TestHookRules, ParseApplyAndUseUp) {
    TestHook hook;
    ASSERT_TRUE(hook.apply("fail StartVideoCapture -100 times 2  # capture refuses twice"));
    ASSERT_TRUE(hook.apply("fail controller.SendTextData 5"));
    ASSERT_TRUE(hook.apply("on CreateRoom raise kick_out after 30"));
    ASSERT_TRUE(hook.apply("on StartVideoCapture raise capture_failed code 105 after 5"));
    ASSERT_TRUE(hook.apply("malformed stats times 1"));
    ASSERT_TRUE(hook.apply("   "));

    EXPECT_EQ(hook.failure(Side::kControlled, "StartVideoCapture"), -100);
    EXPECT_EQ(hook.failure(Side::kController, "StartVideoCapture"), -100);
    EXPECT_FALSE(hook.failure(Side::kControlled, "StartVideoCapture")) << "used up";
    EXPECT_FALSE(hook.failure(Side::kControlled, "SendTextData")) << "limited to the controller";
    EXPECT_EQ(hook.failure(Side::kController, "SendTextData"), 5);
    EXPECT_EQ(hook.failure(Side::kController, "SendTextData"), 5) << "no count: always";
    const auto triggers = hook.triggersAfter(Side::kControlled, "CreateRoom");
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(triggers[0].event, HookEvent::kKickOut);
    EXPECT_EQ(triggers[0].afterMs, 30);
    const auto captureTriggers = hook.triggersAfter(Side::kControlled, "StartVideoCapture");
    ASSERT_EQ(captureTriggers.size(), 1u);
    EXPECT_EQ(captureTriggers[0].event, HookEvent::kCaptureFailed);
    EXPECT_EQ(captureTriggers[0].code, 105);
    EXPECT_EQ(captureTriggers[0].afterMs, 5);
    EXPECT_TRUE(hook.takeMalformed(MalformedKind::kStats));
    EXPECT_FALSE(hook.takeMalformed(MalformedKind::kStats));
    EXPECT_FALSE(hook.takeMalformed(MalformedKind::kTrack));

    hook.apply("reset");
    EXPECT_FALSE(hook.failure(Side::kController, "SendTextData"));

    for (const char* bad : {"fail", "fail Op", "fail Op x", "fail Op 1 times 0", "delay Op -1", "delay Op 999999",
                            "on Op raise nothing", "on Op kick_out", "malformed json", "raise fire", "explode Op 1",
                            "fail controlled. 1", "raise capture_failed code x", "on Op raise capture_failed code",
                            "on Op raise kick_out after", "push", "push controlled handle 2", "report controller name",
                            "malformed", "raise", "on Op raise", "fail Op 12x", "fail Op 1 twice 2", "fail Op 1 times 2 3",
                            "delay Op 5 times 2", "malformed stats times", "fail controller. 1", "on Op fire kick_out"}) {
        std::string why;
        EXPECT_FALSE(hook.apply(bad, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
    EXPECT_FALSE(hook.failure(Side::kControlled, "Op")) << "bad lines apply nothing";

    // Both ends of each number's range.
    const std::pair<const char*, bool> ends[] = {
        {"delay Op 0", true},
        {"delay Op 60000", true},
        {"delay Op 60001", false},
        {"fail Op 1 times 1", true},
        {"fail Op 1 times 1000000", true},
        {"fail Op 1 times 1000001", false},
        {"on Op raise kick_out after 0", true},
        {"on Op raise kick_out after 60000", true},
        {"on Op raise kick_out after 60001", false},
        {"on Op raise kick_out after -1", false},
        {"fail Op 2147483647", true},
        {"fail Op -2147483648", true},
        {"fail Op 2147483648", false},
        {"fail Op -2147483649", false},
        {"raise kick_out handle 1", true},
        {"raise kick_out handle 0", false},
        {"on Op raise capture_failed code 2147483647", true},
        {"on Op raise capture_failed code -2147483648", true},
        {"on Op raise capture_failed code 2147483648", false},
        {"on Op raise capture_failed code -2147483649", false},
        {"reset", true},
        {"reset now", false},
    };
    for (const auto& [line, taken] : ends) {
        TestHook fresh;
        EXPECT_EQ(fresh.apply(line), taken) << line;
    }
    TestHook largest;
    ASSERT_TRUE(largest.apply("fail Op 2147483647"));
    EXPECT_EQ(largest.failure(Side::kControlled, "Op"), 2147483647);
    ASSERT_TRUE(largest.apply("on Op raise kick_out after 60000"));
    const auto late = largest.triggersAfter(Side::kControlled, "Op");
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].afterMs, 60000);
}

// Each word of a rule names its own kind, side and event, never a sibling's;
// a rule of one verb answers only the question its verb asks.
TEST(TestHookRules, EachWordNamesItsOwnKindSideAndEvent) {
    const std::pair<const char*, MalformedKind> kinds[] = {{"stats", MalformedKind::kStats},
                                                           {"capability", MalformedKind::kCapability},
                                                           {"track", MalformedKind::kTrack},
                                                           {"negotiation", MalformedKind::kNegotiation}};
    for (const auto& [word, kind] : kinds) {
        SCOPED_TRACE(word);
        TestHook hook;
        ASSERT_TRUE(hook.apply(std::string("malformed ") + word));
        for (const auto& [otherWord, other] : kinds) {
            EXPECT_EQ(hook.takeMalformed(other), other == kind) << otherWord;
        }
        EXPECT_TRUE(hook.takeMalformed(kind)) << "no count: always";
    }

    const std::pair<const char*, HookEvent> events[] = {{"room_lost", HookEvent::kRoomLost},
                                                        {"kick_out", HookEvent::kKickOut},
                                                        {"peer_error", HookEvent::kPeerError},
                                                        {"capture_failed", HookEvent::kCaptureFailed}};
    for (const auto& [word, ev] : events) {
        SCOPED_TRACE(word);
        TestHook hook;
        ASSERT_TRUE(hook.apply(std::string("on Op raise ") + word));
        const auto triggers = hook.triggersAfter(Side::kController, "Op");
        ASSERT_EQ(triggers.size(), 1u);
        EXPECT_EQ(triggers[0].event, ev);
        EXPECT_EQ(triggers[0].code, ev == HookEvent::kCaptureFailed ? kDefaultCaptureFailureCode : 0);
        EXPECT_EQ(triggers[0].afterMs, 0);
    }

    struct SideCase {
        const char* line;
        bool controlled, controller;
    };
    for (const auto& c : {SideCase{"fail controlled.Op 3", true, false}, SideCase{"fail controller.Op 3", false, true},
                          SideCase{"fail Op 3", true, true}, SideCase{"fail controlledOp 3", false, false}, SideCase{"\tfail\tOp  3\r # tabs and a carriage return", true, true}}) {
        SCOPED_TRACE(c.line);
        TestHook hook;
        ASSERT_TRUE(hook.apply(c.line));
        EXPECT_EQ(hook.failure(Side::kControlled, "Op"), c.controlled ? std::optional<int>(3) : std::nullopt);
        EXPECT_EQ(hook.failure(Side::kController, "Op"), c.controller ? std::optional<int>(3) : std::nullopt);
    }
    {
        TestHook hook;
        ASSERT_TRUE(hook.apply("fail controlledOp 3"));
        EXPECT_EQ(hook.failure(Side::kController, "controlledOp"), 3) << "a name that merely starts like a side";
    }

    TestHook hook;
    ASSERT_TRUE(hook.apply("fail Failing 7"));
    ASSERT_TRUE(hook.apply("on Triggering raise kick_out"));
    ASSERT_TRUE(hook.apply("delay Failing 0"));
    EXPECT_TRUE(hook.triggersAfter(Side::kControlled, "Failing").empty()) << "a failure is no trigger";
    EXPECT_FALSE(hook.failure(Side::kControlled, "Triggering")) << "a trigger is no failure";
    EXPECT_EQ(hook.failure(Side::kControlled, "Failing"), 7);
}

// A script names the line it stops at; an empty variable names no script
// and leaves the rules as they are.
TEST(TestHookRules, AScriptStopsAtItsFirstBadLineAndAnEmptyPathLoadsNothing) {
    orvo_test::TempDir dir("zodizazuvov-hook-");
    const auto script = dir.writeFile("hook.txt", "fail Early 1\nexplode Op 1\nfail Late 2\n");
    TestHook hook;
    std::string why;
    EXPECT_FALSE(hook.loadFile(script.string(), &why));
    EXPECT_EQ(why, script.string() + ":2: unknown rule");
    EXPECT_EQ(hook.failure(Side::kControlled, "Early"), 1);
    EXPECT_FALSE(hook.failure(Side::kControlled, "Late")) << "nothing after the bad line applies";
    const std::string missing = (dir.path() / "missing.txt").string();
    EXPECT_FALSE(hook.loadFile(missing, &why));
    EXPECT_EQ(why, "cannot read " + missing);

    std::optional<orvo_test::ScopedEnvironment> scriptSetting;
    scriptSetting.emplace("ZODIZAZUVOV_TEST_SCRIPT", "");
    hook.loadFromEnvironment();
    EXPECT_EQ(hook.failure(Side::kControlled, "Early"), 1) << "an empty path keeps the rules";
    // A script that cannot be read is no unchanged one: each load leaves no rules.
    scriptSetting.emplace("ZODIZAZUVOV_TEST_SCRIPT", missing);
    hook.loadFromEnvironment();
    EXPECT_FALSE(hook.failure(Side::kControlled, "Early"));
    ASSERT_TRUE(hook.apply("fail Between 2"));
    hook.loadFromEnvironment();
    EXPECT_FALSE(hook.failure(Side::kControlled, "Between"));
}

// A program binds the engine again after a failed initialise; the script's
// "times" must not start over then, or the failure would never end.
TEST(TestHookRules, AnUnchangedScriptKeepsItsUsedUpCounts) {
    orvo_test::TempDir dir("zodizazuvov-hook-");
    const auto script = dir.writeFile("hook.txt", "fail Initialize 5 times 1\n");
    const orvo_test::ScopedEnvironment scriptSetting("ZODIZAZUVOV_TEST_SCRIPT", script.string());
    TestHook hook;
    hook.loadFromEnvironment();
    EXPECT_EQ(hook.failure(Side::kControlled, "Initialize"), 5);
    hook.loadFromEnvironment();
    EXPECT_FALSE(hook.failure(Side::kControlled, "Initialize")) << "the rule stays used up";
    dir.writeFile("hook.txt", "fail Initialize 6 times 1\n");
    hook.loadFromEnvironment();
    EXPECT_EQ(hook.failure(Side::kControlled, "Initialize"), 6) << "a changed script applies";
    hook.reset();
    hook.loadFromEnvironment();
    EXPECT_EQ(hook.failure(Side::kControlled, "Initialize"), 6) << "after a reset the script applies again";
}

TEST(TestHookRules, RaiseReachesTheChosenSide) {
    TestHook hook;
    std::vector<std::string> seen;
    auto record = [&](const char* side) {
        return [&seen, side](HookEvent e, std::uint32_t h, int code) {
            seen.push_back(std::string(side) + " " + std::to_string(static_cast<int>(e)) + " " + std::to_string(h) + " " +
                           std::to_string(code));
        };
    };
    hook.setRaiser(Side::kControlled, record("cd"));
    hook.setRaiser(Side::kController, record("cr"));
    hook.setMessenger(Side::kControlled, [&](std::uint32_t h, const HookMessage& m) {
        seen.push_back("message cd " + std::to_string(h) + " [" + m.reportName + "] " + m.text);
    });
    hook.setMessenger(Side::kController, [&](std::uint32_t, const HookMessage& m) { seen.push_back("message cr " + m.text); });
    ASSERT_TRUE(hook.apply("raise peer_error controller handle 7"));
    ASSERT_TRUE(hook.apply("raise room_lost"));
    ASSERT_TRUE(hook.apply("raise capture_failed controlled"));
    ASSERT_TRUE(hook.apply("raise capture_failed controlled code 105 handle 3"));
    ASSERT_TRUE(hook.apply("push controlled handle 4 {\"a\":  \"b c\"}  "));
    ASSERT_TRUE(hook.apply("push controller x"));
    ASSERT_TRUE(hook.apply("report controlled event_x {\"k\": 1}"));
    ASSERT_TRUE(hook.apply("push to both"));
    EXPECT_EQ(seen, (std::vector<std::string>{"cr 2 7 0", "cd 0 0 0", "cr 0 0 0", "cd 3 0 104", "cd 3 3 105",
                                              "message cd 4 [] {\"a\":  \"b c\"}", "message cr x",
                                              "message cd 0 [event_x] {\"k\": 1}", "message cd 0 [] to both", "message cr to both"}));
}

}  // namespace
}  // namespace zodizazuvov
