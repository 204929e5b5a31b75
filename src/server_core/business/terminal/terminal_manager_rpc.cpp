// The terminal manager's request envelopes on the terminal stream: the
// environment check and the rename of a terminal session.

#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "server_core/business/terminal/terminal_environment_linux.h"
#include "server_core/business/terminal/terminal_manager.h"
#include "server_core/business/terminal/terminal_rename_answer.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/thread_runtime/thread_pool.h"

namespace host::business::terminal {
namespace {

// Envelopes enter through handlePbMessage, which decodes and filters them, ties them to the
// connection's generation and passes them to the environment check or the rename. Both do their
// tmux work on the pool and return to the main loop, where waiting checks, sessions and the access
// grant are updated. Answers go out only while handle and generation still match, except the one
// for an undecodable name, which is sent at once. Completions that find the alive token expired do
// nothing.
constexpr const char* kTag = "Server.Terminal";
// Refused as a session id just as 0 is, both for decoded requests and for those with an
// undecodable name.
constexpr uint32_t kInvalidSessionId = 0xFFFFFFFFu;

// Wire numbers of the envelope members a rename request travels in.
constexpr int kRpcRequestField = 21;
// These numbers have to match the .proto definitions. If one differs, findUndecodableRename no
// longer finds the member and the request is dropped without an answer.
constexpr int kRequestHeaderField = 1;
constexpr int kRequestIdField = 1;
// On the wire a length-delimited member's tag is its number times 8 plus 2: 29 gives 234, written
// as the bytes EA 01.
constexpr int kRenameRequestField = 29;
constexpr int kRenameSessionIdField = 1;
constexpr int kRenameNameField = 2;

// A controller asks once per terminal page; more checks of one connection
// waiting for the probe at a time get "environment_check_failed" at once.
constexpr size_t kMaxWaitingEnvChecksPerConnection = 16;

// The controller matches answers by request id, so a request without a
// positive one is not answered.
bool isTerminalRpcRequest(const qz_pb::Message& message) {
    return message.has_rpc_request() && message.rpc_request().has_request_header() &&
           message.rpc_request().request_header().request_id() > 0 &&
           (message.rpc_request().has_terminal_check_env_req() ||
            message.rpc_request().has_terminal_rename_session_req());
}

// The last occurrence of a member, as a parser keeps it.
const google::protobuf::UnknownField* lastField(const google::protobuf::UnknownFieldSet& fields, int number,
                                                google::protobuf::UnknownField::Type type) {
    // A member with the right number but another wire type is passed over. The result points into
    // the given set, so it is valid only as long as that set is.
    const google::protobuf::UnknownField* found = nullptr;
    for (int i = 0; i < fields.field_count(); ++i) {
        if (fields.field(i).number() == number && fields.field(i).type() == type) found = &fields.field(i);
    }
    return found;
}

// Null stands for both an absent member and one whose bytes do not parse. A member that is present
// but empty gives an empty set instead.
std::unique_ptr<google::protobuf::UnknownFieldSet> nestedFields(const google::protobuf::UnknownFieldSet& fields,
                                                                int number) {
    const auto* field = lastField(fields, number, google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED);
    auto nested = std::make_unique<google::protobuf::UnknownFieldSet>();
    if (field == nullptr || !nested->ParseFromString(field->length_delimited())) return nullptr;
    return nested;
}

// What an answer needs to be matched to its request; the unreadable name is left out.
struct UndecodableRename {
    int64_t requestId = 0;
    uint32_t sessionId = 0;
};

// A rename request that is well formed on the wire and fails to decode only
// because its name is not UTF-8: it gets an answer rather than silence.
std::optional<UndecodableRename> findUndecodableRename(const uint8_t* data, uint64_t size) {
    // An unknown field set reads the bare wire format and checks no string for UTF-8, so it can
    // open an envelope that the typed message refused.
    google::protobuf::UnknownFieldSet envelope;
    if (size > static_cast<uint64_t>(INT32_MAX) || !envelope.ParseFromArray(data, static_cast<int>(size))) {
        return std::nullopt;
    }
    const auto request = nestedFields(envelope, kRpcRequestField);
    if (!request) return std::nullopt;
    const auto header = nestedFields(*request, kRequestHeaderField);
    const auto rename = nestedFields(*request, kRenameRequestField);
    if (!header || !rename) return std::nullopt;
    // The three pointers below refer into header and rename, which therefore have to stay alive
    // until the result is built.
    const auto* requestId = lastField(*header, kRequestIdField, google::protobuf::UnknownField::TYPE_VARINT);
    const auto* sessionId = lastField(*rename, kRenameSessionIdField, google::protobuf::UnknownField::TYPE_VARINT);
    const auto* name = lastField(*rename, kRenameNameField, google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED);
    // Varints are unsigned here: a request id of -5 arrives as 18446744073709551611 and the cast
    // makes it negative again. A name that is valid UTF-8 means decoding failed for some other
    // reason, so no answer is made up for it.
    if (requestId == nullptr || static_cast<int64_t>(requestId->varint()) <= 0 || sessionId == nullptr ||
        name == nullptr || utils::string::isValidUtf8(name->length_delimited())) {
        return std::nullopt;
    }
    // Keeps the low 32 bits, as a protobuf parser does for a uint32 member: 4294967301 becomes 5.
    const auto id = static_cast<uint32_t>(sessionId->varint());
    if (id == 0 || id == kInvalidSessionId) return std::nullopt;
    return UndecodableRename{static_cast<int64_t>(requestId->varint()), id};
}

}  // namespace

void TerminalManager::handlePbMessage(uint32_t handle, uint64_t size, const uint8_t* data) {
    qz_pb::Message message;
    // The parser takes an int, so a size above INT32_MAX is refused before the cast could make it
    // negative.
    if (size > static_cast<uint64_t>(INT32_MAX) || !message.ParseFromArray(data, static_cast<int>(size))) {
        if (!answerUndecodableRename(handle, size, data)) {
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
                << "terminal_pb_message result=discarded reason=decode_failed bytes=" << size;
        }
        return;
    }
    if (!isTerminalRpcRequest(message)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "terminal_pb_message result=discarded reason=invalid_envelope type="
            << static_cast<int>(message.which_case()) << " bytes=" << size;
        return;
    }
    // emplace adds an entry only for a handle that has none, so a connection keeps one generation
    // for all its requests. With the counter at 4, a new handle 7 gets 4 and the counter moves to
    // 5. If handle 7 is closed and comes back it gets a newer number, and work begun under 4 no
    // longer matches.
    if (connectionGenerations_.emplace(handle, nextConnectionGeneration_).second) {
        ORVO_LOG_INFO(kTag) << "terminal_connection_generation result=registered handle=" << handle
                            << " generation=" << nextConnectionGeneration_;
        ++nextConnectionGeneration_;
    }
    const qz_pb::RpcRequest& request = message.rpc_request();
    // This copy travels with the pool work, so the answer can later be checked against the
    // connection that asked, not merely its handle.
    const PbRequestContext context{handle, connectionGenerations_[handle], request.request_header().request_id()};
    if (request.has_terminal_rename_session_req()) {
        const qz_pb::RenameSessionReq& rename = request.terminal_rename_session_req();
        return handlePbRenameSessionReq(context, rename.session_id(), rename.name());
    }
    handlePbCheckEnvReq(context);
}

// Returns true when the request was answered, so that the caller logs a discard only for the rest.
bool TerminalManager::answerUndecodableRename(uint32_t handle, uint64_t size, const uint8_t* data) {
    const std::optional<UndecodableRename> rename = findUndecodableRename(data, size);
    if (!rename) return false;
    ORVO_LOG_WARN(kTag) << "terminal_rename result=rejected stage=decode code=1 category=invalid_utf8 request_id="
                        << rename->requestId << " session_id=" << rename->sessionId;
    // The message failed to decode before its connection was given a generation, so 0 is a
    // placeholder and the delivery check is switched off. With the check on, a connection whose
    // first message is this one would get no answer.
    sendRenameResponse({handle, 0, rename->requestId}, rename->sessionId, 1, "invalid_rename_request", false);
    return true;
}

// The handle alone is not enough, because a later connection can come back under the same one. The
// generation tells the two apart.
bool TerminalManager::isDeliverable(const PbRequestContext& context) const {
    const auto current = connectionGenerations_.find(context.handle);
    return context_.connection != nullptr && context_.connection->isCurrentHandle(context.handle) &&
           current != connectionGenerations_.end() && current->second == context.generation;
}

// ---- environment check -----------------------------------------------------

// Each probe starts a process as the desktop user, so checks share probes
// rather than each queueing one on the pool.
void TerminalManager::handlePbCheckEnvReq(const PbRequestContext& context) {
    const auto ofConnection = [&](const PbRequestContext& waiting) { return waiting.handle == context.handle; };
    // Checks in both lists count. The first check starts a probe and sits in the running list,
    // checks 2 to 16 wait in the next one, and 1 + 15 = 16 makes the 17th refused while that probe
    // runs.
    const auto waiting =
        static_cast<size_t>(std::count_if(checksOfRunningProbe_.begin(), checksOfRunningProbe_.end(), ofConnection) +
                            std::count_if(checksOfNextProbe_.begin(), checksOfNextProbe_.end(), ofConnection));
    if (waiting >= kMaxWaitingEnvChecksPerConnection) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "terminal_check_env result=refused reason=too_many_waiting handle=" << context.handle
            << " request_id=" << context.requestId;
        std::string bytes;
        if (isDeliverable(context) &&
            makeCheckEnvResponse(context.requestId, terminalEnvironmentStatus(2, false, false))
                .SerializeToString(&bytes)) {
            sendBytes(context.handle, bytes);
        }
        return;
    }
    // Queue first, then start: startEnvironmentProbe takes the list as it finds it, and a check
    // added afterwards would miss the probe started for it.
    checksOfNextProbe_.push_back(context);
    if (!environmentProbeRunning_) startEnvironmentProbe();
}

// Call only when no probe is running, since the running list is overwritten here.
void TerminalManager::startEnvironmentProbe() {
    environmentProbeRunning_ = true;
    // Takes all waiting checks at once and leaves an empty list for those that arrive during the
    // probe. Those are served by a probe that starts after they came.
    checksOfRunningProbe_ = std::exchange(checksOfNextProbe_, {});
    // The completion tests this token on the main loop before it calls finishEnvironmentProbe, so
    // one that runs after the manager is gone touches none of its state.
    std::weak_ptr<int> alive = alive_;
    const std::filesystem::path configured = options_.settings.muxExecutable;
    const bool posted = postPoolTask([this, alive, configured] {
        // Stays 2, the failed check, when the probe throws, so the waiting controllers still get
        // an answer.
        int result = 2;
        try {
            result = probeTerminalEnvironment(resolveOrvoMuxExecutable(configured));
        } catch (const std::exception&) {
            ORVO_LOG_ERROR(kTag) << "terminal_check_env result=failed reason=internal_exception";
        }
        const bool completing = postToMainLoop([this, alive, result] {
            if (alive.lock()) finishEnvironmentProbe(result);
        });
        if (!completing) {
            ORVO_LOG_WARN(kTag) << "terminal_check_env_response result=discarded reason=main_thread_unavailable";
        }
    });
    // The task will not run, so the checks are answered from here. The next list was emptied
    // above, so finishing does not start another probe.
    if (!posted) {
        ORVO_LOG_WARN(kTag) << "terminal_check_env result=failed reason=worker_unavailable";
        return finishEnvironmentProbe(2);
    }
}

// Runs on the main loop, or directly from startEnvironmentProbe when the pool takes no task. The
// flag is cleared first because a follow-up probe sets it again at the end.
void TerminalManager::finishEnvironmentProbe(int probeResult) {
    environmentProbeRunning_ = false;
    for (const PbRequestContext& context : std::exchange(checksOfRunningProbe_, {})) {
        finishCheckEnv(context, probeResult);
    }
    // One more probe serves all checks that came in the meantime, however many there are.
    if (!checksOfNextProbe_.empty()) startEnvironmentProbe();
}

void TerminalManager::finishCheckEnv(const PbRequestContext& context, int probeResult) {
    // Comes before the grant below: a connection that ended during the probe must gain neither an
    // answer nor access.
    if (!isDeliverable(context)) {
        ORVO_LOG_WARN(kTag) << "terminal_check_env_response result=discarded reason=connection_inactive request_id="
                            << context.requestId;
        return;
    }
    // The desktop is looked up now, not when the check was asked, so a lock or logoff during the
    // probe shows in the answer.
    const std::optional<DesktopUserTarget> desktop = desktopUser();
    const TerminalEnvironmentStatus status =
        terminalEnvironmentStatus(probeResult, desktop.has_value(), desktop && desktop->locked);
    std::string bytes;
    // Serialized before the grant is recorded, so an answer that cannot be built leaves access as
    // it was.
    if (!makeCheckEnvResponse(context.requestId, status).SerializeToString(&bytes)) return;
    // Code 0 also grants access: this connection may open terminals even if the desktop locks
    // later. The owner and the desktop are stored together because the grant holds for that
    // desktop alone, and they replace any earlier grant.
    if (status.code == 0) {
        unlockOwner_ = context.handle;
        unlockDesktop_ = desktop;
        ORVO_LOG_INFO(kTag) << "terminal access authorization result=granted source=environment_check handle="
                            << context.handle;
    }
    sendBytes(context.handle, bytes);
    ORVO_LOG_INFO(kTag) << "terminal_check_env_response result=sent request_id=" << context.requestId
                        << " response_code=" << status.code;
}

// ---- rename ----------------------------------------------------------------

void TerminalManager::handlePbRenameSessionReq(const PbRequestContext& context, uint32_t sessionId,
                                               const std::string& name) {
    if (sessionId == 0 || sessionId == kInvalidSessionId) {
        ORVO_LOG_WARN(kTag) << "terminal_rename result=rejected stage=validate code=1 category=session_id request_id="
                            << context.requestId << " session_id=" << sessionId;
        return sendRenameResponse(context, sessionId, 1, "invalid_rename_request");
    }
    // Yields either a refusal or a ticket that reserves the new name. A ticket is ended by
    // commitRename once tmux has the name, or by cancelRename, which frees the name for others.
    auto reservation = sessions_.beginRename(sessionId, name);
    if (const auto* refusal = std::get_if<RenameBeginError>(&reservation)) {
        const RenameAnswer answer = answerForRefusal(*refusal);
        // A refusal can still be a success: renaming a terminal to the name it already has is
        // answered with code 0, without running tmux or announcing a change.
        if (answer.code == 0) {
            ORVO_LOG_INFO(kTag) << "terminal_rename result=success stage=begin code=0 category=unchanged request_id="
                                << context.requestId << " session_id=" << sessionId;
        } else {
            ORVO_LOG_WARN(kTag) << "terminal_rename result=rejected stage=begin code=" << answer.code
                                << " category=" << answer.category << " request_id=" << context.requestId
                                << " session_id=" << sessionId;
        }
        return sendRenameResponse(context, sessionId, answer.code, answer.message);
    }
    const RenameTicket ticket = std::get<RenameTicket>(reservation);
    // The session is used only to build the target, which is then copied into the task. The
    // terminal may be killed while the worker runs, so the pointer must not go along.
    const TerminalSession* session = sessions_.find(sessionId);
    std::optional<MuxRenameTarget> target = session ? session->renameTarget() : std::nullopt;
    if (target) target->mux.program = resolveOrvoMuxExecutable(options_.settings.muxExecutable);
    // An empty program, config or session name counts as no target, since the tmux command could
    // not be addressed without it. The reservation is given back before the answer.
    if (!target || target->mux.program.empty() || target->mux.config.empty() || target->mux.session.empty()) {
        const bool cancelled = sessions_.cancelRename(ticket);
        ORVO_LOG_WARN(kTag)
            << "terminal_rename result=failed stage=prepare code=5 category=target_unavailable request_id="
            << context.requestId << " session_id=" << sessionId << " cancelled=" << cancelled;
        return sendRenameResponse(context, sessionId, 5, "rename_session_failed");
    }
    std::weak_ptr<int> alive = alive_;
    // Everything the worker needs is captured by value; it leaves the session table alone, which
    // completeRename updates on the main loop.
    const bool posted = postPoolTask([this, alive, context, ticket, target = *target] {
        std::string error;
        const char* category = "runtime";
        bool renamed = false;
        try {
            renamed = renameMuxWindow(target, ticket.newName, error);
        } catch (const std::exception&) {
            category = "exception";
        }
        if (!renamed) {
            ORVO_LOG_WARN(kTag) << "terminal_rename result=failed stage=runtime code=5 category=" << category
                                << " request_id=" << context.requestId << " session_id=" << ticket.sessionId;
        }
        const bool completing = postToMainLoop([this, alive, context, ticket, renamed] {
            if (alive.lock()) completeRename(context, ticket, renamed);
        });
        if (!completing) {
            ORVO_LOG_WARN(kTag) << "terminal_rename result=discarded stage=complete code=5 "
                                   "category=main_thread_unavailable request_id="
                                << context.requestId << " session_id=" << ticket.sessionId;
        }
    });
    // No worker means completeRename will not be called, so the ticket has to be cancelled here or
    // the name would stay reserved.
    if (!posted) {
        const bool cancelled = sessions_.cancelRename(ticket);
        ORVO_LOG_WARN(kTag)
            << "terminal_rename result=failed stage=submit code=5 category=worker_unavailable request_id="
            << context.requestId << " session_id=" << sessionId << " cancelled=" << cancelled;
        sendRenameResponse(context, sessionId, 5, "rename_session_failed");
    }
}

// Second half of a rename, back on the main loop: the table follows what tmux did, so a failed
// tmux rename leaves the old name in place.
void TerminalManager::completeRename(const PbRequestContext& context, const RenameTicket& ticket, bool renamed) {
    if (!renamed) {
        const bool cancelled = sessions_.cancelRename(ticket);
        ORVO_LOG_WARN(kTag) << "terminal_rename result=failed stage=complete code=5 category=runtime request_id="
                            << context.requestId << " session_id=" << ticket.sessionId << " cancelled=" << cancelled;
        return sendRenameResponse(context, ticket.sessionId, 5, "rename_session_failed");
    }
    // The terminal may have been killed while tmux worked. The commit finds that out, and the
    // controller gets code 2, "session_not_found", although tmux reported success.
    const RenameAnswer answer = answerForCommit(sessions_.commitRename(ticket));
    if (answer.code == 0) {
        ORVO_LOG_INFO(kTag) << "terminal_rename result=success stage=commit code=0 category=committed request_id="
                            << context.requestId << " session_id=" << ticket.sessionId;
    } else {
        ORVO_LOG_WARN(kTag) << "terminal_rename result=failed stage=commit code=" << answer.code
                            << " category=" << answer.category << " request_id=" << context.requestId
                            << " session_id=" << ticket.sessionId;
    }
    // The answer goes out before the notice of the change. The notice does not depend on the
    // answer being delivered, because the name has changed even if the connection that asked has
    // ended.
    sendRenameResponse(context, ticket.sessionId, answer.code, answer.message);
    if (answer.code == 0) notifyTerminalSessionChanged();
}

void TerminalManager::sendRenameResponse(const PbRequestContext& context, uint32_t sessionId, int code,
                                         const std::string& message, bool checkDelivery) {
    // The request may have waited on tmux, so its connection is checked again at the moment of
    // sending. Only answerUndecodableRename, which answers within the same call, turns this off.
    if (checkDelivery && !isDeliverable(context)) {
        ORVO_LOG_WARN(kTag) << "terminal_rename_response result=discarded stage=response code=" << code
                            << " category=request_inactive request_id=" << context.requestId
                            << " session_id=" << sessionId;
        return;
    }
    qz_pb::Message envelope;
    qz_pb::RpcResponse* response = envelope.mutable_rpc_response();
    response->mutable_response_header()->set_request_id(context.requestId);
    qz_pb::RenameSessionResp* answer = response->mutable_terminal_rename_session_resp();
    // The id is echoed as it was asked for, even when it was refused, such as 0 or 4294967295.
    answer->set_session_id(sessionId);
    answer->set_code(code);
    answer->set_message(message);
    std::string bytes;
    if (!envelope.SerializeToString(&bytes)) {
        ORVO_LOG_ERROR(kTag) << "terminal_rename_response result=failed stage=serialize code=" << code
                             << " category=serialization request_id=" << context.requestId
                             << " session_id=" << sessionId;
        return;
    }
    // A failed send is logged and not tried again; a rename already committed stays in force.
    if (!sendBytes(context.handle, bytes)) {
        ORVO_LOG_ERROR(kTag) << "terminal_rename_response result=failed stage=send code=" << code
                             << " category=delivery request_id=" << context.requestId << " session_id=" << sessionId;
        return;
    }
    ORVO_LOG_INFO(kTag) << "terminal_rename_response result=sent stage=response code=" << code
                        << " category=pb request_id=" << context.requestId << " session_id=" << sessionId;
}

}  // namespace host::business::terminal
