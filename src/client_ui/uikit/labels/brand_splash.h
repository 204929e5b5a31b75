#pragma once

// The start-up splash: a white square with a thin border, the product's mark
// in its upper part and the edition's product name below it, drawn as text
// as ui_kit::BrandLogo draws it, so that each edition shows its own name.
// GUI thread only.

class QPixmap;

namespace ui_kit {

// A splash `side` logical pixels square, drawn for a screen of device pixel
// ratio `ratio` (the pixmap carries that ratio).
QPixmap brandSplash(int side, double ratio);

}  // namespace ui_kit
