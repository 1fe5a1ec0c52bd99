#pragma once

#include "line/SerialComponent.h"
#include "window/StatusLamp.h"
#include "window/UserMessage.h"

#include <QString>

#include <cstdint>

// "<baud>,N,8,1", the only form in which line settings reach the serial component.
QString SettingsText(std::int32_t CommRate);

// Arms receive events for the freshly opened port: threshold 1.
void OpenOnComm(SerialComponent& MSComm1);

// Baud list choice: takes the rate from the chosen entry's text; reopens an open port at the new rate.
// When the reopen fails the port stays closed and the lamp turns red.
void BaudSelection(SerialComponent& MSComm1, const QString& entryText, std::int32_t& CommRate, StatusLamp& lamp);

// Port list choice; a port that cannot be opened gives no message, only the red lamp.
void PortSelection(SerialComponent& MSComm1, int selectedIndex, std::int32_t CommRate, std::int16_t& CommNum,
                   bool& PollEnabled, StatusLamp& lamp, const MessageSink& message);

// "打开串口": (re)opens with the stored port; any failure gives the red lamp and one warning box.
void OpenButton(SerialComponent& MSComm1, std::int32_t CommRate, StatusLamp& lamp, const MessageSink& message);

// "关闭串口": red lamp, then close.
void CloseButton(SerialComponent& MSComm1, StatusLamp& lamp);
