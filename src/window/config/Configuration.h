#pragma once

#include "window/ToolContext.h"

// "设置" of row k (0..13): writes txtValue(k + 5), scaled, to register 0x0A00 + k.
void ParameterWrite(ToolContext& ctx, int k);

// "读地址": asks station 250, which the board answers under its own address.
void AddressRead(ToolContext& ctx);

// "执行": moves the board from the address in txtSetID(0) to the one in txtSetID(1).
void AddressChange(ToolContext& ctx);

// The calibration panel's two "读": the soil probe reading (register 9) into txtVoltageL or txtVoltageH.
void ReadReferenceVoltage(ToolContext& ctx, RequestKind kind);

// "计数参数": probe coefficient and offset from the two reference points into txtValue(7) and txtValue(8).
void ComputeCalibration(ToolContext& ctx);
