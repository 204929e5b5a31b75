#include "client_ui/shell/features/home/home_page_assembler.h"

#include "client_core/homepage/account/presenter/account_presenter.h"
#include "client_core/homepage/navigation_panel/presenter/home_navigation_panel_presenter.h"
#include "client_core/homepage/title_bar/home_title_bar_presenter.h"
#include "client_core/login/model/login_model.h"
#include "client_core/login/presenter/login_presenter.h"
#include "client_core/model/home_upgrade_model.h"
#include "client_core/model/model_context.h"
#include "client_core/homepage/help_menu/help_menu_presenter.h"
#include "client_core/homepage/message_center/presenter/message_center_presenter.h"
#include "client_ui/shell/features/home/home_account_view.h"
#include "client_ui/shell/features/home/home_upgrade_data_port.h"

namespace client_ui::home {

HomePageAssembler::HomePageAssembler(client_core::model::ModelContext* context, HomeWindowServices services)
    : context_(context), services_(std::move(services)) {}

HomePageAssembler::~HomePageAssembler() = default;

LoginModel* HomePageAssembler::loginModel() const { return context_ ? context_->loginModel().get() : nullptr; }

std::unique_ptr<client_core::navigation_panel::HomeNavigationPanelPresenter>
HomePageAssembler::createNavigationPanelPresenter() const {
    auto presenter = std::make_unique<client_core::navigation_panel::HomeNavigationPanelPresenter>();
    if (!context_) return presenter;
    presenter->attachLoginModel(loginModel());
    presenter->attachDeviceListModel(context_->homeDeviceListModel());
    presenter->attachSignalingModel(context_->signalingStatusModel());
    return presenter;
}

std::unique_ptr<client_core::title_bar::HomeTitleBarPresenter> HomePageAssembler::createTitleBarPresenter() const {
    auto presenter = std::make_unique<client_core::title_bar::HomeTitleBarPresenter>(upgradeModel_);
    if (!context_) return presenter;
    presenter->setLoginModel(loginModel());
    presenter->attachMessageCenterModel(context_->messageCenterModel());
    return presenter;
}

void HomePageAssembler::createUpgradeModel(QObject* owner) {
    if (upgradeModel_) return;
    upgradeModel_ = std::make_shared<client_core::homepage::upgrade::UpgradeModel>(
        std::make_unique<HomeUpgradeDataPort>(owner, services_.upgradeCoordinator));
}

std::unique_ptr<client_core::help_menu::HelpMenuPresenter> HomePageAssembler::createHelpMenuPresenter() const {
    auto presenter = std::make_unique<client_core::help_menu::HelpMenuPresenter>(
        upgradeModel_, context_ ? context_->safeLockModel() : nullptr,
        context_ ? context_->feedbackModel().get() : nullptr);
    presenter->setLoginModel(loginModel());
    return presenter;
}

std::unique_ptr<client_core::message_center::MessageCenterPresenter> HomePageAssembler::createMessageCenterPresenter()
    const {
    return std::make_unique<client_core::message_center::MessageCenterPresenter>(
        context_ ? context_->messageCenterModel().get() : nullptr, context_ ? context_->feedbackModel().get() : nullptr);
}

std::unique_ptr<client_core::homeframe::HomeFramePresenter> HomePageAssembler::createHomeFramePresenter() const {
    auto presenter = std::make_unique<client_core::homeframe::HomeFramePresenter>();
    if (!context_) return presenter;
    presenter->attachModelContext(context_);
    presenter->attachLoginModel(loginModel());
    presenter->setControlledSessionModel(context_->homeControlledSessionModel());
    return presenter;
}

std::unique_ptr<client_core::controlled_session::HomeControlledSessionPresenter>
HomePageAssembler::createControlledSessionPresenter() const {
    auto presenter = std::make_unique<client_core::controlled_session::HomeControlledSessionPresenter>();
    if (!context_) return presenter;
    presenter->setSafeLockModel(context_->safeLockModel());
    presenter->setModel(context_->homeControlledSessionModel().get());
    return presenter;
}

std::unique_ptr<LoginPresenter> HomePageAssembler::createLoginPresenter(ILoginWindow* window) const {
    return std::make_unique<LoginPresenter>(window, loginModel());
}

HomeAccountView* HomePageAssembler::createAccountView(QWidget* hostWindow) const {
    auto* view = new HomeAccountView(hostWindow);
    view->setPresenter(std::make_unique<client_core::account::AccountPresenter>(view, loginModel()));
    return view;
}

}  // namespace client_ui::home
