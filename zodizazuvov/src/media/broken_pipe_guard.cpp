/*
 * Adds SIGPIPE to the calling thread's blocked signals; SIG_BLOCK keeps those already blocked.
 */
#include "broken_pipe_guard.h"

#include <pthread.h>
#include <signal.h>

namespace zodizazuvov::media {

void blockBrokenPipeOnThisThread() {
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
}

}  // namespace zodizazuvov::media
