#pragma once

// The message center window: the backend's message-center page on a
// skeleton web widget, under a title bar with back, read-all and close
// buttons, with native loading and error pages. Bridge calls the skeleton
// widget does not answer itself become signals for the owner (the home
// window's message-center host), which calls the operations back.
//
// Threading: GUI thread only.

#include <QJsonObject>
#include <QWidget>
#include <memory>

#include "client_ui/shell/support/webview/web_view_callback.h"
#include "client_ui/uikit/buttons/image_text_button.h"
#include "client_ui/uikit/widgets/windows/basic_main_window.h"

class QLabel;
class QMovie;
class QScreen;

namespace ui_kit {
class MediaLabel;
class SpinIconWidget;
class SvgPushButton;
class ThemedPushButton;
}  // namespace ui_kit

namespace client_ui::webview {

class SkeletonWebWidget;

class SvgPushButtonWithText : public ui_kit::ImageTextButton {
    Q_OBJECT
public:
    SvgPushButtonWithText(const QString& text, QWidget* parent);
    void setIconStateName(const QString& name) { ui_kit::ImageTextButton::setIconStateName(name); }

Q_SIGNALS:
    void btnClicked();
};

class MessageBoxTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit MessageBoxTitleBar(QWidget* parent);
    void setReadButtonVisible(bool visible);

    ui_kit::SvgPushButton* backButton() const { return backButton_; }
    ui_kit::SvgPushButton* closeButton() const { return closeButton_; }
    SvgPushButtonWithText* readButton() const { return readButton_; }

Q_SIGNALS:
    void readBtnClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ui_kit::SvgPushButton* backButton_ = nullptr;
    ui_kit::SvgPushButton* closeButton_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    SvgPushButtonWithText* readButton_ = nullptr;
};

class MessageBoxCenterLoadingWidget : public QWidget {
    Q_OBJECT
public:
    explicit MessageBoxCenterLoadingWidget(QWidget* parent = nullptr);
    QMovie* movie() const { return movie_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ui_kit::MediaLabel* label_ = nullptr;
    QMovie* movie_ = nullptr;
};

class MessageBoxCenterLoadFailedWidget : public QWidget {
    Q_OBJECT
public:
    explicit MessageBoxCenterLoadFailedWidget(QWidget* parent = nullptr);
    ui_kit::ThemedPushButton* retryButton() const { return button_; }

Q_SIGNALS:
    void retryClicked();

private:
    ui_kit::SpinIconWidget* icon_ = nullptr;
    ui_kit::ThemedPushButton* button_ = nullptr;
};

class MessageBoxCenterWidget : public ui_kit::BasicMainWindow {
    Q_OBJECT
public:
    MessageBoxCenterWidget(const QString& url, const QString& trustedHostPattern, QWidget* parent = nullptr);
    ~MessageBoxCenterWidget() override;

    void setReadAllButtonVisible(bool visible);
    void setGoBackEnabled(bool enabled);
    void notifyAllMessagesRead();
    QString url() const { return url_; }
    int loadResult() const { return loadResult_; }

    // For checks.
    SkeletonWebWidget* skeleton() const { return skeleton_; }
    MessageBoxTitleBar* messageTitleBar() const { return titleBar_; }

Q_SIGNALS:
    void refreshMsgCennterList();
    void readAllRequested();
    void uriReceived(QString uri);
    void navigationConfigChanged(bool read_all_visible);
    void historyChanged(int depth);
    void webUrlChanged(QString url);
    void closing();

public Q_SLOTS:
    void onCloseBtnClicked();
    void onWebviewgobackBtnClicked();
    void onReadBtnClicked();
    void onJsCallCppWithCallBackParameter(QJsonObject root_obj, std::shared_ptr<IWebViewCallback::Handle> handle);
    void onHistoryChange(int num);
    void onUrlChanged(QString url);
    void onRefreshBtnClicked();
    void onHandleScreenChanged(QScreen* new_screen);
    void forceUpdateSizeIfNeeded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void onSizeRefreshed() override;

private:
    void setupUi();
    void nudgeSize();

    QString url_;
    int loadResult_ = -1;
    MessageBoxTitleBar* titleBar_ = nullptr;
    SkeletonWebWidget* skeleton_ = nullptr;
};

}  // namespace client_ui::webview
