#include "Facdec.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    // A reader that goes away must not kill us mid-answer with SIGPIPE; the
    // next read then sees end of input and the program ends normally.
    std::signal(SIGPIPE, SIG_IGN);
    return facdec::runMain(argc, argv, stdin, stdout);
}
