#pragma once

// The session window's pictures (panels, floating ball, mini chrome) live in
// this static library: a widget that shows them calls this first, which
// keeps their registration in every program that links the library.
// GUI thread only; later calls do nothing.

namespace client_ui::video_ui {

void registerVideoUiResources();

}  // namespace client_ui::video_ui
