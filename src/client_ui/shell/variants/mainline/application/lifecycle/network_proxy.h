#pragma once

// The application's network proxy, taken from the machine's proxy settings.
// GUI thread only.

namespace client_ui::mainline {

// Makes the stored proxy settings (as last loaded) the application proxy.
void applyNetworkProxy();
// The same, then restarts every running embedded page's host so that it
// reconnects through the new proxy.
void applyProxyAndResetWebViews();

}  // namespace client_ui::mainline
