#pragma once

// The command's exit status, as scripts test it.
enum ExitCode : int {
    kExitOk = 0,
    kExitNoAnswer = 1, // the board did not answer, answered wrongly or refused; or the port would not open,
                       // or a watch's log or picture could not be written
    kExitUsage = 2,    // the command line was wrong, a value the board could not hold, or an address in use
                       // (nothing sent)
};
