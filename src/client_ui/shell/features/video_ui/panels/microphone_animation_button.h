#pragma once

// The microphone button of a session window's title bar: it switches the
// session's microphone and shows its state on one of three pages (muted,
// live with the input level as an animation, disabled). The tool row of
// the title bar feeds it the state and forwards its clicks.
//
// GUI thread only: the level animation runs on a timer of the GUI thread.

#include <QList>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

class QTabWidget;
class QTimer;

namespace client_ui::video_ui {

class MicrophoneUnmuteWidget;

class MicrophoneAnimationButton : public QPushButton {
    Q_OBJECT
public:
    enum Page { kMutePage = 0, kUnmutePage = 1, kDisabledPage = 2 };
    enum VisualState { kNormal = 0, kHovered = 1, kPressed = 2, kDisabled = 3 };

    explicit MicrophoneAnimationButton(QWidget* parent = nullptr);

    // Disabled shows the disabled page whatever the muted state and lets
    // no click through.
    void setMicrophoneEnabled(bool enabled);
    void setMuted(bool muted);
    // Input level in percent (clamped to 0..100); the live page moves
    // towards it step by step.
    void setLevel(int percent);
    // Shows a page by its index (see Page); other values change nothing.
    void setCurrentIndex(int index);

    int currentIndex() const;
    int visualState() const { return visualState_; }
    bool microphoneEnabled() const { return enabled_; }
    bool muted() const { return muted_; }
    MicrophoneUnmuteWidget* levelPage() const { return levelPage_; }

Q_SIGNALS:
    // The muted state at the time of the click.
    void btnClicked(bool muted);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setVisualState(int state);
    void showStatePage();

    int visualState_ = kNormal;
    bool enabled_ = true;
    bool muted_ = true;
    // Set for a moment after a click so that a double click switches once.
    bool clickGuard_ = false;
    QTabWidget* pages_;
    MicrophoneUnmuteWidget* levelPage_;
};

// The live page: a microphone whose capsule fills with the input level.
// The level moves one percent per 5 ms tick towards the last value given,
// so jumps in the input read as a smooth rise or fall.
class MicrophoneUnmuteWidget : public QWidget {
    Q_OBJECT
public:
    explicit MicrophoneUnmuteWidget(QWidget* parent = nullptr);

    void setLevel(int percent);

    int level() const { return level_; }
    int targetLevel() const { return target_; }
    bool isAnimating() const;
    int frameCount() const { return frames_.size(); }
    // The frame painted for the current level.
    int currentFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void step();

    QList<QPixmap> frames_;
    QTimer* timer_;
    int level_ = 0;
    int target_ = 0;
    bool rising_ = true;
};

// The muted page: the crossed-out microphone.
class MicrophoneMuteWidget : public QWidget {
    Q_OBJECT
public:
    explicit MicrophoneMuteWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The page of a microphone that cannot be used in this session.
class MicrophoneDisabledWidget : public QWidget {
    Q_OBJECT
public:
    explicit MicrophoneDisabledWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace client_ui::video_ui
