/*
 * Parses one-line test commands and either stores them as rules or carries them out at once. The
 * fail, delay, on and malformed lines append to lists that the engine-facing queries search later,
 * while raise, push and report call the callbacks registered per side and store nothing. One mutex
 * guards the rules, the callbacks and the remembered script, and it is released before a callback
 * runs or a thread sleeps. A script file goes through the same line parser as a single command.
 */
#include "test_hook.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace zodizazuvov {

namespace {

// The returned views point into the caller's text, which must outlive them. Carriage return counts
// as a blank, so files with CRLF line ends parse alike. "fail LoginRoom 7 # note" gives three
// words.
std::vector<std::string_view> words(std::string_view line) {
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// Succeeds only if the whole word is a number: "12ms", an empty word and a value too large for
// long long all give an empty result. A minus sign is accepted, a plus sign is not.
std::optional<long long> number(std::string_view text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<HookEvent> event(std::string_view text) {
    if (text == "room_lost") return HookEvent::kRoomLost;
    if (text == "kick_out") return HookEvent::kKickOut;
    if (text == "peer_error") return HookEvent::kPeerError;
    if (text == "capture_failed") return HookEvent::kCaptureFailed;
    return std::nullopt;
}

std::optional<MalformedKind> malformedKind(std::string_view text) {
    if (text == "stats") return MalformedKind::kStats;
    if (text == "capability") return MalformedKind::kCapability;
    if (text == "track") return MalformedKind::kTrack;
    if (text == "negotiation") return MalformedKind::kNegotiation;
    return std::nullopt;
}

int defaultCode(HookEvent event) { return event == HookEvent::kCaptureFailed ? kDefaultCaptureFailureCode : 0; }

// Reads "code <c>" at w[i]; advances i past it.
bool codeAt(const std::vector<std::string_view>& w, std::size_t& i, int& code) {
    // On success i rests on the number itself, and the caller's loop increment steps over it. On
    // false neither i nor code has changed. The caller guarantees that i is within w.
    if (w[i] != "code" || i + 1 >= w.size()) return false;
    auto n = number(w[i + 1]);
    if (!n || *n < INT32_MIN || *n > INT32_MAX) return false;
    code = static_cast<int>(*n);
    ++i;
    return true;
}

// Returns false in every case, so a parse branch can report and leave in one statement. A null
// error drops the text.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

TestHook& TestHook::instance() {
    static TestHook hook;
    return hook;
}

// A count of -1 never reaches 0 and so matches without limit; a used-up rule stays in the list but
// no longer matches. The callers hold mutex_ while they pass a rule in.
bool TestHook::matches(const OpRule& rule, Side side, std::string_view op) {
    return rule.op == op && (!rule.side || *rule.side == side) && rule.remaining != 0;
}

// A blank or comment-only line succeeds without effect. Rules are built in locals and stored only
// after the whole line has parsed, which is why a refused line leaves the lists unchanged.
bool TestHook::apply(std::string_view line, std::string* error) {
    const auto w = words(line);
    if (w.empty()) return true;
    const auto verb = w[0];
    // reset() takes the mutex itself, so it must be called without the lock held. With extra words
    // the line is no reset and ends as an unknown rule.
    if (verb == "reset" && w.size() == 1) {
        reset();
        return true;
    }
    // Optional trailing "times <n>".
    auto times = [&](std::size_t at, int& remaining) {
        // A line ending at index `at` keeps the default of -1, unlimited. Otherwise exactly two
        // more words must follow; testing the size first keeps w[at] in range.
        if (w.size() == at) return true;
        if (w.size() != at + 2 || w[at] != "times") return false;
        auto n = number(w[at + 1]);
        if (!n || *n < 1 || *n > 1000000) return false;
        remaining = static_cast<int>(*n);
        return true;
    };
    if (verb == "malformed") {
        MalformedRule rule{};
        auto kind = w.size() >= 2 ? malformedKind(w[1]) : std::nullopt;
        if (!kind || !times(2, rule.remaining)) return fail(error, "usage: malformed <stats|capability|track|negotiation> [times N]");
        rule.kind = *kind;
        std::lock_guard lock(mutex_);
        malformed_.push_back(rule);
        return true;
    }
    if (verb == "raise") {
        auto ev = w.size() >= 2 ? event(w[1]) : std::nullopt;
        if (!ev) {
            return fail(error,
                        "usage: raise <room_lost|kick_out|peer_error|capture_failed> [controlled|controller] [handle H] [code C]");
        }
        // An empty side addresses both sides, and handle 0 stands for every room, which is why an
        // explicit "handle 0" is refused below.
        std::optional<Side> side;
        std::uint32_t handle = 0;
        int code = defaultCode(*ev);
        for (std::size_t i = 2; i < w.size(); ++i) {
            if (w[i] == "controlled") side = Side::kControlled;
            else if (w[i] == "controller") side = Side::kController;
            else if (w[i] == "handle" && i + 1 < w.size() && number(w[i + 1]) && *number(w[i + 1]) > 0) {
                handle = static_cast<std::uint32_t>(*number(w[++i]));
            } else if (!codeAt(w, i, code)) {
                return fail(error, "raise: unexpected word");
            }
        }
        // The callbacks are copied under the lock and called after it is released. The mutex is
        // not recursive, so a callback that used this hook again would otherwise deadlock.
        Raiser targets[2];
        {
            std::lock_guard lock(mutex_);
            targets[0] = raisers_[0];
            targets[1] = raisers_[1];
        }
        // The index s doubles as the Side value: 0 is kControlled, 1 is kController. A side
        // without a raiser is skipped, and the command still succeeds.
        for (int s = 0; s < 2; ++s) {
            if (targets[s] && (!side || static_cast<int>(*side) == s)) targets[s](*ev, handle, code);
        }
        return true;
    }
    if (verb == "push" || verb == "report") {
        std::optional<Side> side;
        std::uint32_t handle = 0;
        std::size_t i = 1;
        // Options are read only until the first word that is not one; the message starts there.
        // "push controller handle 3 hello  world" stops at index 4 and sends "hello  world" with
        // both spaces.
        for (; i < w.size(); ++i) {
            if (w[i] == "controlled") side = Side::kControlled;
            else if (w[i] == "controller") side = Side::kController;
            else if (w[i] == "handle" && i + 1 < w.size() && number(w[i + 1]) && *number(w[i + 1]) > 0) {
                handle = static_cast<std::uint32_t>(*number(w[++i]));
            } else {
                break;
            }
        }
        HookMessage message;
        // A report spends one more word on its name. A push leaves reportName empty, which is how
        // the receiver tells the two apart.
        if (verb == "report" && i < w.size()) message.reportName = std::string(w[i++]);
        if (i == w.size()) {
            return fail(error, verb == "push" ? "usage: push [controlled|controller] [handle H] <text>"
                                              : "usage: report [controlled|controller] [handle H] <name> <json>");
        }
        // The text runs from its first word to the last, spacing kept.
        message.text.assign(w[i].data(), static_cast<std::size_t>(w.back().data() + w.back().size() - w[i].data()));
        Messenger targets[2];
        {
            std::lock_guard lock(mutex_);
            targets[0] = messengers_[0];
            targets[1] = messengers_[1];
        }
        for (int s = 0; s < 2; ++s) {
            if (targets[s] && (!side || static_cast<int>(*side) == s)) targets[s](handle, message);
        }
        return true;
    }
    if (w.size() < 2) return fail(error, "unknown rule");
    OpRule rule{};
    std::string_view op = w[1];
    // Both prefixes are 11 characters long. "controller.LoginRoom" becomes side kController with
    // operation "LoginRoom"; without a prefix the side stays empty and matches either one.
    if (op.substr(0, 11) == "controlled.") {
        rule.side = Side::kControlled;
        op.remove_prefix(11);
    } else if (op.substr(0, 11) == "controller.") {
        rule.side = Side::kController;
        op.remove_prefix(11);
    }
    if (op.empty()) return fail(error, "empty operation name");
    rule.op = std::string(op);
    if (verb == "fail") {
        auto code = w.size() >= 3 ? number(w[2]) : std::nullopt;
        // The count would start at index 3: "fail LoginRoom 7 times 2" has five words and stores
        // value 7 with remaining 2.
        if (!code || *code < INT32_MIN || *code > INT32_MAX || !times(3, rule.remaining)) {
            return fail(error, "usage: fail <op> <code> [times N]");
        }
        rule.kind = OpRule::kFail;
        rule.value = static_cast<int>(*code);
    } else if (verb == "delay") {
        // Requires exactly three words, so a delay takes no "times" and stays in force until a
        // reset.
        auto ms = w.size() == 3 ? number(w[2]) : std::nullopt;
        if (!ms || *ms < 0 || *ms > 60000) return fail(error, "usage: delay <op> <ms> (at most 60000)");
        rule.kind = OpRule::kDelay;
        rule.value = static_cast<int>(*ms);
    } else if (verb == "on") {
        auto ev = w.size() >= 4 && w[2] == "raise" ? event(w[3]) : std::nullopt;
        if (!ev) return fail(error, "usage: on <op> raise <event> [code C] [after MS]");
        rule.kind = OpRule::kTrigger;
        rule.event = *ev;
        // For a trigger, value holds the wait in milliseconds and code the event's error code.
        // Both optional parts may come in either order.
        rule.code = defaultCode(*ev);
        for (std::size_t i = 4; i < w.size(); ++i) {
            if (w[i] == "after" && i + 1 < w.size() && number(w[i + 1]) && *number(w[i + 1]) >= 0 &&
                *number(w[i + 1]) <= 60000) {
                rule.value = static_cast<int>(*number(w[++i]));
            } else if (!codeAt(w, i, rule.code)) {
                return fail(error, "usage: on <op> raise <event> [code C] [after MS]");
            }
        }
    } else {
        return fail(error, "unknown rule");
    }
    std::lock_guard lock(mutex_);
    rules_.push_back(std::move(rule));
    return true;
}

// Stops at the first bad line, but the lines before it remain applied. The error reads like
// "path:3: unknown rule", counting lines from 1.
bool TestHook::loadFile(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) return fail(error, "cannot read " + path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string why;
        if (!apply(line, &why)) return fail(error, path + ":" + std::to_string(number) + ": " + why);
    }
    return true;
}

void TestHook::loadFromEnvironment() {
    const char* path = std::getenv("ZODIZAZUVOV_TEST_SCRIPT");
    // An unset or empty variable leaves the present rules alone.
    if (!path || !*path) return;
    // An unchanged script keeps its rules as they stand, so a "times" count
    // is not renewed by the program binding the engine again after a failure.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The path is part of the comparison, so the same text under another path counts as a new
    // script.
    const std::string loaded = std::string(path) + '\n' + text.str();
    {
        std::lock_guard lock(mutex_);
        // An unreadable file fails the stream test and goes on, so that loadFile reports it.
        if (in && loaded == loadedScript_) return;
    }
    // Must come before loadedScript_ is stored, since reset() clears that field as well.
    reset();
    {
        std::lock_guard lock(mutex_);
        loadedScript_ = loaded;
    }
    std::string error;
    if (!loadFile(path, &error)) std::fprintf(stderr, "zodizazuvov test_hook result=failed reason=%s\n", error.c_str());
}

// Registered raisers and messengers survive. Forgetting the script text makes the next
// loadFromEnvironment apply the file afresh.
void TestHook::reset() {
    std::lock_guard lock(mutex_);
    rules_.clear();
    malformed_.clear();
    loadedScript_.clear();
}

// The oldest matching rule wins, and only its count goes down. With "fail LoginRoom 7 times 1"
// followed by "fail LoginRoom 8", the first call returns 7 and later ones 8.
std::optional<int> TestHook::failure(Side side, std::string_view op) {
    std::lock_guard lock(mutex_);
    for (auto& rule : rules_) {
        if (rule.kind == OpRule::kFail && matches(rule, side, op)) {
            if (rule.remaining > 0) --rule.remaining;
            return rule.value;
        }
    }
    return std::nullopt;
}

void TestHook::delay(Side side, std::string_view op) {
    int ms = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto& rule : rules_) {
            // Matching delays add up: rules of 100 and 50 ms make one sleep of 150 ms, taken after
            // the lock is released so other threads can still use the hook.
            if (rule.kind == OpRule::kDelay && matches(rule, side, op)) ms += rule.value;
        }
    }
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::vector<HookTrigger> TestHook::triggersAfter(Side side, std::string_view op) {
    std::vector<HookTrigger> out;
    std::lock_guard lock(mutex_);
    for (auto& rule : rules_) {
        // Returns the matches in the order they were added and uses none of them up. The
        // initializer follows HookTrigger's field order: event, wait, code.
        if (rule.kind == OpRule::kTrigger && matches(rule, side, op)) out.push_back({rule.event, rule.value, rule.code});
    }
    return out;
}

// Unlike the operation rules, these have no side. A limited rule is spent one call at a time,
// oldest first.
bool TestHook::takeMalformed(MalformedKind kind) {
    std::lock_guard lock(mutex_);
    for (auto& rule : malformed_) {
        if (rule.kind == kind && rule.remaining != 0) {
            if (rule.remaining > 0) --rule.remaining;
            return true;
        }
    }
    return false;
}

// Replaces the side's earlier raiser; an empty function unregisters it, because apply tests the
// target before calling.
void TestHook::setRaiser(Side side, Raiser raiser) {
    std::lock_guard lock(mutex_);
    raisers_[static_cast<int>(side)] = std::move(raiser);
}

void TestHook::setMessenger(Side side, Messenger messenger) {
    std::lock_guard lock(mutex_);
    messengers_[static_cast<int>(side)] = std::move(messenger);
}

}  // namespace zodizazuvov
