#pragma once

// The Wake-on-LAN setup wizard, the content of a modal box: the check page
// (this machine's adapter settings, one-click enabling, the system network
// settings for what stays off) and, once everything is on, the result page
// with the QR code the mobile app scans. It creates and owns the wizard's
// presenter and model, shows what the presenter tells it and hands every
// click back; closing asks first unless the check found no adapter.
//
// Threading: GUI thread only; the model posts its answers there.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "client_core/remote_boot/presenter/remote_boot_setup_presenter.h"
// The modal frame's header hands out a QPointer to this class.
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"

namespace client_ui::remote_boot {

class CheckPageWidget;
class CheckResultPage;

class RemoteBootView : public ui_kit::ModalContentBase, public client_core::remote_boot::IRemoteBootSetupView {
    Q_OBJECT
public:
    explicit RemoteBootView(QWidget* parent = nullptr);
    ~RemoteBootView() override;

    CheckPageWidget* checkPage() const { return checkPage_; }
    CheckResultPage* resultPage() const;
    // The programs tried, in order, to open the system network settings
    // (each with its arguments); tests point them elsewhere.
    void setNetworkSettingsPrograms(QList<QStringList> programs) { networkSettingsPrograms_ = std::move(programs); }

    // IRemoteBootSetupView
    void showChecking(bool pageLoadingVisible) override;
    void showCheckResult(const client_core::remote_boot::RemoteBootCheckResult& result) override;
    void showTutorial(int32_t tutorialIndex) override;
    void showCheckPage() override;
    void showResultPage(const std::string& displayName) override;
    void showQrCodeLoading() override;
    void showQrCode(const std::string& link) override;
    void showQrCodeUnavailable(int32_t reason) override;
    void setBackButtonVisible(bool visible) override;
    void closeWizard() override;
    void finishWizard() override;

    // ModalContentBase
    bool needsCloseConfirmation() const override;
    void onBackRequested() override;
    void onCloseConfirmed() override;
    void closeConfirmationTexts(QString& title, QString& content, QString& confirmText) override;

public Q_SLOTS:
    void onReferTutorial(int index);
    void onNextBtnClicked();
    void onQrRetryRequested();
    void onQrExpired();

private:
    void initPresenter();
    void openSystemNetworkSettings();

    CheckPageWidget* checkPage_ = nullptr;
    QPointer<CheckResultPage> resultPage_;
    std::unique_ptr<client_core::remote_boot::RemoteBootSetupPresenter> presenter_;
    QList<QStringList> networkSettingsPrograms_;
    // The presenter's last answers on closing.
    mutable bool needsConfirmation_ = true;
    mutable bool remoteBootAllowed_ = false;
};

}  // namespace client_ui::remote_boot
