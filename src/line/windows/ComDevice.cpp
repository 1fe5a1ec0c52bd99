#include "line/ComName.h"

// Windows names COM1 to COM9 in the DOS device folder as well, but COM10 and above open only through the
// device namespace; one form for every n keeps both alike.
QString ComFallbackDevice(int n)
{
    if (n < 1)
        return QString();
    return QStringLiteral("\\\\.\\COM%1").arg(n);
}

// The COM-name folder names converters only: a COM name is the port of its own name otherwise.
QString ComDevice(int n) { return ComFallbackDevice(n); }
