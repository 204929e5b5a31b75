/*
 * Runs a token request from the GUI thread to the backend and back as a signal.
 * fetchThirdFeedbackToken numbers the request and passes the fetcher a weak callback; the answer
 * is posted to the main thread, where deliver adds the client context and emits the event. Answers
 * may come in any order, so the id is what ties an event to its request. The default dependencies
 * connect this to the business API.
 */
#include "client_core/feedback/feedback_model.h"

#include <algorithm>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "platform/system_info.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/environment/environment.h"
#include "utils/string/string_utils.h"
#include "utils/system/process_utils.h"

namespace client_core::feedback {
namespace {

// Compared with the HTTP status of the reply, not with a code in its body.
constexpr int32_t kTokenIssued = 200;

FeedbackContext currentContext() {
    FeedbackContext context;
    context.isTestEnvironment = shared::environment::isTestEnvironment();
    // Without a core, a config store or a settings file the device list simply stays empty.
    if (auto* core = ClientCore::instance(); core && core->configStore()) {
        if (auto* store = core->configStore()->userSettingsFile()) context.controlledDeviceIds = store->childKeys("deviceslatest");
    }
    context.controllerVersion = shared::business_state::getAppVersion();
    context.deviceId = shared::business_api::ZrbBusinessEntry::instance().getDeviceId();
    context.logCollectId = utils::string::wideToUtf8(utils::generateUuid());
    context.systemVersion = platform::getOsVersionString();
    // "Ubuntu 22.04 LTS", for example, becomes "Ubuntu.22.04.LTS".
    std::replace(context.systemVersion.begin(), context.systemVersion.end(), ' ', '.');
    return context;
}

}  // namespace

FeedbackModel::Dependencies makeDefaultDependencies() {
    FeedbackModel::Dependencies dependencies;
    dependencies.fetchToken = [](std::function<void(FeedbackTokenResult)> done) {
        shared::business_api::getThirdFeedbackToken([done](const shared::business_api::ThirdFeedbackToken& reply) {
            if (done) done(FeedbackTokenResult{reply.httpStatus == kTokenIssued, reply.token});
        });
    };
    dependencies.buildContext = &currentContext;
    return dependencies;
}

FeedbackModel::FeedbackModel() : FeedbackModel(makeDefaultDependencies()) {}

FeedbackModel::FeedbackModel(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

// Disarms outstanding callbacks, which capture this, before the members go away.
FeedbackModel::~FeedbackModel() { invalidateWeakCallbacks(); }

uint64_t FeedbackModel::fetchThirdFeedbackToken() {
    if (!dependencies_.fetchToken) return 0;
    // Ids start at 1, which leaves 0 free to mean that nothing was sent.
    const uint64_t requestId = nextRequestId_++;
    dependencies_.fetchToken(weakCallback([this, requestId](FeedbackTokenResult result) {
        auto* core = ClientCore::instance();
        // With no core there is no main thread to post to, so the answer is dropped and no event
        // follows.
        if (!core) return;
        // The posted task is weak in its own right, since the model may be destroyed between
        // posting and running.
        core->postMainThreadTask(
            weakCallback([this, requestId, result = std::move(result)] { deliver(requestId, result); }));
    }));
    return requestId;
}

void FeedbackModel::deliver(uint64_t requestId, const FeedbackTokenResult& result) {
    FeedbackTokenEvent event;
    event.requestId = requestId;
    // A failed request still produces an event, and any token text that came with the failure is
    // left out.
    if (result.success) event.token = result.token;
    if (dependencies_.buildContext) event.context = dependencies_.buildContext();
    tokenReceived.emit(this, event);
}

}  // namespace client_core::feedback
