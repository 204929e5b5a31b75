#pragma once

// The bar a controlled machine's own page shows: what kind of controller
// holds this PC and how many, "Disconnect All Sessions" and an expand arrow.
// A click anywhere else on the bar asks the scene to expand or collapse the
// detail row; the flag flips 120 ms later, so a double click toggles once.
//
// Threading: GUI thread only.

#include <QWidget>

#include "client_core/homepage/device_detail/presenter/device_detail_view.h"
#include "client_ui/uikit/widgets/animation/animation_anchor_widget.h"

namespace ui_kit {
class CircularArrowButton;
class HtmlLabel;
class SingleLineOpticallyAlignedLabel;
class SvgLabel;
class TextPushButton;
}  // namespace ui_kit

namespace client_ui::device_data {

class ControllerInfoTitle : public ui_kit::AnimationAnchorWidget {
    Q_OBJECT

public:
    ControllerInfoTitle(const client_core::device_detail::DeviceDetailControllerSummary& info, QWidget* parent);

    void setControllerInfo(const client_core::device_detail::DeviceDetailControllerSummary& info);
    bool isInfoExpanded() const { return expanded_; }
    QString statusText() const;
    QString sentenceHtml() const;
    ui_kit::TextPushButton* disconnectAllButton() const { return disconnect_; }

Q_SIGNALS:
    void expandRequested(bool expand);
    void disconnectAllRequested();

public Q_SLOTS:
    void onBtnDisconnectAllClicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void apply(const client_core::device_detail::DeviceDetailControllerSummary& info);
    void toggle();

    ui_kit::SvgLabel* icon_ = nullptr;
    ui_kit::SingleLineOpticallyAlignedLabel* status_ = nullptr;
    ui_kit::SvgLabel* split_ = nullptr;
    ui_kit::HtmlLabel* sentence_ = nullptr;
    ui_kit::TextPushButton* disconnect_ = nullptr;
    ui_kit::CircularArrowButton* blueArrow_ = nullptr;
    ui_kit::CircularArrowButton* blackArrow_ = nullptr;
    int mouseState_ = 0;
    bool expanded_ = false;
    bool toggling_ = false;
    int contentNum_ = 0;
    int content2Num_ = 0;
};

}  // namespace client_ui::device_data
