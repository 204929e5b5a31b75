/*
 * Turns GUI commands, backend pushes and login hooks into Wake-on-LAN probes, reports and
 * notifications. Entry points check their JSON first, then hand slow work to the io runner through
 * postIo or to asynchronous router and backend calls; the deferred callbacks are wrapped by
 * whileAlive, so deinitialize cuts them off together. Settings checks form a small state machine
 * around checkRunning_ and checksOfNext_, where the end of one check starts the next. The board
 * list refresh is a second loop, kept single by blacklistRefreshActive_. loggedIn_ must be set
 * before a LAN report or a list query is asked for, since both read it.
 */
#include "server_core/business/wol/wol_module.h"

#include <sys/sysinfo.h>

#include <array>
#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/process_self.h"
#include "platform/system_info.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/i_runtime_context.h"
#include "server_core/support/wol/router_model.h"
#include "server_core/support/wol/wake_on_lan_common.h"
#include "server_core/support/wol/wake_on_lan_linux.h"
#include "server_core/support/wol/wake_on_lan_packet.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "shared/business/business_api/zrb_reply_handling.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace host::business::wol {
namespace {

namespace json = utils::json;

constexpr char kTag[] = "";
// Commands from the GUI and notifications to it are numbered separately: 24 is the enable command
// on the way in and the capability notice on the way out.
constexpr int32_t kCheckWolSetting = 23;
constexpr int32_t kEnableWolSetting = 24;
constexpr int32_t kCheckNetworkCard = 27;
constexpr int32_t kPowerManagementEvent = 28;
constexpr int32_t kNotifyWolSetting = 21;
constexpr int32_t kNotifyCapability = 24;
constexpr int32_t kNotifySwitch = 25;
// 5 minutes, counted from a list reply that was read, not from the query before it.
constexpr auto kBlacklistRefresh = std::chrono::milliseconds(300000);
// 4 minutes, counted from the first login state change.
constexpr auto kWakeSourceDelay = std::chrono::milliseconds(240000);
// The GUI asks once when its page opens; more waiting checks are dropped.
constexpr size_t kMaxWaitingWolChecks = 16;

// FNV-1a: each byte is mixed in by xor before the multiplication, and the product wraps modulo
// 2^32 as unsigned arithmetic does. The cast to uint8_t keeps bytes above 127 from being
// sign-extended where char is signed.
constexpr uint32_t fnv1a32(std::string_view text) {
    uint32_t hash = 2166136261u;
    for (char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

// A hash above 2147483647 appears here as a negative number. onPushMessage compares the type's
// text and not these hashes, so a new push type needs an entry here and a branch there.
constexpr std::array<int32_t, 3> kPushTypes = {static_cast<int32_t>(fnv1a32("wake_on_lan")),
                                               static_cast<int32_t>(fnv1a32("wake_on_lan_request")),
                                               static_cast<int32_t>(fnv1a32("transport_rpc"))};
// A command listed here also needs a case in onIpcMessage, which refuses numbers it has no case
// for.
constexpr std::array<int32_t, 4> kIpcCommands = {kCheckWolSetting, kEnableWolSetting, kCheckNetworkCard,
                                                 kPowerManagementEvent};

std::string fieldError(const char* key, const char* suffix) { return json::makeFieldError(key, suffix); }

// A member read as text: strings as they are, numbers and booleans as their JSON text.
bool readText(const nlohmann::json& object, const char* key, std::string& out, std::string& error) {
    // Emptied first, so a missing or null member reads as an empty text and still counts as
    // success; a caller that needs the member has to test for it. The number 5 becomes "5" and
    // true becomes "true".
    out.clear();
    const nlohmann::json* member = json::findNonNull(object, key);
    if (!member) return true;
    if (member->is_string()) {
        out = member->get<std::string>();
    } else if (member->is_number() || member->is_boolean()) {
        out = member->dump();
    } else {
        error = fieldError(key, "is not a string");
        return false;
    }
    return true;
}

// Booleans become 1 and 0 before the strict reader sees them; that reader takes neither the text
// "3" nor 1.5. Its own reason is dropped because the callers log theirs.
bool readInt32(const nlohmann::json& value, int32_t& out) {
    if (value.is_boolean()) {
        out = value.get<bool>() ? 1 : 0;
        return true;
    }
    std::string error;
    return json::readInteger(value, out, error, json::ReadMode::Strict);
}

// Takes true and false, the numbers 0 and 1, and the texts "0" and "1". Other values, such as 2,
// -1 or "true", return false and leave `out` untouched.
bool readFlag(const nlohmann::json& value, bool& out) {
    if (value.is_boolean()) {
        out = value.get<bool>();
        return true;
    }
    if (value.is_number_integer() && (value.get<int64_t>() == 0 || value.get<int64_t>() == 1)) {
        out = value.get<int64_t>() == 1;
        return true;
    }
    if (value.is_string() && (value == "0" || value == "1")) {
        out = value == "1";
        return true;
    }
    return false;
}

// The request id of commands 23 and 24; false when the payload or the member does not read.
bool readRequestId(const std::string& payload, std::string& requestId) {
    nlohmann::json root;
    std::string error;
    if (!json::parseObject(payload, root, error)) return false;
    const nlohmann::json* member = json::findNonNull(root, "req_id");
    // Unlike in readText, a missing or null id is a refusal, since an answer without it could not
    // be matched to its ask. The number 7 and the text "7" give the same id.
    if (!member) return false;
    if (member->is_string()) {
        requestId = member->get<std::string>();
    } else if (member->is_number() || member->is_boolean()) {
        requestId = member->dump();
    } else {
        return false;
    }
    return true;
}

// Folds only A to Z, so the result does not depend on the locale. The board name and the list's
// entries both pass through here before they are compared.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

// The module's lifetime as its posted work sees it: `alive` is cleared by
// deinitialize; a task holds the record and checks the flag under its mutex.
struct WolModule::Lifetime {
    // Recursive: a guarded callback may run another one at once (a completion called synchronously).
    std::recursive_mutex mutex;
    bool alive = true;
};

// The wrapper holds its own shared_ptr to the record, so flag and mutex outlive the module while a
// task is still queued. The mutex is held for the whole call: deinitialize on another thread waits
// for a running callback, and guarded callbacks of one lifetime run one at a time, so a slow one
// delays the others. Lambdas that capture `this` depend on this check.
template <typename F>
auto WolModule::whileAlive(F f) {
    return [lifetime = lifetime_, f = std::move(f)](auto&&... args) mutable {
        std::lock_guard lock(lifetime->mutex);
        if (lifetime->alive) f(std::forward<decltype(args)>(args)...);
    };
}

// The record exists from construction on, because the destructor's deinitialize locks it even if
// initialize was never called.
WolModule::WolModule() : lifetime_(std::make_shared<Lifetime>()) {}

WolModule::~WolModule() { deinitialize(); }

void WolModule::initialize(foundation::BusinessContext& context) {
    context_.store(&context);
    // Callbacks left over from before a deinitialize keep the old record, whose flag stays false,
    // so a new start does not revive them.
    lifetime_ = std::make_shared<Lifetime>();
    // A check of the earlier lifetime never finishes.
    std::lock_guard lock(checksMutex_);
    // Left at true, the flag would make new ids wait for an end that is never reached.
    checkRunning_ = false;
    checksOfNext_.clear();
}

void WolModule::deinitialize() {
    {
        // The flag falls before the context does: once this lock is held, no guarded callback is
        // running on another thread, and none starts its work afterwards. A second call, as from
        // the destructor after an explicit deinitialize, changes nothing.
        std::lock_guard lock(lifetime_->mutex);
        lifetime_->alive = false;
    }
    context_.store(nullptr);
}

std::span<const int32_t> WolModule::pushMessageTypes() const { return kPushTypes; }

std::span<const int32_t> WolModule::ipcMessageTypes() const { return kIpcCommands; }

void WolModule::sendIpc(int32_t cmd, const std::string& payload) {
    // One load into a local keeps the null test and the use on the same pointer. Without a context
    // or a sender the message is dropped silently.
    foundation::BusinessContext* context = context_.load();
    if (context && context->ipcSender) context->ipcSender->send({cmd, 0, payload, false});
}

// Returns false when there is no io runner, otherwise what postTask reports; startWolSettingCheck
// needs the result to take back its running flag. Tasks are wrapped here, so callers pass them in
// unguarded.
bool WolModule::postIo(std::function<void()> task) {
    foundation::BusinessContext* context = context_.load();
    if (!context || !context->runtime || !context->runtime->ioRunner()) return false;
    return context->runtime->ioRunner()->postTask(whileAlive(std::move(task)));
}

// True means that the command was accepted; results follow later as notifications. Without a
// context, before initialize or after deinitialize, every command is refused.
bool WolModule::onIpcMessage(const foundation::IpcMessage& message) {
    if (!context_.load()) return false;
    switch (message.cmd) {
        case kCheckNetworkCard:
            sendWolSwitch(false);
            return true;
        case kPowerManagementEvent: {
            nlohmann::json root;
            std::string error;
            if (!json::parseObject(message.payload, root, error)) return false;
            const nlohmann::json* type = json::findNonNull(root, "type");
            int32_t value = 0;
            if (!type || !readInt32(*type, value)) {
                // A malformed command is refused here rather than thrown at the server core.
                ORVO_LOG_ERROR(kTag) << "wol_ipc result=failed reason="
                                     << (type ? fieldError("type", "is not an integer")
                                              : fieldError("type", "is missing or null"));
                return false;
            }
            ORVO_LOG_INFO(kTag) << "event_type: " << value;
            return true;
        }
        case kCheckWolSetting: {
            // Sent before the id is read, so a GUI without a usable req_id still gets the
            // capability notice although the command returns false.
            sendWolSwitch(false);
            std::string requestId;
            if (!readRequestId(message.payload, requestId)) return false;
            requestWolSetting(requestId);
            return true;
        }
        case kEnableWolSetting: {
            std::string requestId;
            if (!readRequestId(message.payload, requestId)) return false;
            ORVO_LOG_INFO(kTag) << "wol_settings_enable result=queued";
            // The check is asked for after the switch and from the same task, so its reading
            // cannot predate the switch. If another check is running by then, the id waits for the
            // next one and is not answered with older values.
            postIo([this, requestId] {
                host::enableWakeOnLan();
                requestWolSetting(requestId);
            });
            return true;
        }
        default:
            return false;
    }
}

// Each check probes NetworkManager and the router (seconds when they do not
// answer), so checks asked while one runs share the next one.
void WolModule::requestWolSetting(const std::string& requestId) {
    std::lock_guard lock(checksMutex_);
    // Only waiting ids count. An ask on an idle module moves straight into its check and leaves
    // the list empty, so 16 more can wait beside it: of 40 quick asks 17 are answered and 23 get
    // no notification.
    if (checksOfNext_.size() >= kMaxWaitingWolChecks) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "wol_settings_check result=dropped reason=too_many_waiting";
        return;
    }
    checksOfNext_.push_back(requestId);
    ORVO_LOG_INFO(kTag) << "wol_settings_check result=queued waiting=" << checksOfNext_.size();
    if (!checkRunning_) startWolSettingCheck();
}

// Called with checksMutex_ held.
void WolModule::startWolSettingCheck() {
    checkRunning_ = true;
    // std::exchange empties the list while the lambda is being built, still under the mutex, so an
    // id belongs to one check only and later asks collect for the next.
    const bool posted = postIo([this, requestIds = std::exchange(checksOfNext_, {})] {
        if (!context_.load()) return;
        ORVO_LOG_INFO(kTag) << "wol_settings_check result=started requests=" << requestIds.size();
        shared::misc::WolSetting setting;
        host::readLocalWolSetting(&setting);
        // The check ends in this callback, not when the io task returns, so checkRunning_ stays
        // true while the router is being asked.
        host::getRouterInfo(setting, true, whileAlive([this, requestIds](const shared::misc::WolSetting& completed) {
                                finishWolSettingCheck(completed, requestIds);
                            }));
    });
    if (!posted) {
        // No completion comes for a task that was not posted; without this line later asks would
        // wait for good.
        checkRunning_ = false;
        ORVO_LOG_WARN(kTag) << "wol_settings_check result=failed reason=io_unavailable";
    }
}

void WolModule::finishWolSettingCheck(const shared::misc::WolSetting& setting,
                                      const std::vector<std::string>& requestIds) {
    host::logWolSetting(&setting);
    for (const std::string& requestId : requestIds) {
        // One reading serves all the ids; the copies differ only in req_id.
        shared::misc::WolSetting answer = setting;
        answer.req_id = requestId;
        sendIpc(kNotifyWolSetting, json::dump(shared::misc::toJson(answer)));
    }
    reportLanInfo();
    // Taken only after the answers and the LAN report, so a new ask does not wait behind them.
    // Clearing the flag and looking at the list happen under one lock; otherwise an id could be
    // added in between and start a check of its own.
    std::lock_guard lock(checksMutex_);
    checkRunning_ = false;
    if (!checksOfNext_.empty()) startWolSettingCheck();
}

void WolModule::sendWolSwitch(bool alsoSendSwitch) {
    if (!context_.load()) return;
    // Both notices come from one task, which fixes their order: capability, then switch. The flags
    // are read when the task runs, not when it was posted.
    postIo([this, alsoSendSwitch] {
        const bool networkCard = host::networkCardSupportsWol();
        sendIpc(kNotifyCapability,
                json::dump({{"motherboard_wol", motherboardAllowed_.load()}, {"networkcard_wol", networkCard}}));
        if (alsoSendSwitch) sendSwitchState();
    });
}

void WolModule::sendSwitchState() {
    if (!context_.load()) return;
    sendIpc(kNotifySwitch, json::dump({{"switch", backendSwitch_.load()}}));
}

void WolModule::reportLanInfo() {
    if (!context_.load() || !loggedIn_.load()) {
        ORVO_LOG_INFO(kTag) << "user has not logged in";
        return;
    }
    const std::string address = host::getLocalIpAddress();
    const host::EthernetInterface interface = host::getEthernetInterface(address, true);
    const std::string url = host::makeRouterPluginUrl(interface.gateway);
    // Presence is only logged. A missing MAC alone stops the report; an empty address or mask goes
    // out as it is.
    const bool present = !address.empty() && !interface.mac.empty() && !interface.mask.empty();
    ORVO_LOG_INFO(kTag) << "wol_wake_request target_present=" << (present ? 1 : 0);
    if (interface.mac.empty()) return;
    // Used by both report paths below. The flag is stored before the code is judged, so it follows
    // each reply, while the GUI is notified only after a success.
    auto onReport = whileAlive([this](const shared::business_api::LanInfoResponse& reply) {
        backendSwitch_.store(reply.support_wol);
        const int code = host::businessResultCode(reply.http_code, reply.code);
        if (code != 0) {
            ORVO_LOG_ERROR(kTag) << "wol_lan_info_report result=failed code=" << code;
            return;
        }
        ORVO_LOG_INFO(kTag) << "wol_lan_info_report result=success supported=" << backendSwitch_.load();
        sendSwitchState();
    });
    if (url.empty()) {
        shared::business_api::reportLanInfo(interface.mac, address, interface.mask, nullptr, onReport);
        return;
    }
    shared::business_api::checkRouter(
        url, whileAlive([interface, address, onReport](const shared::business_api::HttpResponse& reply) {
            std::optional<shared::business_api::RuDozData> router;
            // A 200 with a body counts as the plugin's answer, and if it does not parse, the
            // report goes without a router. The UDP lookup is tried only after another status or
            // an empty body.
            if (reply.status == 200 && !reply.body.empty()) {
                shared::business_api::RuDozData parsed;
                if (host::parseRouterPluginReply(reply.body, &parsed)) router = parsed;
            } else {
                router = host::lookupRudozByUdp(interface.gateway);
            }
            shared::business_api::reportLanInfo(interface.mac, address, interface.mask, router ? &*router : nullptr,
                                                onReport);
        }));
}

void WolModule::updateMotherboardBlacklist() {
    if (!context_.load()) return;
    // Read once per module object and before the query leaves, so onBlacklistReply finds the name
    // filled in.
    std::call_once(boardNameOnce_, [this] { boardName_ = lowerAscii(platform::readDmiBoardName()); });
    // The refresh loop ends here after a logout: the pending timer fires, finds no login and
    // lowers the flag, so the next login starts a new loop. A login before the timer fires finds
    // the flag still up and keeps the old loop.
    if (!loggedIn_.load()) {
        blacklistRefreshActive_.store(false);
        return;
    }
    shared::business_api::queryConfigure("bios_black_list",
                                         whileAlive([this](const shared::business_api::QueryConfigureResponse& reply) {
                                             onBlacklistReply(reply.http_code, reply.code, reply.data);
                                         }));
}

// A refused or unreadable reply leaves motherboardAllowed_ as it was and lowers
// blacklistRefreshActive_, so the list is asked for again at the next login and no retry is timed
// before that.
void WolModule::onBlacklistReply(int httpStatus, int businessCode, const std::string& value) {
    const int code = host::businessResultCode(httpStatus, businessCode);
    if (code != 0) {
        ORVO_LOG_ERROR(kTag) << "wol_router_info result=failed code=" << code;
        blacklistRefreshActive_.store(false);
        return;
    }
    nlohmann::json root;
    std::string error;
    if (!json::parseObject(value, root, error)) {
        ORVO_LOG_ERROR(kTag) << "wol router info result=failed reason=invalid_response";
        blacklistRefreshActive_.store(false);
        return;
    }
    const nlohmann::json* models = json::findArray(root, "model_close");
    if (!models) {
        ORVO_LOG_ERROR(kTag) << "Key 'model_close' is missing or not an array";
        blacklistRefreshActive_.store(false);
        return;
    }
    // One pass that keeps nothing, and one line for the elements of another
    // kind, however long the list.
    bool listed = false;
    std::size_t notText = 0;
    for (const nlohmann::json& element : *models) {
        if (!element.is_string()) {
            ++notText;
            continue;
        }
        // After a match the texts are no longer compared, but the loop goes on to count the other
        // elements. A list of 5 and this board's name gives notText 1 and listed true.
        if (!listed) listed = lowerAscii(element.get<std::string>()) == boardName_;
    }
    if (notText > 0) {
        ORVO_LOG_ERROR(kTag) << "Element is not a string count=" << notText;
    }
    // A logout may have come while the query was out; the verdict is then dropped and the loop
    // ends.
    if (!loggedIn_.load()) {
        blacklistRefreshActive_.store(false);
        return;
    }
    const bool allowed = !listed;
    ORVO_LOG_INFO(kTag) << "support_motherboard:" << allowed;
    // exchange returns the old verdict, so the GUI is told only of a change. The flag starts at
    // true, so a first reply that does not list the board sends nothing.
    if (motherboardAllowed_.exchange(allowed) != allowed) sendWolSwitch(false);
    foundation::BusinessContext* context = context_.load();
    if (context && context->runtime && context->runtime->mainLoop()) {
        context->runtime->mainLoop()->postDelayedTask(whileAlive([this] { updateMotherboardBlacklist(); }),
                                                      kBlacklistRefresh);
    }
}

void WolModule::scheduleWakeSourceReport() {
    foundation::BusinessContext* context = context_.load();
    // Only the first caller passes the exchange, so repeated logins set one timer per module
    // object. The context is tested first, so a call without one does not use up that chance.
    if (!context || wakeSourceScheduled_.exchange(true)) return;
    if (!context->runtime || !context->runtime->mainLoop()) return;
    context->runtime->mainLoop()->postDelayedTask(whileAlive([] {
                                                      std::string source;
                                                      if (!host::getWakeSource(source)) {
                                                          ORVO_LOG_ERROR(kTag) << "getWakeSource failed, no wake event";
                                                      }
                                                  }),
                                                  kWakeSourceDelay);
}

void WolModule::onLoginCompleted() {
    if (loggedIn_.load()) sendWolSwitch(true);
}

void WolModule::onLoginStateChanged(bool loggedIn, const std::string&, const std::string&) {
    // Stored first because reportLanInfo and updateMotherboardBlacklist return early while it is
    // false.
    loggedIn_.store(loggedIn);
    scheduleWakeSourceReport();
    if (!loggedIn) return;
    reportLanInfo();
    if (!blacklistRefreshActive_.exchange(true)) updateMotherboardBlacklist();
    sendWolSwitch(true);
}

void WolModule::onControlledActiveChanged(bool active) {
    if (active) reportLanInfo();
}

void WolModule::onLogout() {
    // Nothing is sent to the GUI here, and a pending list timer is left to find the flag down by
    // itself.
    loggedIn_.store(false);
    backendSwitch_.store(false);
}

void WolModule::onGuestRebuilt(const std::string&) { sendWolSwitch(true); }

bool WolModule::onPushMessage(foundation::PushMessage& message) {
    nlohmann::json root;
    std::string error;
    // Unreadable pushes are logged and left unhandled; throwing would end the server.
    if (!json::parseObject(message.text, root, error)) {
        ORVO_LOG_ERROR(kTag) << "wol_push result=failed reason=" << error;
        return false;
    }
    std::string type;
    // readText would accept a missing type as an empty text, so presence is tested separately.
    if (!json::findNonNull(root, "type")) {
        ORVO_LOG_ERROR(kTag) << "wol_push result=failed reason=" << fieldError("type", "is missing or null");
        return false;
    }
    if (!readText(root, "type", type, error)) {
        ORVO_LOG_ERROR(kTag) << "wol_push result=failed reason=" << error;
        return false;
    }
    const nlohmann::json* data = json::findObject(root, "data");
    if (!data) return false;
    const std::string text = json::dump(*data);
    // For this type and the next, true means that the type is handled, even if the handler refuses
    // the payload; a router check returns its handler's own verdict.
    if (type == "wake_on_lan") {
        handleWakeOnLanPush(text);
        return true;
    }
    if (type == "wake_on_lan_request") {
        reportBootTiming(text);
        return true;
    }
    if (type == "transport_rpc") return handleTransportRpcPush(text);
    return false;
}

void WolModule::handleWakeOnLanPush(const std::string& data) {
    nlohmann::json root;
    std::string error;
    if (!json::parseObject(data, root, error)) {
        ORVO_LOG_ERROR(kTag) << "wake_on_lan parse result=failed reason=invalid_payload";
        return;
    }
    const nlohmann::json* target = json::findObject(root, "target_device");
    if (!target) {
        ORVO_LOG_ERROR(kTag) << "invalid message, target device is null";
        return;
    }
    std::string mac, innerIp, mask;
    // Only a member of the wrong kind stops the wake; missing ones read as empty and show up as 0
    // in the log line below. The chain stops at the first failure, so `error` names that member.
    if (!readText(*target, "mac", mac, error) || !readText(*target, "inner_ip", innerIp, error) ||
        !readText(*target, "subnet_mask", mask, error)) {
        ORVO_LOG_ERROR(kTag) << "wake_on_lan parse result=failed reason=" << error;
        return;
    }
    const std::string broadcast = host::directedBroadcastAddress(innerIp, mask);
    const bool present = !mac.empty() && !innerIp.empty() && !mask.empty() && !broadcast.empty();
    ORVO_LOG_INFO(kTag) << "wol_device_info result=updated network_fields_present=" << (present ? 1 : 0);
    host::sendMagicPacket(mac, "");
    host::sendMagicPacket(mac, broadcast);
}

void WolModule::reportBootTiming(const std::string& data) {
    nlohmann::json root;
    std::string error;
    if (!json::parseObject(data, root, error)) {
        ORVO_LOG_ERROR(kTag) << "wake_on_lan_request parse result=failed reason=invalid_payload";
        return;
    }
    int32_t duration = 0;
    // A missing or null duration stays 0, which is logged and then goes no further.
    if (const nlohmann::json* member = json::findNonNull(root, "boot_duration");
        member && !readInt32(*member, duration)) {
        ORVO_LOG_ERROR(kTag) << "wake_on_lan_request parse result=failed reason="
                             << fieldError("boot_duration", "is not an integer");
        return;
    }
    uint64_t ticks = platform::readOwnProcessStat();
    // sysinfo gives whole seconds since boot. If it fails too, ticks stays 0 and the test of
    // `online` below skips the report.
    if (ticks == 0) {
        struct sysinfo info {};
        if (::sysinfo(&info) == 0) ticks = static_cast<uint64_t>(info.uptime);
    }
    ORVO_LOG_INFO(kTag) << "boot_duration:" << duration << ", tick_count:" << ticks;
    if (duration <= 0) return;
    const int32_t online = static_cast<int32_t>(ticks);
    // A duration of 100 with 30 online passes and gives a boot time of 70; a duration of 1 with 30
    // online gives -29 and is skipped. Past this point both values are positive, so the
    // subtraction cannot overflow.
    if (online <= 0 || static_cast<int64_t>(duration) - online <= 0) {
        ORVO_LOG_WARN(kTag) << "wol_boot_timing result=skipped reason=invalid_duration";
        return;
    }
    const int32_t bootTime = duration - online;
    shared::reporting::ReportFields bootFields;
    bootFields.add("content_string", static_cast<int>(bootTime));
    shared::reporting::reportFields("system_boot_time", bootFields, false);
    shared::reporting::ReportFields onlineFields;
    onlineFields.add("content_string", static_cast<int>(online));
    shared::reporting::reportFields("system_boot_online_time", onlineFields, false);
    ORVO_LOG_INFO(kTag) << "system_boot_time, system_boot_time:" << bootTime << ", online_time:" << online;
}

bool WolModule::handleTransportRpcPush(const std::string& data) {
    nlohmann::json root;
    std::string error;
    if (!json::parseObject(data, root, error)) {
        ORVO_LOG_ERROR(kTag) << "wol transport rpc parse result=failed reason=invalid_payload";
        return false;
    }
    std::string procedure;
    // Another procedure is no error, so it is left unhandled without a log line. The remaining
    // members are read before the check starts, so a bad one causes no probe.
    if (!readText(root, "p", procedure, error) || procedure != "check_router_wol") return false;
    bool responseRequired = false;
    if (const nlohmann::json* member = json::findNonNull(root, "need_response");
        member && !readFlag(*member, responseRequired)) {
        ORVO_LOG_ERROR(kTag) << "wol transport rpc parse result=failed reason="
                             << fieldError("need_response", "cannot be converted to a boolean");
        return false;
    }
    std::string callId;
    if (!readText(root, "call_id", callId, error)) {
        ORVO_LOG_ERROR(kTag) << "wol transport rpc parse result=failed reason=" << error;
        return false;
    }
    ORVO_LOG_INFO(kTag) << "wol_router_check result=accepted call_id=" << callId
                        << " response_required=" << responseRequired;
    handleRpcCheckRouterWol(callId, responseRequired);
    return true;
}

void WolModule::handleRpcCheckRouterWol(const std::string& callId, bool responseRequired) {
    ORVO_LOG_INFO(kTag) << "wol_router_check result=started call_id=" << callId
                        << " response_required=" << responseRequired;
    host::getRouterInfo(shared::misc::WolSetting{}, false,
                        whileAlive([this, callId, responseRequired](const shared::misc::WolSetting& setting) {
                            // The router is looked up even if no answer is wanted; the result is
                            // then dropped and no LAN report follows.
                            if (!responseRequired) return;
                            shared::business_api::TransportRpcResponseConfig config;
                            config.code = 0;
                            config.msg = "ok";
                            config.call_id = callId;
                            config.data = json::dump({{"router_wol_support", setting.router_support_wol},
                                                      {"router_name", setting.router_name},
                                                      {"router_type", setting.router_type}});
                            shared::business_api::sendTransportRpcResponse(config, nullptr);
                            reportLanInfo();
                        }));
}

}  // namespace host::business::wol
