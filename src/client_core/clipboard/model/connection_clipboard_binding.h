#pragma once

// Gives the connection's clipboard helper its clipboard: installs the
// factory that makes a controller-role Clipboard per connection and the
// input-translation registry whose device ids the helper hands it.
// Called once at start-up on the GUI thread.

namespace client_core::clipboard {

void installConnectionClipboard();

}  // namespace client_core::clipboard
