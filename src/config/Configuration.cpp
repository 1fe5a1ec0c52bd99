/*
 * Defines the configuration commands with empty bodies: calling them does nothing.
 */
#include "config/Configuration.h"

void ParameterWrite(ToolContext&, int) {}
void AddressRead(ToolContext&) {}
void AddressChange(ToolContext&) {}
void ReadReferenceVoltage(ToolContext&, RequestKind) {}
void ComputeCalibration(ToolContext&) {}
