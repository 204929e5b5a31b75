#include "client_ui/shell/features/home/home_page_main_window.h"

#include <QEvent>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/home/home_account_view.h"
#include "client_ui/shell/features/home/home_page_assembler.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/home/home_page_title.h"
#include "utils/log/log_line.h"

namespace client_ui::home {
namespace {

constexpr const char* kTag = "Client.Home";

}  // namespace

HomePageMainWindow::HomePageMainWindow(QWidget* parent) : ui_kit::BasicMainWindow(parent) {
    setFixedWindowSize(QSize(920, 680));
    setObjectName(QStringLiteral("HomePageMainWindow"));
    setStyleSheet(QStringLiteral("#HomePageMainWindow{background-color:@ThemeColor(kFillWindowPanel)}"));
    setWindowTitle(ui_text::kKerrowin);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content_ = new HomePageContent(this);
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    titleBar_ = new HomePageTitle(this);
    titleBar_->setFixedSize(920, 48);
    titleBar_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTitleBar(titleBar_);
    registerTitleBarWidgets(titleBar_->logoWidget());
    layout->addWidget(titleBar_);
    layout->addWidget(content_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(titleBar_, &HomePageTitle::closeRequested, this, [this] {
        ORVO_LOG_INFO(kTag) << "home_window_close result=requested source=title_bar";
        Q_EMIT sigCloseWindow();
    });
    connect(content_, &HomePageContent::logoutRequested, this, &HomePageMainWindow::sigLogoutRequested);
}

HomePageMainWindow::~HomePageMainWindow() {
    // The content's presenters go before the assembler's models.
    delete content_;
    content_ = nullptr;
}

void HomePageMainWindow::assemble(std::unique_ptr<HomePageAssembler> assembler) {
    if (!assembler || assembler_ || !content_) return;
    assembler_ = std::move(assembler);
    titleBar_->setPresenter(assembler_->createTitleBarPresenter());
    content_->initializeLinuxRuntime(assembler_->createNavigationPanelPresenter(),
                                     assembler_->createHomeFramePresenter(), assembler_->services(),
                                     assembler_->loginModel());
    content_->setControlledSessionPresenter(assembler_->createControlledSessionPresenter());
    accountView_ = assembler_->createAccountView(this);
    connect(titleBar_, &HomePageTitle::sendUserInfoClicked, accountView_, &HomeAccountView::onUserInfoClicked);
    connect(accountView_, &HomeAccountView::loginRequested, this, &HomePageMainWindow::sigLoginRequested);
    connect(accountView_, &HomeAccountView::logoutConfirmed, this, [this] {
        if (content_) content_->logout(true);
    });
    content_->changeAppLoginType();
}

HomeAccountView* HomePageMainWindow::accountView() const { return accountView_; }

void HomePageMainWindow::forwardWindowAction(int action) {
    if (content_) content_->forwardWindowAction(action);
}

bool HomePageMainWindow::closeAllSessionWindows() { return content_ ? content_->closeAllSessionWindows() : true; }

void HomePageMainWindow::showEvent(QShowEvent* event) {
    ui_kit::BasicMainWindow::showEvent(event);
    Q_EMIT sigWindowShown();
}

void HomePageMainWindow::hideEvent(QHideEvent* event) {
    ui_kit::BasicMainWindow::hideEvent(event);
    Q_EMIT sigWindowHidden();
}

void HomePageMainWindow::changeEvent(QEvent* event) {
    ui_kit::BasicMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) Q_EMIT sigWindowMinimized();
}

}  // namespace client_ui::home
