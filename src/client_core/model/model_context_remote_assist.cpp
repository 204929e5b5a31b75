// The remote-assistance models of the context: the control model (reaching
// a partner by assist id) and the user's saved partners, and how the
// remote-assistance connection registry lets go of its models.

#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_saved_device_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/model/model_context.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/string/string_utils.h"

namespace client_core::model {

// Called by createModels once the login and home frame models exist. The providers hold the login
// model weakly and yield an empty string when it has gone.
void ModelContext::createRemoteAssistModels() {
    remoteAssistModel_ = std::make_shared<remote_assist::RemoteAssistModel>();
    remoteAssistModel_->setLoginModel(loginModel_.get());
    remoteAssistModel_->setShareUserNameProvider([login = std::weak_ptr<LoginModel>(loginModel_)](bool signedIn) {
        auto model = login.lock();
        return model && signedIn ? utils::string::wideToUtf8(model->displayName()) : std::string();
    });
    // The user id is asked for through the provider and not fixed here, so one instance serves one
    // user after another; onRemoteAssistUserChanged resets it in between.
    remoteAssistSavedDeviceModel_ = std::make_shared<remote_assist::RemoteAssistSavedDeviceModel>(
        [login = std::weak_ptr<LoginModel>(loginModel_)] {
            auto model = login.lock();
            return model ? model->userId() : std::string();
        },
        shared::business_state::getBusinessDataPaths().userDataDirectory);
    homeFrameModel_->attachRemoteAssist(remoteAssistModel_);
}

// Has to run before releaseModels drops the home frame and login models. Connections still
// registered are detached first, while the saved-device model exists.
void ModelContext::releaseRemoteAssistModels() {
    if (!remoteAssistModel_) return;
    for (auto& [id, connection] : remoteAssists_)
        remoteAssistSavedDeviceModel_->detachConnectionModel(connection.get());
    homeFrameModel_->attachRemoteAssist({});
    remoteAssistSavedDeviceModel_->reset();
    remoteAssistSavedDeviceModel_.reset();
    remoteAssistModel_->setLoginModel(nullptr);
    remoteAssistModel_->setShareUserNameProvider({});
    remoteAssistModel_.reset();
}

// The same id returns at once, so a new record of u1 with another nickname keeps its sessions. An
// empty id stands for no signed-in user.
void ModelContext::onRemoteAssistUserChanged(const std::string& userId) {
    if (userId == remoteAssistUserId_) return;
    remoteAssistUserId_ = userId;
    clearRemoteAssistConnectionModels();
    if (remoteAssistSavedDeviceModel_) remoteAssistSavedDeviceModel_->reset();
}

// Observers are taken off before revoke, so the revocation does not reach them through this model.
void ModelContext::letGoOfRemoteAssistConnection(ControlConnectionModel& model) {
    if (remoteAssistSavedDeviceModel_) remoteAssistSavedDeviceModel_->detachConnectionModel(&model);
    unwatchConnection(model);
    model.revoke();
}

}  // namespace client_core::model
