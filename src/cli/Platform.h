#pragma once

#include <QString>

// What the command line needs of the operating system beside the line itself: Linux's side in posix/,
// Windows' in windows/.
namespace CliPlatform {

// Once, before anything is read or written. Linux: past a file-size limit a write fails with its reason
// instead of SIGXFSZ killing the command in the middle of a row. Windows: the console takes UTF-8, for ℃
// and the Chinese names.
void PrepareProcess();

// Before the picture module draws, outside a desktop session: a private runtime folder for Qt, so that
// it does not warn about the missing one on every run.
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
