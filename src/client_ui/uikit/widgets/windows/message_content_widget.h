#pragma once

// The bases of the kit's dialog contents, hosted by a GlobalMessageFrame.
// GUI thread only.
//
// MessageContentWidget: what a GlobalMessageFrame hosts. It tells the host by
// which area it may be dragged and where it sits in a parent, and can ask the
// host to stop following drags (sigBlockMove).
// CommonContentBox: wraps any widget (a confirm box, an input box ...) in a
// 40-pixel translucent margin with a soft shadow, optionally with a footer
// band under the body.

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QPixmap>
#include <QWidget>

namespace ui_kit {

class MessageContentWidget : public QWidget {
    Q_OBJECT
public:
    explicit MessageContentWidget(const QSize& size, QWidget* parent = nullptr);
    explicit MessageContentWidget(QWidget* parent = nullptr);

    // The area, in the content's coordinates, by which a window-mode host
    // may be dragged; none by default.
    virtual QRect dragArea() const;
    // Where the content sits in a parent of that size; centred by default.
    virtual QPoint centeredPositionIn(int width, int height) const;
    void requestBlockMove(bool block) { Q_EMIT sigBlockMove(block); }

Q_SIGNALS:
    void sigCloseWindow();
    void sigBlockMove(bool block);
};

// A nine-slice shadow background (see the callers for the geometry).
struct NineSliceSpec {
    const char* image;
    int sourceSide;  // S, logical
    int corner;      // C, logical
    int topCornerExtra;
    bool modalGeometry;
    client::theme::ThemeColorToken fill;
    // Logical inset of the picture's card; when set, the fill covers the
    // whole card (with the picture's logical corner radius) instead of the
    // rectangle inside the corner pieces.
    int cardInset = 0;
    int cardRadius = 0;
};
QPixmap makeNineSliceBackground(const NineSliceSpec& spec, const QSize& size, qreal ratio);

class CommonContentBox : public MessageContentWidget {
    Q_OBJECT
public:
    // The box is the content size plus 80 in each direction.
    CommonContentBox(const QSize& contentSize, QWidget* parent = nullptr);
    // Callers pass 80 as footer height for boxes with a button row.
    void setContentWidget(QWidget* content, int footerHeight);
    void setFillColorToken(int token);
    QWidget* content() const { return content_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QSize contentSize_;
    int footerHeight_ = 0;
    QWidget* content_ = nullptr;
    int fillToken_ = client::theme::kFillWindowPanel;
};

}  // namespace ui_kit
