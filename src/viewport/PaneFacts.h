#pragma once

// What the decisions of an image pane need to know about it, as plain values:
// titles, which window bars and controls it shows, how tall its window
// column is. Read from the workspace once per redraw (paneFacts); every
// decision below is a pure function of these values.

#include "pane/Pane.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class Workspace;

struct PaneFacts {
    Pane pane = Pane::axial;
    Pane role = Pane::axial;  // the kind of image the pane draws
    Pane plane = Pane::axial; // the plane it cuts, mip for a projection
    bool hasVolume = false;   // the workspace has a volume for the pane
    bool showsProjection = false;
    bool showsFusion = false;
    bool fusionCleared = false;
    bool showsDetectorView = false;
    bool isBatchPreview = false;   // the workspace is an export preview copy
    bool isObliqueSession = false;
    bool exportPreviewPane = false; // the pane draws with a fixed export camera
    bool planarDynamic = false;     // the workspace's planar series is dynamic
    bool mipShowsEmissionOnly = false;
    bool hasAnatomy = false;
    QString anatomyModality;
    bool hasEmission = false;
    QString emissionModality;

    friend bool operator==(const PaneFacts &, const PaneFacts &) = default;
};

// The facts of a pane of the workspace now; exportPreviewPane tells whether
// the pane draws with a fixed export camera.
PaneFacts paneFacts(const Workspace &workspace, Pane pane, bool exportPreviewPane);

// "SPECT" for an NM emission volume, else "PET" (also without one).
QString emissionLabel(const PaneFacts &facts);
// The pane's accessible title, also the prefix of its controls' labels.
QString paneTitle(const PaneFacts &facts);
// What an image pane's role shows ("Fused SPECT/CT", "PET Only", "CT Only"),
// else the plane it cuts ("Axial").
QString roleTitle(const PaneFacts &facts);
// A "CT Only" pane of a CT anatomy.
bool showsCTWindow(const PaneFacts &facts);
bool showsEmissionWindow(const PaneFacts &facts);
// Either bar: the column then stands at the pane's window edge.
bool showsWindowBar(const PaneFacts &facts);
// 0, 1 or 2: two on an export preview slice of a CT with an emission volume
// (the CT bar first).
int windowBarCount(const PaneFacts &facts);
// The identity of the last (or only) window bar: it changes with the volume
// the bar windows, so that a new volume gets a fresh bar. The emission
// volume's frame text for a dynamic planar series, else the UUID text of the
// anatomy (on a CT window pane) or of the emission volume; empty without it.
QString windowBarIdentity(const Workspace &workspace, const PaneFacts &facts);
// Height of the window column in a pane of this size.
double columnHeight(QSizeF paneSize, bool showsProjection);
// Where the window column stands in a pane of this size, with 4 points
// above and below: at the leading edge, at the trailing one on a dynamic
// planar series; none without a window bar.
std::optional<QRectF> windowColumnArea(QSizeF paneSize, const PaneFacts &facts);

// The fusion toggle on the window column: shown on a fused pane and on one
// whose fusion was cleared while an emission volume is loaded.
struct FusionToggle {
    bool cleared = false;
    QString symbol;   // "xmark", "F" (a caption letter) or "square.on.square"
    QString label;    // accessibility
    QString help;
};
std::optional<FusionToggle> fusionToggle(const PaneFacts &facts, bool textVisible);

// The slab button shows on slices with their texts, not on detector views;
// it is enabled only with a volume.
bool showsSlabButton(const PaneFacts &facts, bool textVisible);
inline constexpr const char *slabTipText = "Slab Thickness \u2014 Choose depth and projection for this pane";

// The cine button: projection panes with a volume, while texts show. Its
// trailing inset is shared with the grid.
inline constexpr double cineTrailingInset = 16;
bool showsCineButton(const PaneFacts &facts, bool textVisible);
double cineButtonTrailingInset(bool showsSwapHandle);

// Which small control sits under the pane's series lines.
enum class PaneChip { none, planeChip, exportOrientation, frameLabel };
PaneChip paneChip(const PaneFacts &facts, bool detectorVolume);

// The pane border: none, or its colour choice and width in points.
struct PaneBorder {
    bool planeColoured = false; // the oblique plane colour, else the accent
    double width = 0;
};
std::optional<PaneBorder> paneBorder(const PaneFacts &facts, bool textVisible, bool selectedSlot, bool focused,
                                     double pixel);
// sRGB of the oblique tab's plane chips and borders.
struct PlaneRGB {
    double red, green, blue;
};
PlaneRGB planeColour(Pane pane);

// Side of the measurement magnifier in a pane of this size.
double magnifierSide(QSizeF paneSize);
