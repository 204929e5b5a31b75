/*
 * Finds the local graphical logind session this process works for and proves later that it is
 * still the same one. Environment variables name the session, queryDesktopTarget reads it from
 * logind and demands that it is the active one on its seat, and contextOf packs it together with
 * an owner check. The desktop flavour takes that active session, user or greeter; the user flavour
 * looks for the user's session on the same seat, even behind a greeter. Nothing is cached:
 * revalidation reads everything again and compares. In the errors made here, EACCES means a
 * mismatch, EIO no system bus and EPROTO incomplete properties.
 */
#include "server_core/foundation/environment/linux_desktop_context.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/logind_session.h"
#include "server_core/foundation/environment/session_launch_context.h"
#include "utils/log/log_line.h"

namespace foundation {

namespace {

constexpr const char* kTag = "Server.Desktop";
constexpr uint32_t kThrottle = 30;

std::error_code generic(int value) { return std::error_code(value, std::generic_category()); }

#define DESKTOP_LOG ORVO_LOG_EVERY(utils::kLogWarn, kTag, kThrottle)

const char* environmentOrNull(const char* name) { return std::getenv(name); }

// An unset variable matches; a set one must equal the value.
bool seedMatches(const char* name, const std::string& value) {
    const char* seed = environmentOrNull(name);
    // A variable that is set but empty is not the same as an unset one: it matches only an empty
    // value.
    return seed == nullptr || value == seed;
}

std::string seatId(const support::system::LogindSession& session) { return session.seat ? session.seat->id : ""; }

// Lock hint, state and display are left out, since they may change while the session stays the
// same. The id is left out too, so callers have to match it themselves. The start time catches a
// new session that has been given an old id.
bool sameTarget(const support::system::LogindSession& a, const support::system::LogindSession& b) {
    return a.seat == b.seat && a.uid == b.uid && a.sessionClass == b.sessionClass && a.type == b.type &&
           a.timestampMonotonic == b.timestampMonotonic;
}

server::SessionTarget targetOf(const support::system::LogindSession& session) {
    return server::SessionTarget{seatId(session), session.id, session.uid.value_or(0), session.sessionClass,
                                 session.type, session.timestampMonotonic.value_or(0)};
}

// The session must have a uid and a start time, as both are read without a check.
// queryDesktopTarget and resolveDesktopUserSession return only sessions that have them.
LinuxDesktopContext contextOf(const support::system::LogindSession& session, bool userFlavour) {
    LinuxDesktopContext context;
    context.uid = *session.uid;
    // The closure holds its own copy of the session, so the check still works after the caller's
    // session object is gone. It compares against the session as it was when the context was read.
    context.ownerCheck = [captured = session, userFlavour](int pid, uint32_t uid) {
        return userFlavour ? checkDesktopUserOwner(captured, pid, uid) : checkDesktopOwner(captured, pid, uid);
    };
    context.sessionId = session.id;
    context.createdMonotonic = *session.timestampMonotonic;
    // The user flavour resolves to user sessions only. In the other flavour a greeter's session is
    // possible and gives false.
    context.isUserSession = userFlavour || session.sessionClass == "user";
    context.lockedHint = session.lockedHint;
    return context;
}

bool identityMatches(const support::system::LogindSession& target, const std::string& sessionId) {
    // Root may work for a session of any user; any other process must run as the session's owner.
    const bool uidMatches = geteuid() == 0 || geteuid() == *target.uid;
    const bool seat = seedMatches("XDG_SEAT", seatId(target));
    const bool sessionClass = seedMatches("XDG_SESSION_CLASS", target.sessionClass);
    const bool type = seedMatches("XDG_SESSION_TYPE", target.type);
    if (uidMatches && seat && sessionClass && type) return true;
    DESKTOP_LOG << "desktop_context result=rejected reason=identity_seed_mismatch session_id=" << sessionId
                << " execution_uid=" << geteuid() << " expected_uid=" << *target.uid << " seat_matches=" << seat
                << " class_matches=" << sessionClass << " type_matches=" << type;
    return false;
}

// Applies to X11 only. DISPLAY must be set and logind must report the property, but an empty
// report is accepted. With DISPLAY=:1, a logind value of ":1" or "" passes and ":0" is rejected.
bool displayMatches(const support::system::LogindSession& target, const std::string& sessionId) {
    if (target.type != "x11") return true;
    const char* display = environmentOrNull("DISPLAY");
    const bool displayPresent = display != nullptr && *display != '\0';
    const bool logindPresent = target.display.has_value();
    if (displayPresent && logindPresent && (target.display->empty() || *target.display == display)) return true;
    DESKTOP_LOG << "desktop_context result=rejected reason=display_mismatch session_id=" << sessionId
                << " logind_display_present=" << logindPresent << " display_present=" << displayPresent
                << " display_matches=" << (displayPresent && logindPresent && *target.display == display);
    return false;
}

// The start time tells apart two sessions that used the same id. Without the variable the check is
// skipped; a value that is not a plain number is rejected, not ignored.
bool createdMatches(const support::system::LogindSession& target, const std::string& sessionId) {
    const char* seed = environmentOrNull("ORVO_LOGIND_CREATED_MONOTONIC");
    if (seed == nullptr) return true;
    const auto value = parseCreatedMonotonic(seed);
    if (value && *value == *target.timestampMonotonic) return true;
    DESKTOP_LOG << "desktop_context result=rejected reason=created_seed_mismatch session_id=" << sessionId
                << " seed_valid=" << value.has_value() << " expected_started=" << *target.timestampMonotonic
                << " seed_started=" << value.value_or(0);
    return false;
}

std::error_code ownProcessCheck(const LinuxDesktopContext& context) {
    // Root is let through because the service's own process need not belong to the desktop
    // session.
    if (geteuid() == 0) return {};
    return context.ownerCheck(getpid(), geteuid());
}

// Steps shared by both process-context flavours after the target was found.
std::optional<platform::UserProcessContext> buildProcessContext(const support::system::LogindSession& target,
                                                                bool userFlavour, std::error_code& error) {
    const auto account = platform::makeUserProcessContext(*target.uid, error);
    if (!account) return std::nullopt;
    const server::SessionTarget sessionTarget = targetOf(target);
    const auto launch = userFlavour ? server::prepareUserSessionLaunchContext(sessionTarget, error)
                                    : server::prepareSessionLaunchContext(sessionTarget, error);
    if (!launch) return std::nullopt;
    platform::UserProcessContext result = *account;
    result.environment = launch->environment;
    // The account's entries go behind those of the launch context. A name found in both stays in
    // the list twice.
    result.environment.insert(result.environment.end(), account->environment.begin(), account->environment.end());
    // This variable belongs to the service and must not reach the user's processes. The "=" in the
    // prefix keeps longer names that merely begin the same way.
    std::erase_if(result.environment,
                  [](const std::string& entry) { return entry.rfind("ORVO_SERVICE_STOP_FD=", 0) == 0; });
    return result;
}

using Revalidation = std::error_code (*)(const LinuxDesktopContext&);
using SessionFinder = std::optional<support::system::LogindSession> (*)(GDBusConnection*, const LinuxDesktopContext&,
                                                                        std::error_code&);

// The process context of either flavour: revalidate, find the session
// again, build the user's launch environment, revalidate once more.
std::optional<platform::UserProcessContext> makeProcessContext(const LinuxDesktopContext& context,
                                                               Revalidation revalidate, SessionFinder findSession,
                                                               bool userFlavour, std::error_code& error) {
    // Starts from a cleared code, so a value left over from the caller can't be taken for a
    // failure.
    error.assign(0, std::system_category());
    if ((error = revalidate(context)).value() != 0) return std::nullopt;
    support::system::BusHandle bus = support::system::openSystemBus();
    if (!bus) {
        error = generic(EIO);
        return std::nullopt;
    }
    const auto session = findSession(bus.get(), context, error);
    if (!session) return std::nullopt;
    // This session was read separately from the revalidation above, and the user flavour's finder
    // does not even look at the context. The comparison ties the result to the session the caller
    // asked for.
    if (session->id != context.sessionId || *session->uid != context.uid ||
        *session->timestampMonotonic != context.createdMonotonic) {
        error = generic(EACCES);
        return std::nullopt;
    }
    auto result = buildProcessContext(*session, userFlavour, error);
    if (!result) return std::nullopt;
    // Building the environment takes time in which the user may switch or log out. The second
    // check discards a result that was made for a session no longer current.
    if ((error = revalidate(context)).value() != 0) return std::nullopt;
    return result;
}

}  // namespace

// Accepts decimal digits only: "", "+5" and "12a" give no value. A number too large for 64 bits,
// such as 18446744073709551616, passes the digit loop but is refused by from_chars.
std::optional<uint64_t> parseCreatedMonotonic(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length == 0) return std::nullopt;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    uint64_t value = 0;
    const auto [end, failure] = std::from_chars(text, text + length, value);
    if (failure != std::errc() || end != text + length) return std::nullopt;
    return value;
}

// A returned session has a seat, a uid, a start time and an active flag, and callers dereference
// these without checking. Failures are logged here with their stage, so callers need not do it
// again.
std::optional<support::system::LogindSession> queryDesktopTarget(GDBusConnection* bus, const std::string& sessionId,
                                                                 std::error_code& error) {
    const auto path = support::system::getSessionPath(bus, sessionId, error);
    if (!path) {
        DESKTOP_LOG << "desktop_target result=failed stage=session_query session_id=" << sessionId
                    << " code_domain=" << error.category().name() << " code=" << error.value();
        return std::nullopt;
    }
    auto session = support::system::readLogindSession(bus, *path, error);
    if (!session) {
        DESKTOP_LOG << "desktop_target result=failed stage=session_properties session_id=" << sessionId
                    << " code_domain=" << error.category().name() << " code=" << error.value();
        return std::nullopt;
    }
    // An empty seat id or the path "/" counts as having no seat.
    const bool seatValid = session->seat && !session->seat->id.empty() && session->seat->path != "/";
    // Incomplete or contradictory properties are reported as EPROTO, before the values are read
    // below. A complete session that is merely not eligible gets EACCES instead.
    if (session->id != sessionId || !seatValid || !session->uid || !session->timestampMonotonic || !session->active) {
        error = generic(EPROTO);
        DESKTOP_LOG << "desktop_target result=rejected reason=invalid_properties expected_session=" << sessionId
                    << " actual_session=" << session->id << " seat_present=" << session->seat.has_value()
                    << " seat_valid=" << seatValid << " uid_present=" << session->uid.has_value()
                    << " started_present=" << session->timestampMonotonic.has_value()
                    << " active_present=" << session->active.has_value();
        return std::nullopt;
    }
    // A greeter is accepted here as well as a user session. Callers that need a real user must
    // check for that themselves.
    if (!*session->active || !support::system::isLocalGraphicalSession(*session) ||
        (session->sessionClass != "user" && session->sessionClass != "greeter")) {
        error = generic(EACCES);
        DESKTOP_LOG << "desktop_target result=rejected reason=target_not_eligible session_id=" << sessionId
                    << " active=" << *session->active << " remote=" << session->remote
                    << " session_class=" << session->sessionClass << " session_type=" << session->type;
        return std::nullopt;
    }
    // The session's own active flag is not enough: the seat is asked too and must name the same
    // session by id and path. If the user switches between the two reads, they disagree and the
    // query fails.
    support::system::VariantHandle seat =
        support::system::getAllProperties(bus, session->seat->path.c_str(), "org.freedesktop.login1.Seat", error);
    if (!seat) {
        DESKTOP_LOG << "desktop_target result=failed stage=seat_properties session_id=" << sessionId
                    << " code_domain=" << error.category().name() << " code=" << error.value();
        return std::nullopt;
    }
    // The "&" in the format makes both strings point into the seat variant. They are not freed,
    // and they are valid only while seat is alive.
    const gchar* activeId = nullptr;
    const gchar* activePath = nullptr;
    const bool present = g_variant_lookup(seat.get(), "ActiveSession", "(&s&o)", &activeId, &activePath);
    const bool pathMatches = present && *path == activePath;
    if (!present || sessionId != activeId || !pathMatches) {
        error = generic(EACCES);
        DESKTOP_LOG << "desktop_target result=rejected reason=seat_active_session_mismatch expected_session="
                    << sessionId << " actual_session=" << (present ? activeId : "")
                    << " active_session_present=" << present << " active_path_matches=" << pathMatches;
        return std::nullopt;
    }
    return session;
}

std::optional<LinuxDesktopContext> readLinuxDesktopContext(std::error_code& error) {
    error.assign(0, std::system_category());
    const char* seed = environmentOrNull("XDG_SESSION_ID");
    // An empty id counts as none. There is no fallback to some other session on the seat.
    if (seed == nullptr || *seed == '\0') {
        error = generic(EACCES);
        DESKTOP_LOG << "desktop_context result=rejected reason=session_seed_missing";
        return std::nullopt;
    }
    const std::string sessionId = seed;
    support::system::BusHandle bus = support::system::openSystemBus();
    if (!bus) {
        error = generic(EIO);
        DESKTOP_LOG << "desktop_context result=failed stage=system_bus session_id=" << sessionId;
        return std::nullopt;
    }
    const auto target = queryDesktopTarget(bus.get(), sessionId, error);
    if (!target) return std::nullopt;
    // The checks stop at the first mismatch, and that one logs its reason. The caller sees only
    // EACCES.
    if (!identityMatches(*target, sessionId) || !displayMatches(*target, sessionId) ||
        !createdMatches(*target, sessionId)) {
        error = generic(EACCES);
        return std::nullopt;
    }
    return contextOf(*target, false);
}

std::error_code checkDesktopOwner(const support::system::LogindSession& captured, int pid, uint32_t uid) {
    // Compares pid and uid first, so a wrong peer is turned away without a bus connection.
    if (pid <= 0 || !captured.uid || uid != *captured.uid) {
        DESKTOP_LOG << "desktop_owner result=rejected reason=invalid_identity peer_pid=" << pid << " peer_uid=" << uid
                    << " expected_uid=" << captured.uid.value_or(0) << " expected_session=" << captured.id;
        return generic(EACCES);
    }
    support::system::BusHandle bus = support::system::openSystemBus();
    if (!bus) {
        DESKTOP_LOG << "desktop_owner result=failed stage=system_bus peer_pid=" << pid
                    << " expected_session=" << captured.id;
        return generic(EIO);
    }
    std::error_code error;
    // Looks the session up again by id, which also fails if it is no longer the active one on its
    // seat. A peer is therefore refused after a switch to another session, even if its own session
    // still exists.
    const auto fresh = queryDesktopTarget(bus.get(), captured.id, error);
    if (!fresh) {
        DESKTOP_LOG << "desktop_owner result=failed stage=active_target peer_pid=" << pid
                    << " expected_session=" << captured.id << " code_domain=" << error.category().name()
                    << " code=" << error.value();
        return error;
    }
    // The id is equal by now, so this finds a session that reuses it. If the stored start time is
    // 500 and logind now reports 900, the peer is refused.
    if (!sameTarget(*fresh, captured)) {
        DESKTOP_LOG << "desktop_owner result=rejected reason=target_changed peer_pid=" << pid
                    << " expected_session=" << captured.id << " expected_uid=" << captured.uid.value_or(0)
                    << " actual_uid=" << fresh->uid.value_or(0) << " expected_seat=" << seatId(captured)
                    << " actual_seat=" << seatId(*fresh) << " seat_matches=" << (fresh->seat == captured.seat)
                    << " expected_started=" << captured.timestampMonotonic.value_or(0)
                    << " actual_started=" << fresh->timestampMonotonic.value_or(0)
                    << " expected_class=" << captured.sessionClass << " actual_class=" << fresh->sessionClass
                    << " expected_type=" << captured.type << " actual_type=" << fresh->type;
        return generic(EACCES);
    }
    // Only this step looks at the process itself; the steps before it established that the session
    // is still the captured one.
    const std::error_code verified = support::system::verifyProcessInSession(bus.get(), captured, pid, uid);
    if (verified.value() != 0) {
        DESKTOP_LOG << "desktop_owner result=rejected peer_pid=" << pid << " peer_uid=" << uid
                    << " expected_session=" << captured.id << " code_domain=" << verified.category().name()
                    << " code=" << verified.value();
    }
    return verified;
}

std::error_code revalidateLinuxDesktopContext(const LinuxDesktopContext& context) {
    std::error_code error;
    const auto fresh = readLinuxDesktopContext(error);
    if (!fresh) return error;
    // The lock hint is not compared, so locking the screen does not make a context invalid.
    if (fresh->uid != context.uid || fresh->sessionId != context.sessionId ||
        fresh->createdMonotonic != context.createdMonotonic || fresh->isUserSession != context.isUserSession) {
        return generic(EACCES);
    }
    return ownProcessCheck(context);
}

std::error_code lockLinuxDesktopSession() {
    std::error_code error;
    const auto context = readLinuxDesktopContext(error);
    if (!context) return error;
    // A greeter has no user session to lock.
    if (!context->isUserSession) return generic(EACCES);
    // Reading the context does not check that this process belongs to the session; revalidation
    // does, and it reads the session once more just before the lock.
    if (const std::error_code failed = revalidateLinuxDesktopContext(*context); failed.value() != 0) return failed;
    // The start time goes along with the id, as the two together name one particular session.
    return platform::lockLogindSession(context->sessionId, context->createdMonotonic);
}

std::optional<platform::UserProcessContext> makeDesktopProcessContext(const LinuxDesktopContext& context,
                                                                      std::error_code& error) {
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // SessionFinder. What it needs from the context arrives as an argument.
    return makeProcessContext(
        context, revalidateLinuxDesktopContext,
        [](GDBusConnection* bus, const LinuxDesktopContext& stored, std::error_code& failure) {
            return queryDesktopTarget(bus, stored.sessionId, failure);
        },
        false, error);
}

// Starts from the active session the environment names. If that is a user's, it is the answer. If
// it is a greeter's, the seat must have exactly one suitable user session behind it: greeter c1 in
// front of session 2 gives 2, while two such sessions give EACCES because the choice would be a
// guess.
std::optional<support::system::LogindSession> resolveDesktopUserSession(GDBusConnection* bus, std::error_code& error) {
    const char* seed = environmentOrNull("XDG_SESSION_ID");
    if (seed == nullptr || *seed == '\0') {
        error = generic(EACCES);
        return std::nullopt;
    }
    const auto target = queryDesktopTarget(bus, seed, error);
    if (!target) return std::nullopt;
    const char* created = environmentOrNull("ORVO_LOGIND_CREATED_MONOTONIC");
    // The variables describe the active session, which may be the greeter's, so they are compared
    // with target and not with the user session found later. The start time is compared as text
    // here and must match digit for digit.
    if (!seedMatches("XDG_SEAT", seatId(*target)) || !seedMatches("XDG_SESSION_CLASS", target->sessionClass) ||
        !seedMatches("XDG_SESSION_TYPE", target->type) ||
        (created != nullptr && std::to_string(*target->timestampMonotonic) != created)) {
        error = generic(EACCES);
        return std::nullopt;
    }
    std::optional<support::system::LogindSession> candidate;
    if (target->sessionClass == "user") {
        candidate = target;
    } else {
        const auto sessions = support::system::listLogindSessions(bus, error);
        if (!sessions) return std::nullopt;
        for (const auto& listing : *sessions) {
            if (listing.seat != seatId(*target)) continue;
            auto session = support::system::readLogindSession(bus, listing.path, error);
            // One unreadable session on the seat ends the search. Skipping it could hide a second
            // user session and make the choice look unique.
            if (!session) return std::nullopt;
            // Sessions of other classes, remote ones and those shutting down are passed over. An
            // absent state does not compare equal to "closing" and is caught by the next check.
            if (session->sessionClass != "user" || !support::system::isLocalGraphicalSession(*session) ||
                session->state == "closing") {
                continue;
            }
            // The session must agree with its entry in the list, as the two were read at different
            // times. The last condition refuses a second match.
            if (session->id != listing.id || session->seat != target->seat || session->uid != listing.uid ||
                !session->timestampMonotonic || !session->state || !session->lockedHint || candidate) {
                error = generic(EACCES);
                return std::nullopt;
            }
            candidate = std::move(session);
        }
    }
    // Applies to both ways of finding the candidate. For an active user session it is the first
    // look at state and lock hint. Root's sessions are refused, and a process not running as root
    // may only get a session of its own user.
    if (!candidate || !candidate->state || *candidate->state == "closing" || !candidate->lockedHint ||
        candidate->uid.value_or(0) == 0 || (geteuid() != 0 && geteuid() != *candidate->uid)) {
        error = generic(EACCES);
        return std::nullopt;
    }
    return candidate;
}

std::optional<LinuxDesktopContext> readLinuxDesktopUserContext(std::error_code& error) {
    error.assign(0, std::system_category());
    support::system::BusHandle bus = support::system::openSystemBus();
    if (!bus) {
        error = generic(EIO);
        return std::nullopt;
    }
    const auto session = resolveDesktopUserSession(bus.get(), error);
    if (!session) return std::nullopt;
    return contextOf(*session, true);
}

// The user flavour's counterpart of checkDesktopOwner. It resolves the user session from the
// environment again, so a peer is accepted while a greeter is in front.
std::error_code checkDesktopUserOwner(const support::system::LogindSession& captured, int pid, uint32_t uid) {
    support::system::BusHandle bus = support::system::openSystemBus();
    if (!bus) return generic(EIO);
    std::error_code error;
    const auto resolved = resolveDesktopUserSession(bus.get(), error);
    if (!resolved) return error;
    // The id needs its own comparison: the search does not start from the captured id and may end
    // at another session, and sameTarget does not look at the id.
    if (resolved->id != captured.id || !sameTarget(*resolved, captured)) return generic(EACCES);
    const auto decided = support::system::checkProcessSession(bus.get(), captured, pid, uid);
    return decided ? *decided : std::error_code(0, std::system_category());
}

std::error_code revalidateLinuxDesktopUserContext(const LinuxDesktopContext& context) {
    std::error_code error;
    const auto fresh = readLinuxDesktopUserContext(error);
    if (!fresh) return error;
    // A context made for a greeter's session can't pass here. Resolving yields user sessions only,
    // so the flag is tested on the stored context alone.
    if (!context.isUserSession || fresh->uid != context.uid || fresh->sessionId != context.sessionId ||
        fresh->createdMonotonic != context.createdMonotonic) {
        return generic(EACCES);
    }
    return ownProcessCheck(context);
}

std::optional<platform::UserProcessContext> makeDesktopUserProcessContext(const LinuxDesktopContext& context,
                                                                          std::error_code& error) {
    // The finder leaves the stored context unused and resolves from the environment;
    // makeProcessContext then compares the result with the context.
    return makeProcessContext(
        context, revalidateLinuxDesktopUserContext,
        [](GDBusConnection* bus, const LinuxDesktopContext&, std::error_code& failure) {
            return resolveDesktopUserSession(bus, failure);
        },
        true, error);
}

}  // namespace foundation
