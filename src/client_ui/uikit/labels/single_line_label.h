#pragma once

// A ThemedLabel drawn on one line whose text moves up by one pixel at 24 px
// and two above, where large glyphs otherwise sit visibly low in their box.

#include "client_ui/uikit/labels/themed_label.h"

namespace ui_kit {

class SingleLineOpticallyAlignedLabel : public ThemedLabel {
public:
    explicit SingleLineOpticallyAlignedLabel(QWidget* parent = nullptr);

    // 0 below 24 px, -1 at 24 px, -2 above.
    static int opticalOffset(int pixelSize);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui_kit
