#include "server_core/business/session_auth/session_auth_module.h"

#include "server_core/business/session_auth/auto_logon.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_system_services.h"
#include "utils/log/log.h"

namespace host::business::session_auth {
namespace {

constexpr char kTag[] = "Server.System";

}  // namespace

SessionAuthModule::SessionAuthModule(ReportError reportError)
    : SessionAuthModule(
          std::move(reportError),
          [](std::function<bool()> isLocked, ReportError report) {
              return std::make_unique<AutoLogon>(std::move(isLocked), std::move(report));
          },
          foundation::readLinuxDesktopContext) {}

SessionAuthModule::SessionAuthModule(
    ReportError reportError, AutoLogonFactory factory,
    std::function<std::optional<foundation::LinuxDesktopContext>(std::error_code&)> readContext)
    : report_error_(std::move(reportError)), factory_(std::move(factory)), readContext_(std::move(readContext)) {}

SessionAuthModule::~SessionAuthModule() {
    auto_logon_.reset();
    report_error_ = nullptr;
}

void SessionAuthModule::initialize(foundation::BusinessContext& context) {
    context_ = &context;
    foundation::ISystemServices* system = context.system;
    // Any failure to read the session counts as locked, as in the greeter.
    AutoLogon::LockedQuery isLocked = [system] { return !system || system->sessionState().isLocked(); };
    auto_logon_.reset();
    auto_logon_ = factory_(std::move(isLocked), report_error_);
}

void SessionAuthModule::deinitialize() {
    auto_logon_.reset();  // stops the run, waiting for its threads
    context_ = nullptr;
}

bool SessionAuthModule::startAutoLogon(const std::string& request) {
    if (!auto_logon_ || !context_) return false;
    if (!context_->connection || context_->connection->currentHandle() == 0) return false;
    std::error_code error;
    const std::optional<foundation::LinuxDesktopContext> desktop = readContext_(error);
    if (desktop && !desktop->isUserSession) {
        auto_logon_->start(request);
        return true;
    }
    ORVO_LOG_WARN(kTag) << "auto_logon_start result=rejected reason=not_greeter code=" << error.value();
    return false;
}

int SessionAuthModule::autoLogonState() const {
    if (!auto_logon_) return AutoLogon::kFailed;
    const int outcome = auto_logon_->outcome();
    return outcome >= AutoLogon::kPending && outcome <= AutoLogon::kPasswordError ? outcome : AutoLogon::kFailed;
}

}  // namespace host::business::session_auth
