#pragma once

// The floating step-by-step guide of the remote-assistance page: a picture
// bubble with a tip and a "next" button, moved to each step's position. It
// deletes itself when it closes after the last step. GUI thread only.

#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;

namespace ui_kit {
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::remote_assist {

struct RemoteAssistGuideStep {
    QPoint position;  // in the parent's coordinates
    QString buttonText;
    QString tipsText;
    QString imagePath;  // may be empty
    QSize size;
    // At or above 0: no picture, the guide paints a bordered bubble as tall
    // as its text (the size's height is ignored) whose arrow, on the given
    // edge at this distance from the bubble's top or left end, points at
    // what the step names.
    int arrowAt = -1;
    Qt::Edge arrowEdge = Qt::LeftEdge;
};

class RemoteAssistUserGuide : public QWidget {
    Q_OBJECT
public:
    explicit RemoteAssistUserGuide(QWidget* parent = nullptr);

    void addStep(const RemoteAssistGuideStep& step);
    void startAt(int index);

    int currentStep() const { return current_; }
    // The middle of the step's button on the screen, in Qt's coordinates;
    // the guide logs it in the screen's pixels as it paints
    // ("remote_assist_guide_button step=N at=X,Y").
    QPoint nextButtonPoint() const;
    const QPixmap& currentImage() const { return image_; }
    // The tip of a painted bubble's arrow, in the parent's coordinates; a
    // null point for a picture step.
    QPoint arrowTip() const;

Q_SIGNALS:
    void guideStepChanged(int step);
    void guideFinished();

public Q_SLOTS:
    void onNextButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyStep(bool warnOnMissingImage);
    void paintBubble(QPainter* painter) const;
    int arrowOffset() const;

    ui_kit::TextPushButton* nextBtn_ = nullptr;
    int loggedStep_ = -1;
    QPoint loggedButton_;
    ui_kit::ThemedLabel* tips_ = nullptr;
    QList<RemoteAssistGuideStep> steps_;
    int current_ = -1;
    QPixmap image_;
};

}  // namespace client_ui::remote_assist
