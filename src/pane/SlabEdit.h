#pragma once

// The rules of the slab editor of a pane, apart from its controls: what the
// switch, the thickness entry and the projection choice write into the pane's
// slab. The owner of the slab (the workspace) is reached through two functions,
// so the editor holds no state of its own and always shows the stored slab.

#include "pane/SlabSettings.h"

#include <functional>

class SlabEdit
{
public:
    using Read = std::function<SlabSettings()>;
    using Write = std::function<void(const SlabSettings &)>;

    static constexpr double minimumThickness = 1.0; // mm
    static constexpr double maximumThickness = 50.0; // mm

    SlabEdit(Read read, Write write);

    SlabSettings current() const;
    // The switch: on while the slab has a thickness.
    bool isOn() const;
    // The thickness the slider and the field show: the stored one within
    // 1 … 50 mm (a single plane shows 1).
    double shownThickness() const;

    // On sets 1 mm, off a single plane; the mode stays.
    void setOn(bool on);
    // A thickness entered or slid: ignored unless finite, else clamped to
    // 1 … 50 mm; the mode stays.
    void enterThickness(double millimetres);
    // The mode, with the thickness raised to at least 1 mm.
    void chooseMode(SlabMode mode);

private:
    Read read_;
    Write write_;
};
