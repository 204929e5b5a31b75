#include "client_ui/shell/features/remote_assist/login_required_box.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/remote_assist/home_window_boxes.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "utils/log/log_line.h"

namespace client_ui::remote_assist {
namespace {

// The sign-in records live in the global namespace.

// Waits for a user sign-in and then runs the continuation once. Lives as a
// child of the context, so the continuation never outlives it.
class SignInWaiter : public QObject {
    void onState(const void* sender, const LoginIdentityState& state);
    auto slot() { return utils::makeSignalSlot<const LoginIdentityState>(this, &SignInWaiter::onState); }

public:
    SignInWaiter(std::function<void()> onSignedIn, QObject* context)
        : QObject(context), onSignedIn_(std::move(onSignedIn)) {
        client_core::ClientCore* core = client_core::ClientCore::instance();
        auto* context_ = core != nullptr ? core->modelContext() : nullptr;
        login_ = context_ != nullptr ? context_->loginModel() : nullptr;
    }
    ~SignInWaiter() override {
        if (login_) login_->loginIdentityStateChanged.disconnect(slot());
    }

    // False when the client is signed in already and the continuation ran.
    bool start() {
        if (login_ && login_->loginIdentityState() == LoginIdentityState::kUser) {
            finish();
            return false;
        }
        if (login_) login_->loginIdentityStateChanged.connect(slot());
        return true;
    }

private:
    void finish() {
        auto run = std::move(onSignedIn_);
        onSignedIn_ = nullptr;
        deleteLater();
        if (run) run();
    }

    std::shared_ptr<LoginModel> login_;
    std::function<void()> onSignedIn_;
};

// Any thread: the model may report from its own.
void SignInWaiter::onState(const void*, const LoginIdentityState& state) {
    if (state != LoginIdentityState::kUser) return;
    QPointer<SignInWaiter> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->finish();
        },
        Qt::QueuedConnection);
}

}  // namespace

bool showLoginRequiredBox(const LoginRequiredOptions& options, QObject* context) {
    auto* box = new ui_kit::CommandMessageBox(nullptr);
    box->setObjectName(QStringLiteral("loginRequiredBox"));
    box->setCancelText(ui_text::kCancel);
    box->setLoadingOnConfirm(false);
    box->setPlainMessage(options.title, options.content, options.confirmText, 400);
    QPointer<QObject> guard(context);
    QObject::connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, box, [options, guard] {
        if (!guard) return;
        ORVO_LOG_INFO("Client.Assist") << "remote_assist_login result=requested source="
                                       << options.source.toStdString();
        if (!(new SignInWaiter(options.onSignedIn, guard))->start()) return;
        // The waiter runs the continuation; the home window only offers the
        // sign-in, once this box has closed.
        QTimer::singleShot(0, [source = options.source] {
            if (home::IMainWindowDelegate* home = home::mainWindowDelegate()) home->showLoginWindow(source, {}, {});
        });
    });
    ui_kit::GlobalMessageFrame* frame = showInHomeWindow(box, 80);
    if (frame == nullptr) return false;
    QObject::connect(box, &ui_kit::CommandMessageBox::sigCloseWindow, frame, &QWidget::close);
    return true;
}

}  // namespace client_ui::remote_assist
