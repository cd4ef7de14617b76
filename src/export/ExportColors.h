#pragma once

// The purple of every export view: the selected slice range, its handles and
// the range box over the preview panes. sRGB components 0…255, so that the
// headless model and the views share one value.

#include <array>

inline constexpr std::array<int, 3> exportRangePurple{175, 82, 222};
