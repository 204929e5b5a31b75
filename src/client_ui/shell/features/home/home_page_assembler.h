#pragma once

// Builds the home presenters over the client core's models and binds each
// to the widget of the home window that implements its view. The shell
// creates it over the model context and hands it to the window's assemble;
// the window keeps it.
//
// Threading: GUI thread only.

#include <memory>

#include "client_ui/shell/features/home/home_page_content.h"

class ILoginWindow;
class LoginPresenter;

namespace client_core::model {
class ModelContext;
}
namespace client_core::navigation_panel {
class HomeNavigationPanelPresenter;
}
namespace client_core::title_bar {
class HomeTitleBarPresenter;
}
namespace client_core::help_menu {
class HelpMenuPresenter;
}
namespace client_core::message_center {
class MessageCenterPresenter;
}
namespace client_core::homepage::upgrade {
class UpgradeModel;
}

namespace client_ui::home {

class HomeAccountView;

class HomePageAssembler {
public:
    // The context is not owned; it outlives the home window.
    HomePageAssembler(client_core::model::ModelContext* context, HomeWindowServices services);
    ~HomePageAssembler();

    client_core::model::ModelContext* context() const { return context_; }
    LoginModel* loginModel() const;
    const HomeWindowServices& services() const { return services_; }

    std::unique_ptr<client_core::navigation_panel::HomeNavigationPanelPresenter> createNavigationPanelPresenter() const;
    std::unique_ptr<client_core::title_bar::HomeTitleBarPresenter> createTitleBarPresenter() const;
    std::unique_ptr<client_core::help_menu::HelpMenuPresenter> createHelpMenuPresenter() const;
    std::unique_ptr<client_core::message_center::MessageCenterPresenter> createMessageCenterPresenter() const;
    // The home page's upgrade model over the window's data port; created
    // once, shared by the title bar and the help menu.
    void createUpgradeModel(QObject* owner);
    std::unique_ptr<client_core::homeframe::HomeFramePresenter> createHomeFramePresenter() const;
    HomeAccountView* createAccountView(QWidget* hostWindow) const;
    // A presenter over the login model for a login window of the home window.
    std::unique_ptr<LoginPresenter> createLoginPresenter(ILoginWindow* window) const;
    // Bound to the controlled-session model, and that model given to the
    // home frame presenter too.
    std::unique_ptr<client_core::controlled_session::HomeControlledSessionPresenter> createControlledSessionPresenter()
        const;

private:
    client_core::model::ModelContext* context_;
    HomeWindowServices services_;
    std::shared_ptr<client_core::homepage::upgrade::UpgradeModel> upgradeModel_;
};

}  // namespace client_ui::home
