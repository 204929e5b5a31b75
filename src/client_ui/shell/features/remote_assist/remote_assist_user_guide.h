#pragma once

// The floating step-by-step guide of the remote-assistance page: a picture
// bubble with a tip and a "next" button, moved to each step's position. It
// deletes itself when it closes after the last step. GUI thread only.

#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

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

Q_SIGNALS:
    void guideStepChanged(int step);
    void guideFinished();

public Q_SLOTS:
    void onNextButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyStep(bool warnOnMissingImage);

    ui_kit::TextPushButton* nextBtn_ = nullptr;
    int loggedStep_ = -1;
    QPoint loggedButton_;
    ui_kit::ThemedLabel* tips_ = nullptr;
    QList<RemoteAssistGuideStep> steps_;
    int current_ = -1;
    QPixmap image_;
};

}  // namespace client_ui::remote_assist
