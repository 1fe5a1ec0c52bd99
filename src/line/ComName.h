#pragma once

#include <QString>

// Folder of the per-user port links on systems without COM names: a link "COMn" there names the device
// that stands for COMn (for example /dev/serial/by-id/usb-...). The tool only reads it.
QString ComNameFolder();

// The device the serial port opens for COM port n: on Linux the target of the link "COMn" in
// ComNameFolder() when there is one, else ComFallbackDevice(n) (posix/); on Windows "\\.\COMn", the
// form that also opens COM10 and above (windows/). Empty for n < 1.
QString ComDevice(int n);

// The device COM port n stands for when ComNameFolder() has no entry COMn: /dev/ttyS<n-1> on Linux
// (below the folder KM7420T_DEV_DIR names instead of /dev when it is set, as the tests' trees of devices
// do), "\\.\COMn" on Windows. Empty for n < 1.
QString ComFallbackDevice(int n);

// Whether ComNameFolder() has an entry COMn of any kind: a link (to a device or to nothing), a file, a
// folder. Without one, COMn is ComFallbackDevice(n).
bool ComEntryExists(int n);

// A COM name may name a converter rather than a device: COMn in ComNameFolder() is then a plain file
// whose first line is its URL, such as "rtu-tcp://10.0.0.7:4001" (a symbolic link still names a device).
// Returns that first line, trimmed; false when COMn is no plain file there.
bool ComFileLine(int n, QString& line);
