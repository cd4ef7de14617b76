#include "pane/SlabEdit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The bounds are constants in order, so the clamp never sees crossed bounds.
double clampedThickness(double millimetres)
{
    return std::clamp(millimetres, SlabEdit::minimumThickness, SlabEdit::maximumThickness);
}

} // namespace

SlabEdit::SlabEdit(Read read, Write write) : read_(std::move(read)), write_(std::move(write))
{
}

SlabSettings SlabEdit::current() const
{
    return read_ ? read_() : SlabSettings::single();
}

bool SlabEdit::isOn() const
{
    return current().thickness > 0; // false for NaN too
}

double SlabEdit::shownThickness() const
{
    const double thickness = current().thickness;
    return std::isfinite(thickness) ? clampedThickness(thickness) : minimumThickness;
}

void SlabEdit::setOn(bool on)
{
    SlabSettings slab = current();
    slab.thickness = on ? float(minimumThickness) : 0.0f;
    if (write_)
        write_(slab);
}

void SlabEdit::enterThickness(double millimetres)
{
    if (!std::isfinite(millimetres))
        return;
    SlabSettings slab = current();
    slab.thickness = float(clampedThickness(millimetres));
    if (write_)
        write_(slab);
}

void SlabEdit::chooseMode(SlabMode mode)
{
    SlabSettings slab = current();
    slab.mode = mode;
    // A stored thickness that is not a number counts as none.
    slab.thickness = std::isfinite(slab.thickness) ? std::max(slab.thickness, float(minimumThickness))
                                                   : float(minimumThickness);
    if (write_)
        write_(slab);
}
