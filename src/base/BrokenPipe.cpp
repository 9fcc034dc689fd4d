#include "base/BrokenPipe.h"

#include <cerrno>
#include <csignal>

#include <pthread.h>

namespace qv {

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

BrokenPipeHeldBack::BrokenPipeHeldBack() {
    const int saved = errno;
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &before_);
    sigset_t waiting;
    sigemptyset(&waiting);
    sigpending(&waiting);
    wasWaiting_ = sigismember(&waiting, SIGPIPE) == 1;
    errno = saved;
}

BrokenPipeHeldBack::~BrokenPipeHeldBack() {
    // A signal raised while it is blocked waits for the thread; taken back
    // here, it cannot end the program the moment the old mask returns.
    const int saved = errno;
    if (!wasWaiting_) {
        sigset_t waiting;
        sigemptyset(&waiting);
        sigpending(&waiting);
        if (sigismember(&waiting, SIGPIPE) == 1) {
            const timespec now{0, 0};
            sigtimedwait(&pipeOnly_, nullptr, &now);
        }
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    errno = saved;
}

}  // namespace qv
