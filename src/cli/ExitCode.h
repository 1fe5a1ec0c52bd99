#pragma once

// The command's exit status, as scripts test it.
enum ExitCode : int {
    kExitOk = 0,
    kExitNoAnswer = 1, // the board did not answer, answered wrongly or refused; or the port would not open
    kExitUsage = 2,    // the command line was wrong, or a value the board's checks refuse (nothing sent)
};
