#pragma once

// The home window's page of favourite devices: other people's devices the
// user saved by id (with an optional code and note name) so that remote
// assistance to them starts with one click. The page owns the favourite
// presenter and is its view; it lists the devices, adds, edits and deletes
// them, and shows the prompts of an attempt started from the list.
//
// Threading: GUI thread only. Deferred work holds a guard on the page.

#include <QElapsedTimer>
#include <QPointer>
#include <memory>
#include <optional>

#include "client_core/homepage/remote_assist/favorite_device/favorite_device_presenter.h"
#include "client_ui/shell/features/all_device/content_base_view.h"

namespace client_core::remote_assist {
class IRemoteAssistWindowHost;
}
namespace client_ui::remote_assist {
class PasswordInputWidget;
class RemoteAssistWaitingWidget;
}  // namespace client_ui::remote_assist
namespace ui_kit {
class SvgPushButton;
class VerticalScrollArea;
}  // namespace ui_kit

namespace client_ui::favorite_device {

class AddFavoriteDeviceWidget;
class FavoriteDeviceScene;

class FavoriteDeviceView : public home::ContentBaseView, public client_core::favorite_device::IFavoriteDeviceView {
    Q_OBJECT

public:
    // The list is laid out no earlier than this after construction.
    static constexpr int kFirstLayoutMs = 150;

    FavoriteDeviceView(QWidget* parent, client_core::remote_assist::IRemoteAssistWindowHost* host);
    FavoriteDeviceView(QWidget* parent,
                       std::unique_ptr<client_core::favorite_device::FavoriteDevicePresenter> presenter);
    ~FavoriteDeviceView() override;

    FavoriteDeviceScene* scene() const { return scene_; }
    AddFavoriteDeviceWidget* addForm() const;
    remote_assist::PasswordInputWidget* passwordBox() const;
    remote_assist::RemoteAssistWaitingWidget* waitingBox() const;
    ui_kit::SvgPushButton* addButton() const { return add_; }

    // IFavoriteDeviceView
    void render(const client_core::favorite_device::FavoriteDeviceViewState& state) override;
    void showAddFavoriteDeviceLoginRequired() override;
    void showAddFavoriteDevice() override;
    void showFavoriteOperationFinished(const client_core::favorite_device::FavoriteOperationResult& result) override;
    void showFavoriteOperationRejected() override;
    void showFavoriteRemoteAssistStarted(const std::string& assistId) override;
    void showFavoriteRemoteAssistFinished(const std::string& assistId) override;
    void showFavoriteRemoteAssistPasswordInput(
        const client_core::favorite_device::FavoritePasswordPrompt& prompt) override;
    void showFavoriteRemoteAssistPasswordError() override;
    void closeFavoriteRemoteAssistPasswordInput() override;
    void showFavoriteRemoteAssistWaiting(const std::string& assistId) override;
    void closeFavoriteRemoteAssistBoxes() override;
    void showFavoriteRemoteAssistError(const client_core::favorite_device::FavoriteRemoteAssistError& error) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void refreshFavoriteDeviceStatus();
    void onAddClicked();
    void onAddDeviceConfirm(const QString& assistId, const QString& code, const QString& name);
    void onFavoriteOperationFinished(bool ok, bool deviceNotFound);
    void onUpdateRequested(const QString& assistId, const QString& code, const QString& name);
    void onDeleteRequested(const QString& assistId);
    void onErrorFrameClose();

    std::unique_ptr<client_core::favorite_device::FavoriteDevicePresenter> presenter_;
    ui_kit::VerticalScrollArea* scrollArea_ = nullptr;
    FavoriteDeviceScene* scene_ = nullptr;
    ui_kit::SvgPushButton* add_ = nullptr;
    bool scrolledDown_ = false;
    QString currentRemoteAssistId_;
    QPointer<remote_assist::PasswordInputWidget> passwordBox_;
    QPointer<remote_assist::RemoteAssistWaitingWidget> waitingBox_;
    QPointer<AddFavoriteDeviceWidget> addForm_;
    QElapsedTimer pageAge_;
    std::optional<client_core::favorite_device::FavoriteDeviceViewState> pendingList_;
};

}  // namespace client_ui::favorite_device
