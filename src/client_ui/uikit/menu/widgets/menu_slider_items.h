#pragma once

// Menu entries that hold a slider: volume, mini-window opacity and the custom
// bitrate of the image-quality submenu. Volume and opacity reach the node on
// every change; the bitrate only on release or on a click on its option row,
// together with selecting its parent entry. GUI thread only.

#include "client_ui/uikit/menu/widgets/menu_item_widget.h"

#include <QSlider>

namespace ui_kit {

class StatefulLabel;

// A click with any button moves the handle to the clicked place; the owner
// may block wheel and keys.
class MenuValueSlider : public QSlider {
    Q_OBJECT
public:
    explicit MenuValueSlider(QWidget* parent);

    void setWheelAndKeysBlocked(bool blocked) { wheelAndKeysBlocked_ = blocked; }

Q_SIGNALS:
    void sigMouseReleased(int value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool wheelAndKeysBlocked_ = false;
};

class MenuOpacityControlWidget : public MenuItemWidget {
    Q_OBJECT
public:
    MenuOpacityControlWidget(NewMenuObject* node, QWidget* parent);
    void setItemEnabled(bool enabled) override;
    void refreshCheckState() override {}
    MenuValueSlider* slider() const { return slider_; }

private:
    NewMenuObject* node_;
    SvgLabel* icon_;
    MenuValueSlider* slider_;
};

class MenuVolumeControlWidget : public MenuItemWidget {
    Q_OBJECT
public:
    MenuVolumeControlWidget(NewMenuObject* node, QWidget* parent);
    void setItemEnabled(bool) override {}
    void refreshCheckState() override {}
    MenuValueSlider* slider() const { return slider_; }
    SvgLabel* icon() const { return icon_; }

public Q_SLOTS:
    void setVolume(int volume);

private:
    NewMenuObject* node_;
    int volume_ = 0;
    SvgLabel* icon_;
    StatefulLabel* title_;
    MenuValueSlider* slider_;
};

// The "enable custom bitrate" row above the bitrate slider.
class MenuCustomBitrateOptionWidget : public QWidget {
    Q_OBJECT
public:
    explicit MenuCustomBitrateOptionWidget(QWidget* parent);
    void init(int width, bool checked, const QString& iconName, const QString& text);
    void setChecked(bool checked);
    bool isChecked() const { return checked_; }

Q_SIGNALS:
    void sigClicked(bool checked);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int state_ = kItemNormal;
    SvgLabel* checkIcon_ = nullptr;
    ThemedLabel* textLabel_ = nullptr;
    bool checked_ = false;
};

class MenuCustomBitrateWidget : public MenuItemWidget {
    Q_OBJECT
public:
    MenuCustomBitrateWidget(NewMenuObject* node, QWidget* parent);
    void setItemEnabled(bool) override {}
    void refreshCheckState() override;

    MenuValueSlider* slider() const { return slider_; }
    ThemedLabel* rateLabel() const { return rateLabel_; }
    MenuCustomBitrateOptionWidget* option() const { return option_; }

    // Slider value (steps of 2) to Mbps, and Mbps to half a slider value.
    static int bitrateOfValue(int value);
    static int stepsOfBitrate(int mbps);

protected:
    void paintEvent(QPaintEvent* event) override;

private Q_SLOTS:
    void onItemClicked(bool checked);
    void onSliderValueChanged(int value);
    void onMouseReleased(int value);

private:
    void commit();
    QString rateText(int current) const;

    NewMenuObject* node_;
    int currentMbps_ = 30;
    int maxMbps_ = 500;
    bool lastChecked_ = false;
    MenuCustomBitrateOptionWidget* option_;
    ThemedLabel* title_;
    MenuValueSlider* slider_;
    ThemedLabel* rateLabel_;
};

}  // namespace ui_kit
