#pragma once

#include <QString>

// What the command line needs of the operating system beside the line itself: Linux's side in posix/,
// Windows' in windows/.
namespace CliPlatform {

// Once, before anything is read or written. Linux: past a file-size limit a write fails with its reason
// instead of SIGXFSZ killing the command in the middle of a row. Windows: the console of standard error
// is asked to act on virtual-terminal sequences, for the live line.
void PrepareProcess();

// Text on standard output or standard error as the user reads it, ℃ and the Chinese names included.
// Linux: UTF-8 bytes. Windows: a console takes the text through its own wide-character call (bytes
// written to it one at a time come out as Latin-1 under some consoles); a file or a pipe takes UTF-8
// bytes, as on Linux.
enum class Stream { Out, Error };
void Write(Stream stream, const QString& text);
// The line of standard error's terminal the cursor is on, replaced by `text` (without a line end), with
// nothing left to its right of an older, longer line. Windows: by a virtual-terminal sequence where the
// console acts on them, else by the console's cursor calls.
void ReplaceLine(const QString& text);

// Before the picture module draws. Linux, outside a desktop session: a private runtime folder for Qt, so
// that it does not warn about the missing one on every run. Windows: the folder of the fonts the picture
// and the PDF are drawn in.
void PreparePictureRuntime();

// True when standard error is a terminal or a console: only then are the live line and the progress drawn.
bool StandardErrorIsTerminal();
// True when standard input is a terminal or a console: only then does a command ask the user and wait.
bool StandardInputIsTerminal();

// Why this user cannot write the file `path`, or create files in the folder `path`, in the system's
// words; empty when they can.
QString FileWriteRefusal(const QString& path);
QString FolderWriteRefusal(const QString& path);
// Why the system would not make a file or a folder at `path` by its name alone, whoever the user
// (Windows: a device name such as AUX or nul.txt in it, a part that ends in a dot); empty when it would,
// and always on Linux.
QString PathNameRefusal(const QString& path);

// The folder of the running program, before any application object exists.
QString ProgramFolder();

// A module loaded for good (its entry points resolved at once), or null with the system's reason in
// `error`; and one of its entry points by name, or null.
void* LoadModule(const QString& path, QString& error);
void* ModuleEntry(void* module, const char* name);

} // namespace CliPlatform
