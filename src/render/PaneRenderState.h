#pragma once

#include "pane/Pane.h"
#include "pane/PaneIntensity.h"
#include "pane/SlabSettings.h"
#include "preferences/Palette.h"

#include <memory>

struct Volume;

// What the workspace answers for one pane at one moment. The renderers take
// this record instead of the workspace, so that they sit below it and any
// caller (a pane, an export, a test) can describe a pane in a few lines.
struct PaneRenderState {
    std::shared_ptr<Volume> anatomy;         // the anatomical (CT or MR) volume, or none
    std::shared_ptr<Volume> renderedAnatomy; // what is drawn for it: the metal-artifact corrected copy while one is shown
    std::shared_ptr<Volume> emission;        // the emission (PET, SPECT, NM) volume, or none
    Pane role = Pane::axial;                 // the pane kind whose content the pane shows now
    Palette palette = Palette::bw;           // the pane's colour map
    SlabSettings slab;                       // SlabSettings::single() for a pane without a slab
    PaneIntensity intensity;
    float effectiveAlpha = 0;                // fusion weight in effect (1 emission only, 0 anatomy only)
    bool showsProjection = false;            // a maximum-intensity projection rather than a slice
    bool showsInverseEmission = false;       // the emission volume alone, in the inverse colour map
    bool isPlaying = false;                  // rotating (projection) or in cine (slice)
};
