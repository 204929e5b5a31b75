#include "client_ui/shell/variants/mainline/ui_language.h"

namespace client_ui::mainline {

void applyEnglishUiTexts() {}

}  // namespace client_ui::mainline
