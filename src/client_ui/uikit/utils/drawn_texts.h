#pragma once

// The texts a widget really paints: its paint event runs against a device
// that keeps every text item with the rectangle it covers, so a check sees
// what the user sees (an elided "195.3…", a path with its separators) and
// not what a model or a text() holds. GUI thread only.

#include <QRectF>
#include <QString>
#include <QVector>

class QWidget;

namespace ui_kit {

struct DrawnText {
    QString text;
    QRectF rect;  // in the widget's coordinates
};

// What `widget` itself paints, its children left out.
QVector<DrawnText> drawnTexts(QWidget* widget);

// Whether a painted text was shortened with an ellipsis.
bool isElided(const QString& drawn);

}  // namespace ui_kit
