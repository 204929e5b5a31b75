#pragma once

// Finds the texts a window cuts off: visible one-line labels, buttons and
// combo boxes whose text needs more width than the control has, and any
// text a widget paints shortened with "…" or past its edge (its own or an
// ancestor's). Tests and the kit gallery run it on every window in both
// editions. GUI thread only.

#include <QString>
#include <QVector>

class QComboBox;
class QWidget;

namespace ui_kit {

struct ClippedText {
    QString control;  // class and object name
    QString text;
    int needed = 0;     // the width the text needs
    int available = 0;  // the width it has
};

// Every clipped text under `root` (itself included).
QVector<ClippedText> findClippedTexts(QWidget* root);

// The width `combo` needs to show its current entry whole.
int neededComboWidth(const QComboBox* combo);

// One line per clipped text, for a failure message.
QString describeClippedTexts(const QVector<ClippedText>& clipped);

}  // namespace ui_kit
