#pragma once

// The decision of the screen's 60 Hz cine timer: whether a tick moves the
// playing panes on by one step. A step is due once 1/fps − 3 ms have passed
// since the last step; the last step is stamped with the tick's own time, so
// at 60 ticks a second cine moves on every n-th tick, n = ⌈(1/fps − 0.003) × 60⌉.

#include <optional>

class CineTick
{
public:
    // True when the tick at `nowSeconds` (any monotonic clock) steps; fps is
    // read anew at every tick. A rate below 1 never steps: the interval would
    // be infinite or negative.
    bool tick(double nowSeconds, long long fps);

private:
    // The time of the last step; none at first, so the first tick steps.
    std::optional<double> lastStep_;
};
