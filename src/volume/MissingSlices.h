#pragma once

// Slices missing from a stack. A CT or MR stack whose slice positions are
// uneven is still built, its values bridged across every gap; a gap much
// wider than the series' usual spacing means slices that were never
// delivered, and the reader must know that what looks continuous there was
// made up.

#include <QString>
#include <QStringList>

struct Volume;

// How many times the usual spacing a gap must exceed to count as missing slices.
inline constexpr float missingSliceFactor = 1.5f;

// "Missing slices between <z1> and <z2> mm" for each gap between neighbouring
// slices wider than missingSliceFactor × the median spacing; z1 and z2 are
// the positions of the slices on either side, on the patient axis the stack
// runs along most, in stack order. Nothing for an evenly spaced volume.
QStringList missingSlices(const Volume &volume);
