#include "server_core/business/session_auth/session_auth_module.h"

namespace host::business::session_auth {

SessionAuthModule::SessionAuthModule(ReportError reportError) : reportError_(std::move(reportError)) {}

SessionAuthModule::~SessionAuthModule() = default;

void SessionAuthModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void SessionAuthModule::deinitialize() { context_ = nullptr; }

bool SessionAuthModule::startAutoLogon(const std::string&) { return false; }

int SessionAuthModule::autoLogonState() const { return 3; }

}  // namespace host::business::session_auth
