#pragma once

// Lets go of the file a record's save has just replaced, away from the
// thread that saved it.
//
// Renaming a record over its previous version frees that version's inode
// inside the rename when nothing else holds it open, and on ext4 that costs
// about as much as a sync (a couple of milliseconds under load), paid once
// for every small file a transfer moves, on the thread that then waits on
// the peer. Holding the previous version open across the rename moves the
// freeing to the last close, which `releaseReplacedFile` does on a thread of
// its own. Nothing on disk changes: the rename and the syncs are the same,
// and a replaced file still held when the process dies is freed by the
// kernel (on ext4 at the latest when the file system is next mounted).
//
// Threading: safe from any thread. Descriptors are closed in the order
// given; while many wait, the caller closes its own (so they never pile up).

namespace shared::file_transfer {

// Takes ownership of `fd` (a descriptor of the replaced file); negative
// values are ignored.
void releaseReplacedFile(int fd);

}  // namespace shared::file_transfer
