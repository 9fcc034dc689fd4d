// Writing into a pipe whose reader has gone (an export into a FIFO that a
// `head` reads, the output of a program piped into a pager the user quit).
//
// By default the system ends the writing process for it with SIGPIPE: every
// window and the loaded trace go with it, for what is one failed write. Our
// programs take the failure as an error of that write instead (EPIPE).
#pragma once

#include <signal.h>

namespace qv {

// Called first thing in every program's main, before any thread starts: a
// write into a pipe nobody reads any more fails with EPIPE and the program
// goes on. A child process inherits the setting unless its starter puts the
// default back; facdec, the one we start ourselves, ignores SIGPIPE anyway.
void IgnoreBrokenPipes();

// For the lifetime of the object, a write of this thread into a pipe nobody
// reads fails with EPIPE and raises no signal, whatever the program set up
// (a library function cannot count on its caller's main having done it). A
// SIGPIPE raised by the thread's own writes meanwhile is taken back; one that
// was already waiting is left for the thread as it was. errno is kept.
class BrokenPipeHeldBack {
public:
    BrokenPipeHeldBack();
    ~BrokenPipeHeldBack();
    BrokenPipeHeldBack(const BrokenPipeHeldBack&) = delete;
    BrokenPipeHeldBack& operator=(const BrokenPipeHeldBack&) = delete;

private:
    sigset_t pipeOnly_{};
    sigset_t before_{};
    bool wasWaiting_ = false;
};

}  // namespace qv
