#pragma once
// libxcb writes to its X server with plain writev, which raises SIGPIPE when
// the server has gone away (a display closed under a running capture or
// paint). The engine's media threads talk to X servers they do not own, so
// they keep the signal blocked: the write then fails with EPIPE, the
// connection reports its error, and the track ends as a capture failure
// instead of the whole process being killed.
//
// Threading: affects only the calling thread.

namespace zodizazuvov::media {

void blockBrokenPipeOnThisThread();

}  // namespace zodizazuvov::media
