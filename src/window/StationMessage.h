#pragma once

#include <QString>

// Every command that takes the station from txtStationID refuses a text that gives no station byte with
// the same message.
inline const QString kStationMessage = QStringLiteral("你输入的设备地址格式有误!");
