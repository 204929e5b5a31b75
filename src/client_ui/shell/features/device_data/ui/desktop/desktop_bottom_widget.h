#pragma once

// The tool bar under a device's desktop picture: one button per tool the
// presenter puts on the page, in its order, optionally followed by the
// narrow more-tools button. Its background is the thumbnail's bottom strip,
// blurred and masked, so picture and bar read as one card. The bar decides
// nothing about tools; an unchanged tool sequence only updates the enabled
// states, so a button keeps its hover state across refreshes.
//
// Threading: GUI thread only.

#include <QPixmap>
#include <QVector>
#include <QWidget>

#include "client_ui/shell/features/more_tools/tool_meta_types.h"

class QHBoxLayout;

namespace ui_kit {
class SingleLineOpticallyAlignedLabel;
class SvgLabel;
}  // namespace ui_kit

namespace client_ui::home {
// Kinds of bar buttons that are not tools.
enum DesktopButtonType : int { kDesktopButtonNone = 0, kDesktopButtonMore = 3 };
}  // namespace client_ui::home

namespace client_ui::device_data {

// Icon resource and text of a tool's button (empty for unknown kinds).
QString toolIconName(client_core::device_detail::DeviceDetailToolType type);
QString toolText(client_core::device_detail::DeviceDetailToolType type);

class DesktopButton : public QWidget {
    Q_OBJECT

public:
    explicit DesktopButton(QWidget* parent = nullptr);

    virtual void setButton(const QString& iconName, const QString& text, int kind);
    virtual void initUi();
    virtual void updateVisualState();
    void setTool(const QString& iconName, const QString& text, client_core::device_detail::DeviceDetailToolType tool);
    void setButtonEnabled(bool enabled);

    int state() const { return state_; }
    bool isTool() const { return isTool_; }
    client_core::device_detail::DeviceDetailToolType tool() const { return tool_; }
    QString text() const;
    // The width of the icon and the text side by side.
    int contentWidth() const;
    ui_kit::SvgLabel* iconLabel() const { return icon_; }
    ui_kit::SingleLineOpticallyAlignedLabel* textLabel() const { return text_; }

Q_SIGNALS:
    void deviceToolClicked(client_core::device_detail::DeviceDetailToolType type);
    void sigButtonClicked(int btn_type);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void handleClick();
    void showIcon(const QString& path);

    ui_kit::SingleLineOpticallyAlignedLabel* text_ = nullptr;
    ui_kit::SvgLabel* icon_ = nullptr;
    QString iconName_;
    int kind_ = 0;
    client_core::device_detail::DeviceDetailToolType tool_ = client_core::device_detail::DeviceDetailToolType::FileTransfer;
    bool isTool_ = false;
    bool statePictures_ = true;
    bool laidOut_ = false;
    int state_ = 0;
};

class DesktopBottomWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 52;

    explicit DesktopBottomWidget(QWidget* parent = nullptr);

    virtual void initUi();
    void applyTools(const client_core::device_detail::DeviceDetailViewState& state);

    const QVector<DesktopButton*>& buttons() const { return buttons_; }
    const QPixmap& background() const { return background_; }

Q_SIGNALS:
    void deviceToolRequested(client_core::device_detail::DeviceDetailToolType type);
    void moreToolsRequested();

public Q_SLOTS:
    void onFetechPixmapFinished(QPixmap pixmap);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildButtons(const client_core::device_detail::DeviceDetailViewState& state);

    QHBoxLayout* layout_ = nullptr;
    QPixmap background_;
    QVector<DesktopButton*> buttons_;
    QVector<client_core::device_detail::DeviceDetailToolType> kinds_;
    bool showMore_ = false;
    uint32_t platform_ = 0;
};

}  // namespace client_ui::device_data
