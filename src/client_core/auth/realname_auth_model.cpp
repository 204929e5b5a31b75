#include "client_core/auth/realname_auth_model.h"

#include "client_core/main/client_core.h"
#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/zrb_business_entry.h"

namespace client_core::auth {

void RealnameAuthModel::requestAuth(const RealnameAuthRequest& request) {
    auto onReply = weakCallback([this](const shared::business_api::CommonResponse& reply) {
        RealnameAuthFinishedEvent event{reply.code == 0, reply.code, reply.msg};
        if (ClientCore* core = ClientCore::instance()) {
            core->postMainThreadTask(weakCallback([this, event] { authFinished.emit(this, event); }));
        }
    });
    shared::business_api::ZrbBusinessEntry::instance().realnameRequest(
        request.realname, request.idNumber, request.category,
        [onReply](const shared::business_api::CommonResponse& reply) { onReply(reply); });
}

}  // namespace client_core::auth
