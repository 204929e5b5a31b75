#pragma once

// Notices a session window leaves over the home window, for a session that
// ended (a connection error, a disconnect). The shell installs the sink
// while it can show them; without a sink the notice is dropped and false is
// returned.
//
// Threading: GUI thread only.

#include <QString>
#include <functional>

namespace client_ui::video_ui {

using HomeToastSink = std::function<void(const QString& text, int kind)>;

void setHomeToastSink(HomeToastSink sink);
bool showHomeToast(const QString& text, int kind);

}  // namespace client_ui::video_ui
