#pragma once

// The cursor readout at the right end of the status bar: where the focused
// pane's cursor lies, in patient millimetres, or in detector pixels while a
// planar detector view of an emission volume is shown.

#include "base/Vec3.h"

#include <QString>

#include <optional>

class Workspace;
struct Volume;

// "LPS   x   y   z mm" with one decimal; with a detector volume
// "Detector   column, row px", counted from 1. Always in the C locale.
QString positionReadoutText(Vec3 point, const Volume *detector);

// The readout of a workspace, or none while it shows no volume or shows a
// reference series.
std::optional<QString> positionReadout(const Workspace &workspace);
