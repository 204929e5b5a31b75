#pragma once

// The notice cards of a device page: the update that did not come back
// (with a feedback link), the remote power-on that failed (likely causes and
// two help links) and the device that does not allow being controlled.
//
// Threading: GUI thread only.

#include <QRect>
#include <QWidget>

#include "client_ui/uikit/widgets/animation/animation_anchor_widget.h"

namespace ui_kit {
class CustomLinkLabel;
class SvgLabel;
class SvgPushButton;
}  // namespace ui_kit

namespace client_ui::device_data {

// Link states of the notices' texts.
enum NoticeLinkState { kLinkNormal = 0, kLinkHover = 1, kLinkPressed = 2 };

class OfflineBaseWidget : public ui_kit::AnimationAnchorWidget {
    Q_OBJECT

public:
    explicit OfflineBaseWidget(QWidget* parent);

    // 2 draws the darker border.
    void setNoticeStyle(int style);
    int noticeStyle() const { return style_; }
    virtual void refreshTexts() = 0;

Q_SIGNALS:
    void sigOfflineWidgetClose();

public Q_SLOTS:
    void onBtnCloseClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    ui_kit::SvgPushButton* addCloseButton();
    // Applies the hover texts of a custom link label to `render`.
    void handleCustomHover(const QString& link, ui_kit::CustomLinkLabel* label);
    virtual void render(ui_kit::CustomLinkLabel* label, int state) = 0;

private:
    int style_ = 1;
    bool closed_ = false;
};

class IdleUpdatingTimeoutWidget : public OfflineBaseWidget {
    Q_OBJECT

public:
    explicit IdleUpdatingTimeoutWidget(QWidget* parent);
    void refreshTexts() override;
    ui_kit::CustomLinkLabel* contentLabel() const { return content_; }

Q_SIGNALS:
    void feedbackRequested();

public Q_SLOTS:
    void labelHoverd(QString link);
    void customHoverd(QString link);

protected:
    void render(ui_kit::CustomLinkLabel* label, int state) override;
    // The content label is disabled (no text interaction): its clicks reach
    // the notice, which turns a release on the link into a feedback request.
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ui_kit::CustomLinkLabel* title_ = nullptr;
    ui_kit::CustomLinkLabel* content_ = nullptr;
    QRect feedbackLink_;
};

class OfflineBootFailedWidget : public OfflineBaseWidget {
    Q_OBJECT

public:
    explicit OfflineBootFailedWidget(QWidget* parent);
    void refreshTexts() override;
    ui_kit::CustomLinkLabel* tutorialLabel() const { return tutorial_; }
    ui_kit::CustomLinkLabel* serviceLabel() const { return service_; }

public Q_SLOTS:
    void labelHoverd(QString link);
    void customHoverd(QString link);
    void labelActived(QString link);

protected:
    void render(ui_kit::CustomLinkLabel* label, int state) override;

private:
    ui_kit::CustomLinkLabel* tutorial_ = nullptr;
    ui_kit::CustomLinkLabel* service_ = nullptr;
};

class MacNoSupportWidget : public ui_kit::AnimationAnchorWidget {
    Q_OBJECT

public:
    MacNoSupportWidget(QWidget* parent, int platform);
    int platform() const { return platform_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int platform_;
};

}  // namespace client_ui::device_data
