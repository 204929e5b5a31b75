#pragma once

// The interface language: switches every row of the client's text table to
// its English text. Runs once, on the GUI thread, before any window exists.

namespace client_ui::mainline {

void applyEnglishUiTexts();

}  // namespace client_ui::mainline
