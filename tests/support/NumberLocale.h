#pragma once

#include "board/Numbers.h"

// Makes `name` the locale of the tool's number texts, with the options the tool gives the system locale
// (no group separators written or accepted).
inline void UseNumberLocale(const QString& name)
{
    QLocale locale(name);
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    Numbers::Locale() = locale;
}
