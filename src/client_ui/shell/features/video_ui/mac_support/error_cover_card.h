#pragma once

// A black cover over the session content that says why the remote device
// shows nothing: a 610x240 block in its middle with the warning icon, a
// title and a line of what to configure. With a picture (the system
// setting to change), the texts go left of a split line and the picture
// right of it; without, the texts are centred under the icon.
//
// Threading: GUI thread only.

#include <QPixmap>
#include <QWidget>

namespace ui_kit {
class MediaLabel;
}

namespace client_ui::video_ui {

class ErrorCoverCard : public QWidget {
    Q_OBJECT
public:
    // `picture`: a resource path, or empty for the centred card.
    ErrorCoverCard(QWidget* parent, const QString& title, const QString& content, const QString& picture = {});

    // The picture beside the texts; null for the centred card.
    ui_kit::MediaLabel* pixmapLabel() const { return pixmapLabel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildCentred(QWidget* block, const QString& title, const QString& content);
    void buildBesidePicture(QWidget* block, const QString& title, const QString& content, const QString& picture);

    ui_kit::MediaLabel* pixmapLabel_ = nullptr;
};

}  // namespace client_ui::video_ui
