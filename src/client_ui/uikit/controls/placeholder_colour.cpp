#include "client_ui/uikit/controls/placeholder_colour.h"

#include <QEvent>
#include <QLineEdit>

namespace ui_kit {
namespace {

// Lives as the edit's child and filters its events.
class PlaceholderColourKeeper : public QObject {
public:
    PlaceholderColourKeeper(QLineEdit* edit, const QColor& colour, QPalette::ColorGroup group)
        : QObject(edit), edit_(edit), colour_(colour), group_(group) {
        apply();
        edit->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A style sheet sets the whole palette while the edit handles its
        // polish, after this filter has seen it: the change that follows is
        // what gets the colour back.
        if (watched == edit_ && event->type() == QEvent::PaletteChange) apply();
        return false;
    }

private:
    void apply() {
        if (edit_->palette().color(group_, QPalette::PlaceholderText) == colour_) return;
        QPalette palette = edit_->palette();
        palette.setColor(group_, QPalette::PlaceholderText, colour_);
        edit_->setPalette(palette);
    }

    QLineEdit* edit_;
    QColor colour_;
    QPalette::ColorGroup group_;
};

}  // namespace

void keepPlaceholderColour(QLineEdit* edit, const QColor& colour, QPalette::ColorGroup group) {
    if (edit) new PlaceholderColourKeeper(edit, colour, group);
}

}  // namespace ui_kit
