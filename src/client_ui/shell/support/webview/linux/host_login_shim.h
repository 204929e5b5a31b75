#pragma once

// A page script for the message-center pages: their unread-summary requests
// to the business API wait until the page's sign-in by ticket has succeeded,
// and fail cleanly (error, timeout or abort, then loadend) when the sign-in
// fails, they wait too long or the page goes away. It begins with a line
// break and is appended to the bridge script. Pure; any thread.

namespace client_ui::webview {

const char* messageCenterLoginShim();

}  // namespace client_ui::webview
