#pragma once

#include <QString>

// The names Windows will not give a file, checked wherever a name the user chose becomes one: a plan's
// label (on every platform, since a plan written on Linux is carried to a Windows PC) and, on Windows,
// each part of a --csv, --plot or --report path. Windows opens a device for CON, PRN, AUX, NUL, COM1 to
// COM9 and LPT1 to LPT9 whatever extension follows and in any case ("nul.txt" is the null device, and
// a report written there is lost), and it drops a dot or a blank at the end of a name, so that two
// different names would make one file.
namespace WindowsNames {

// Why Windows would not make a file of `name` (one name, no folder part), for a message that goes on
// after it; empty when it would. The two rules apart: a device's name, and a dot or a blank at the end.
QString Refusal(const QString& name);
QString DeviceRefusal(const QString& name);
QString EndRefusal(const QString& name);

// The same for every part of `path` but its drive and its "." and ".." steps: the first refusal, which
// names the part; empty when Windows would make the file.
QString PathRefusal(const QString& path);

} // namespace WindowsNames
