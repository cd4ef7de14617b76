#pragma once

// How a study or acquisition group of the series browser opens and closes:
// an ease-in-out over 160 ms, or at once when the desktop asks for reduced
// motion.

#include <QEasingCurve>

#include <chrono>

std::chrono::milliseconds expansionDuration(bool reduceMotion);
// The cubic Bézier (0.42, 0, 0.58, 1).
QEasingCurve expansionEasing();
