#pragma once

// The cards of the privacy screensaver chooser: one per preset image and
// one for the user's own image. Both are painted 182 x 105 widgets that
// report clicks; the chooser decides what a click means and tells the
// cards what to show.
//
// GUI thread only.

#include <QPixmap>
#include <QWidget>

namespace ui_kit {
class StatefulLabel;
}

namespace client_ui::video_ui {

// The "In Use" / "Last Used" badge in a card's top-left corner.
ui_kit::StatefulLabel* makeScreensaverBadge(QWidget* card);
void setScreensaverBadgeText(ui_kit::StatefulLabel* badge, const QString& text);

class ScreensaverCardWidget : public QWidget {
    Q_OBJECT
public:
    enum CardState { kLoading = 0, kImage = 1, kFailed = 2, kBlank = 3 };

    ScreensaverCardWidget(int index, const QString& presetId, const QString& imageUrl, QWidget* parent);

    void setSelected(bool selected);
    void setBadgeText(const QString& text);
    void setBadgeVisible(bool visible);
    void setImage(const QPixmap& image);
    void setFailed();

    int index() const { return index_; }
    const QString& presetId() const { return presetId_; }
    const QString& imageUrl() const { return imageUrl_; }
    bool isSelected() const { return selected_; }
    bool isBadgeVisible() const { return badgeVisible_; }
    const QPixmap& image() const { return image_; }
    CardState state() const { return state_; }
    ui_kit::StatefulLabel* badge() const { return badge_; }

Q_SIGNALS:
    void sigClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int index_;
    QString presetId_;
    QString imageUrl_;
    bool selected_ = false;
    bool badgeVisible_ = false;
    QPixmap image_;
    CardState state_ = kLoading;
    ui_kit::StatefulLabel* badge_;
};

class CustomScreensaverCardWidget : public QWidget {
    Q_OBJECT
public:
    explicit CustomScreensaverCardWidget(QWidget* parent);

    void setEmpty(bool empty);
    void setSelected(bool selected);
    void setPixmap(const QPixmap& image);
    void clearImage();

    bool isEmpty() const { return empty_; }
    bool isSelected() const { return selected_; }
    bool isPressed() const { return pressed_; }
    const QPixmap& image() const { return image_; }

Q_SIGNALS:
    void sigClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool empty_ = true;
    bool selected_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    QPixmap image_;
};

}  // namespace client_ui::video_ui
