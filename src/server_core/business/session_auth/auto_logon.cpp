#include "server_core/business/session_auth/auto_logon.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/user_context.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace host::business::session_auth {
namespace {

constexpr char kTag[] = "Server.System";
constexpr auto kStopBudget = std::chrono::milliseconds(1000);
constexpr auto kRestartBudget = std::chrono::milliseconds(3000);
constexpr int kFirstWatchChecks = 10;
constexpr int kLastWatchChecks = 20;
constexpr int kPasswordErrorCode = -5;
constexpr char kPasswordErrorMessage[] =
    "\u5bc6\u7801\u9519\u8bef\uff0c\u8bf7\u5c1d\u8bd5\u91cd\u65b0\u8f93\u5165\u5bc6\u7801";

int64_t elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

AutoLogon::Environment AutoLogon::systemEnvironment() {
    Environment environment;
    environment.readDesktopContext = foundation::readLinuxDesktopContext;
    environment.readSessionUserContext = foundation::makeDesktopProcessContext;
    environment.makeUserContext = platform::makeUserProcessContext;
    environment.runUserThread = [](const platform::UserProcessContext& context, std::function<void()> work) {
        platform::runUserThread(context, std::move(work));
    };
    environment.makeInputDevice = makeUinputDevice;
    return environment;
}

AutoLogon::AutoLogon(LockedQuery isLocked, ErrorReporter reportError)
    : AutoLogon(std::move(isLocked), std::move(reportError), systemEnvironment()) {}

AutoLogon::AutoLogon(LockedQuery isLocked, ErrorReporter reportError, Environment environment)
    : is_locked_(std::move(isLocked)),
      report_error_(std::move(reportError)),
      environment_(std::move(environment)),
      native_({[this] { return stop_requested_.load(); }, [this] { fail(); }}, environment_.readSessionUserContext) {}

AutoLogon::~AutoLogon() { stopWithBudget(kStopBudget); }

void AutoLogon::fail() {
    state_ = kFailed;
    stop_requested_ = true;
}

void AutoLogon::start(const std::string& request) {
    stopWithBudget(kRestartBudget);
    state_ = kPending;
    request_ = request;
    stop_requested_ = false;
    nativeStart();
    ORVO_LOG_INFO(kTag) << "auto_logon_thread result=started";
}

void AutoLogon::stop() { stopWithBudget(kStopBudget); }

void AutoLogon::stopWithBudget(std::chrono::milliseconds budget) {
    stop_requested_ = true;
    native_.cancel();
    if (worker_.joinable()) {
        const auto began = std::chrono::steady_clock::now();
        worker_.join();
        const int64_t duration = elapsedMs(began);
        ORVO_LOG_INFO(kTag) << "auto_logon_thread_stop result=success duration_ms=" << duration
                            << " timeout_exceeded=" << (budget.count() < duration);
    }
    if (device_) {
        device_->destroy();
        device_.reset();
    }
    native_.setInputDevice(nullptr);
    native_.resetAttemptState();
    utils::string::wipeSecret(request_);
}

void AutoLogon::nativeStart() {
    native_.resetCancellable();
    native_.setGreeterContext(std::nullopt);
    worker_ = std::thread([this] { runWorker(); });
}

void AutoLogon::runWorker() {
    struct DeviceGuard {
        AutoLogon& owner;
        ~DeviceGuard() {
            owner.native_.setInputDevice(nullptr);
            if (owner.device_) owner.device_->destroy();
            // The run is over: the request (and the password in it) is not kept.
            utils::string::wipeSecret(owner.request_);
        }
    } guard{*this};
    loadGreeterContext();
    if (!native_.greeterContext() || stop_requested_) return;
    device_ = environment_.makeInputDevice ? environment_.makeInputDevice() : nullptr;
    if (!device_ || !device_->create()) {
        fail();
        return;
    }
    native_.setInputDevice(device_.get());
    std::this_thread::sleep_for(environment_.deviceSettle);
    if (stop_requested_) return;
    std::error_code error;
    const std::optional<platform::UserProcessContext> user =
        environment_.makeUserContext(native_.greeterContext()->uid, error);
    if (!user) {
        fail();
        ORVO_LOG_WARN(kTag) << "auto_logon_greeter result=failed stage=user_context code=" << error.value();
        return;
    }
    try {
        environment_.runUserThread(*user, [this] {
            runAttempts();
            native_.resetAttemptState();
        });
    } catch (const std::system_error& failure) {
        fail();
        ORVO_LOG_WARN(kTag) << "auto_logon_greeter result=failed stage=user_thread code=" << failure.code().value();
    }
}

bool AutoLogon::loadGreeterContext() {
    if (native_.greeterContext()) return true;
    std::error_code error;
    std::optional<foundation::LinuxDesktopContext> context = environment_.readDesktopContext(error);
    if (context && !context->isUserSession) {
        native_.setGreeterContext(std::move(context));
        return true;
    }
    fail();
    ORVO_LOG_WARN(kTag) << "auto_logon_greeter result=failed reason=invalid_session code=" << error.value();
    return false;
}

std::optional<std::string> passwordOfRequest(std::string_view request) {
    nlohmann::json root;
    std::string error;
    std::optional<std::string> key{std::in_place};
    if (!utils::json::parseObject(request, root, error)) return std::nullopt;
    const auto member = root.find("key");
    if (member == root.end() || !utils::json::readString(*member, *key, error, utils::json::ReadMode::Lenient)) {
        key.reset();
    }
    if (member != root.end() && member->is_string()) utils::string::wipeSecret(member->get_ref<std::string&>());
    return key;
}

std::string AutoLogon::password() const {
    std::optional<std::string> key = passwordOfRequest(request_);
    if (!key) {
        ORVO_LOG_ERROR(kTag) << "auto_logon_input result=failed reason=invalid_payload";
        return {};
    }
    return std::move(*key);
}

void AutoLogon::runAttempts() {
    const auto began = std::chrono::steady_clock::now();
    int remaining = 2;
    int attempt = 0;
    bool passwordError = false;
    while (remaining > 0 && !passwordError) {
        loadGreeterContext();
        ++attempt;
        if (stop_requested_) break;
        const bool isLocked = locked();
        ORVO_LOG_INFO(kTag) << "auto_logon_attempt stage=start attempt=" << attempt << " locked=" << isLocked
                            << " remaining_attempts=" << remaining;
        if (!isLocked) break;
        if (!native_.prepareGreeter()) break;
        if (locked()) {
            std::string key = password();
            const bool submitted = locked() && native_.submitPassword(key, attempt);
            utils::string::wipeSecret(key);
            if (submitted) {
                const int checks = remaining >= 2 ? kFirstWatchChecks : kLastWatchChecks;
                for (int check = 0; check < checks; ++check) {
                    if (stop_requested_) break;
                    if (!locked()) {
                        state_ = kUnlocked;
                        break;
                    }
                    if (native_.isPasswordErrorShown()) {
                        ORVO_LOG_WARN(kTag) << "auto_logon result=failed reason=password_error";
                        if (report_error_) report_error_(kPasswordErrorCode, kPasswordErrorMessage, 0);
                        state_ = kPasswordError;
                        passwordError = true;
                        break;
                    }
                    if (!stop_requested_) std::this_thread::sleep_for(environment_.watchInterval);
                }
            }
        }
        native_.resetAttemptState();
        --remaining;
        ORVO_LOG_INFO(kTag) << "auto_logon_attempt stage=complete attempt=" << attempt
                            << " outcome_code=" << state_.load() << " password_error=" << passwordError
                            << " remaining_attempts=" << remaining;
        if (stop_requested_) break;
        if (!locked()) {
            state_ = kUnlocked;
            break;
        }
    }
    const char* reason = stop_requested_            ? "stop_requested"
                         : state_ == kUnlocked      ? "unlocked"
                         : state_ == kPasswordError ? "password_error"
                                                    : "retry_exhausted";
    ORVO_LOG_INFO(kTag) << "auto_logon_task result=finished outcome_code=" << state_.load() << " reason=" << reason
                        << " attempts=" << attempt << " duration_ms=" << elapsedMs(began);
}

}  // namespace host::business::session_auth
