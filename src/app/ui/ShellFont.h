#pragma once

// The theme's interface fonts as the shell's views use them: the design's
// family (matched here by its substitute) at the design's size, one point of
// the design per logical pixel.

#include "preferences/WorkstationTheme.h"

#include <QFont>

QFont shellFont(const WorkstationFont &font);
