#pragma once
// Test hook: lets tests make chosen engine operations fail, slow down, or
// raise room and peer failures and malformed JSON, so that the programs'
// error paths can be driven on purpose.
//
// Rules come from the file named by ZODIZAZUVOV_TEST_SCRIPT (read at every
// interface exchange) or one line at a time through ZodizazuvovTestCommand.
// One rule per line; '#' starts a comment:
//
//   fail <op> <code> [times <n>]      the op returns <code> without acting
//                                     (a handle-returning op returns 0)
//   delay <op> <ms>                   the op waits <ms> before acting
//   on <op> raise <event> [code <c>] [after <ms>]   once the op succeeded,
//                                     raise the event on its handle
//   malformed <stats|capability|track|negotiation> [times <n>]
//                                     the next JSON texts of that kind are cut
//   raise <event> [controlled|controller] [handle <h>] [code <c>]   raise now
//   push [controlled|controller] [handle <h>] <text>   a push message from
//                                     the signalling service (text up to the
//                                     end of the line, no '#')
//   report [controlled|controller] [handle <h>] <name> <json>   a report
//                                     event for the analytics
//   reset                             forget every rule
//
// <op> is an operation name of the interface tables ("StartVideoCapture",
// "LoginRoom", "LinuxWindowInit", "ExchangeControlledInterface", ...),
// optionally prefixed "controlled." or "controller." to limit it to one side.
// Events: room_lost, kick_out, peer_error, capture_failed (every started
// video capture of the room ends with a capture failure; code <c>, default
// 104, is its error code).
//
// Thread-safe: every member may be called from any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zodizazuvov {

enum class Side { kControlled, kController };
enum class HookEvent { kRoomLost, kKickOut, kPeerError, kCaptureFailed };

// The error code a capture_failed event carries unless a rule names one.
constexpr int kDefaultCaptureFailureCode = 104;
enum class MalformedKind { kStats, kCapability, kTrack, kNegotiation };

// What the push and report rules hand to a joined room.
struct HookMessage {
    std::string reportName;  // empty: a signalling push
    std::string text;
};

struct HookTrigger {
    HookEvent event;
    int afterMs = 0;
    int code = 0;  // capture_failed: the failure's error code
};

class TestHook {
public:
    using Raiser = std::function<void(HookEvent, std::uint32_t handle, int code)>;  // handle 0: every room
    using Messenger = std::function<void(std::uint32_t handle, const HookMessage&)>;  // handle 0: every room

    static TestHook& instance();

    // Applies one line; false (and nothing applied) when it does not parse.
    bool apply(std::string_view line, std::string* error = nullptr);
    // Applies every line of the file; false at the first bad line.
    bool loadFile(const std::string& path, std::string* error = nullptr);
    // Loads ZODIZAZUVOV_TEST_SCRIPT when it is set and differs from the
    // script loaded last (an unchanged script keeps its used-up counts).
    void loadFromEnvironment();
    void reset();

    // The failure code to return instead of acting, when a rule says so.
    std::optional<int> failure(Side side, std::string_view op);
    // Waits as a delay rule says (on the calling thread).
    void delay(Side side, std::string_view op);
    std::vector<HookTrigger> triggersAfter(Side side, std::string_view op);
    // True when the next text of this kind is to be malformed (uses up one).
    bool takeMalformed(MalformedKind kind);

    void setRaiser(Side side, Raiser raiser);
    void setMessenger(Side side, Messenger messenger);

private:
    struct OpRule {
        std::string op;
        std::optional<Side> side;
        enum Kind { kFail, kDelay, kTrigger } kind;
        int value = 0;  // code, ms or after-ms
        HookEvent event = HookEvent::kRoomLost;
        int code = 0;        // with kTrigger
        int remaining = -1;  // -1: unlimited
    };
    struct MalformedRule {
        MalformedKind kind;
        int remaining = -1;
    };

    static bool matches(const OpRule& rule, Side side, std::string_view op);

    std::mutex mutex_;
    std::vector<OpRule> rules_;
    std::vector<MalformedRule> malformed_;
    Raiser raisers_[2];
    Messenger messengers_[2];
    std::string loadedScript_;  // path and text of the script loaded last
};

}  // namespace zodizazuvov
