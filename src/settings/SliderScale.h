#pragma once

// The scale of a settings slider: whole ticks 0…n, where tick k stands for
// minimum + k × step, computed afresh for every tick and never accumulated,
// and the last tick for the maximum itself, so both ends store exactly the
// numbers of the range. A value off the grid (the store can be edited by
// hand) sits at its nearest tick; one that is not a number at the first.

#include <algorithm>
#include <cmath>

struct SliderScale {
    double minimum;
    double maximum;
    double step;

    int lastTick() const { return int(std::lround((maximum - minimum) / step)); }

    double value(int tick) const
    {
        if (tick <= 0)
            return minimum;
        if (tick >= lastTick())
            return maximum;
        return minimum + tick * step;
    }

    int tick(double value) const
    {
        if (!(value > minimum))
            return 0;
        if (!(value < maximum))
            return lastTick();
        return std::clamp(int(std::lround((value - minimum) / step)), 0, lastTick());
    }

    // The value held within the range; the minimum for one that is not a number.
    double clamped(double value) const
    {
        if (std::isnan(value))
            return minimum;
        return std::clamp(value, minimum, maximum);
    }
};
