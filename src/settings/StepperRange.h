#pragma once

// The range of a stepper: each step adds or takes one step, never past the
// ends. A value that lies outside the range (the store can be edited by hand)
// steps back into it.

#include <algorithm>
#include <cmath>

struct StepperRange {
    double minimum;
    double maximum;
    double step;

    // The value after `steps` steps (negative: down), kept within the range; a
    // value that is not finite starts again at the minimum.
    double stepped(double value, int steps) const
    {
        if (!std::isfinite(value))
            return minimum;
        return std::clamp(value + steps * step, minimum, maximum);
    }
    bool canStepUp(double value) const { return !(value >= maximum); }
    bool canStepDown(double value) const { return !(value <= minimum); }
};
