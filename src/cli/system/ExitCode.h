#pragma once

// The command's exit status, as scripts test it.
enum ExitCode : int {
    kExitOk = 0,
    kExitNoAnswer = 1, // the board did not answer, answered wrongly or refused; or the port would not open,
                       // or a watch's log or picture could not be written
    kExitUsage = 2,    // the command line was wrong, a value the board could not hold, or an address in use
                       // (nothing sent)
    // A batch stopped from outside is not done: 128 and the signal's number, as a shell gives it.
    kExitHungUp = 129,      // SIGHUP: the terminal hung up (on Windows: the console was closed)
    kExitInterrupted = 130, // SIGINT: Ctrl-C (on Windows Ctrl-C and Ctrl-Break as well)
    kExitBrokenPipe = 141,  // SIGPIPE: the reader of the output went away
    kExitTerminated = 143,  // SIGTERM
};
