#pragma once

// The identity-verification window: the signed-in user's name and identity
// number on an edit page, and a success page once the backend accepted
// them. The view of the real-name presenter, which it owns with its model.
//
// Threading: GUI thread only.

#include "client_core/auth/realname_auth_presenter.h"

#include <QWidget>

#include <functional>
#include <memory>

#include "client_ui/uikit/widgets/windows/basic_main_window.h"

class QTabWidget;

namespace ui_kit {
class LineEditWidget;
class SkinnableTextButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::auth {

class RealnameAuthEditTab : public QWidget {
    Q_OBJECT
public:
    explicit RealnameAuthEditTab(QWidget* parent = nullptr);
    ui_kit::LineEditWidget* nameEdit() const { return editName_; }
    ui_kit::LineEditWidget* idEdit() const { return editId_; }
    ui_kit::SkinnableTextButton* confirmButton() const { return btnConfirm_; }
    ui_kit::ThemedLabel* errorLabel() const { return errorLabel_; }
    QWidget* errorRow() const { return errorRow_; }

Q_SIGNALS:
    void confirm(QString name, QString id);

public Q_SLOTS:
    void onConfirmClicked();
    void onTextChange();
    void setErrorVisible(bool visible);
    void setErrorMsgText(const QString& text);

private:
    ui_kit::LineEditWidget* editName_;
    ui_kit::LineEditWidget* editId_;
    ui_kit::SkinnableTextButton* btnConfirm_;
    QWidget* errorRow_;
    ui_kit::ThemedLabel* errorLabel_;
};

class RealnameAuthSuccessTab : public QWidget {
    Q_OBJECT
public:
    explicit RealnameAuthSuccessTab(QWidget* parent = nullptr);
};

class RealnameAuthWidget : public ui_kit::BasicMainWindow, public client_core::auth::IRealnameAuthView {
    Q_OBJECT
public:
    explicit RealnameAuthWidget(QWidget* parent = nullptr);
    // For tests: a presenter over a model of their own.
    RealnameAuthWidget(std::shared_ptr<client_core::auth::RealnameAuthModel> model, QWidget* parent);
    ~RealnameAuthWidget() override;

    void setCloseCallback(std::function<void()> callback) { closeCallback_ = std::move(callback); }
    void setSuccessCallback(std::function<void()> callback) { successCallback_ = std::move(callback); }
    RealnameAuthEditTab* editTab() const { return editTab_; }
    QTabWidget* tabs() const { return tabs_; }

    // IRealnameAuthView
    void showSuccess() override;
    void showError(const client_core::auth::RealnameAuthError& error) override;

public Q_SLOTS:
    void updateAuth(const QString& name, const QString& id);

protected:
    void closeEvent(QCloseEvent* event) override;
    void onSizeRefreshed() override;

private:
    std::unique_ptr<client_core::auth::RealnameAuthPresenter> presenter_;
    std::function<void()> closeCallback_;
    std::function<void()> successCallback_;
    QTabWidget* tabs_ = nullptr;
    RealnameAuthEditTab* editTab_ = nullptr;
};

}  // namespace client_ui::auth
