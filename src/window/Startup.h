#pragma once

#include "window/ToolContext.h"

class QComboBox;

// Selects entry `index` and runs the box's selection handler before returning, the way storing a list
// index behaves on the board's original platform. Startup relies on it to open COM1.
void StoreListIndex(QComboBox* box, int index, const std::function<void()>& click);

// The window's load event: default texts, baud list, serial component set-up, 9600 and COM1 selected.
void Startup(ToolContext& ctx);
