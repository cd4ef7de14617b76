#pragma once

// The derived series of images rendered from a volume.

#include "dicom/DerivedCapture.h"

struct Volume;

// A new series of the volume's study and frame of reference, numbered
// 50000 … 99999 at random, with the header texts of the slice through the
// volume's centre; created now.
DerivedCapture derivedCapture(const Volume &volume);
