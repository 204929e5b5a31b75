#pragma once

// The Wake-on-LAN setup wizard's second page: it asks the user to finish
// the setup with the mobile app signed in to the same account and shows the
// QR code the app scans, a loading state, or an error with a retry button.
// A shown code expires after 30 minutes; a newer code replaces the older
// one's expiry, so only the code on screen can expire. The page decides
// nothing: the wizard calls it as the presenter directs and it reports the
// retry click and the expiry by signals.
//
// Threading: GUI thread only.

#include <QTimer>
#include <QWidget>

namespace ui_kit {
class HtmlLabel;
class MediaLabel;
class SpinIconWidget;
class SvgLabel;
class ThemedLabel;
class TransparentTextButton;
}  // namespace ui_kit

namespace client_ui::remote_boot {

class CheckResultPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kQrCodeLifetimeMs = 30 * 60 * 1000;

    explicit CheckResultPage(QWidget* parent = nullptr);

    void setContent(const QString& account);
    void slideIn();
    void showQrCodeLoading();
    void showQrCode(const QString& link);
    void showQrCodeError(bool expired);

    // Tests shorten the code's lifetime.
    void setQrCodeLifetimeForTesting(int ms) { qrLifetimeMs_ = ms; }

Q_SIGNALS:
    void sigRetryRequested();
    void sigQrCodeExpired();

private:
    ui_kit::ThemedLabel* title_;
    ui_kit::HtmlLabel* content_;
    QWidget* qrFrame_;
    ui_kit::MediaLabel* qrCode_;
    ui_kit::SpinIconWidget* loading_;
    ui_kit::SvgLabel* errorIcon_;
    ui_kit::ThemedLabel* errorLabel_;
    ui_kit::TransparentTextButton* retry_;
    QTimer expiry_;
    int qrLifetimeMs_ = kQrCodeLifetimeMs;
};

}  // namespace client_ui::remote_boot
