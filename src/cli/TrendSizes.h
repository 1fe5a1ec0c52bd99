#pragma once

#include <QSize>

// The sizes of the watch's picture, which the command checks before the module that draws it is loaded.
namespace TrendSizes {
constexpr QSize kDefault{1200, 800};
constexpr QSize kSmallest{320, 240};
} // namespace TrendSizes
