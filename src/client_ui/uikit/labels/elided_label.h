#pragma once

// A one-line ThemedLabel that shortens its text at the right, with "…",
// whenever it is narrower than the text, and then shows the whole text as
// its tool tip. The text is plain text. GUI thread only.

#include "client_ui/uikit/labels/themed_label.h"

namespace ui_kit {

class ElidedLabel : public ThemedLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString fullText_;
};

}  // namespace ui_kit
