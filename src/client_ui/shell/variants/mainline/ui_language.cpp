#include "client_ui/shell/variants/mainline/ui_language.h"

#include "client_ui/application/ui_text/ui_text.h"

namespace client_ui::mainline {

void applyEnglishUiTexts() { ::ui_text::assign_ui_texts(); }

}  // namespace client_ui::mainline
