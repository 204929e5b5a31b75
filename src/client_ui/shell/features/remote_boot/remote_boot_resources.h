#pragma once

// Registers the remote-boot pages' pictures once; every page calls it
// before it loads one (the library is static, so nothing registers them
// by itself). GUI thread only.

namespace client_ui::remote_boot {

void ensureRemoteBootResources();

}  // namespace client_ui::remote_boot
