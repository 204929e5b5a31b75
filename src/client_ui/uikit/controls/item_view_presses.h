#pragma once

// For item views whose delegates draw buttons and give a double click no
// meaning of its own. Qt's view passes the second press of a quick double
// click to the delegate as a double click and then hands the release after
// it to no delegate, so a row button would act once for two clicks, or stay
// drawn pressed. From this call on the view takes that second press as a
// press, and the release after it reaches the delegate as any release does.
// GUI thread only.

class QAbstractItemView;

namespace ui_kit {

void takeDoubleClicksAsPresses(QAbstractItemView* view);

}  // namespace ui_kit
