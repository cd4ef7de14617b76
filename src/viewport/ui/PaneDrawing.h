#pragma once

// The drawing of a pane's overlay on any QPainter: reference lines, card
// leaders, marks, maximum markers and orientation letters (drawOverlay), one
// mark for a camera (drawMeasurement, also used by burned-in export
// overlays) and the loupe's content (drawLoupeOverlay). View points, origin
// top left. Nothing here throws or reads outside its inputs.

#include "measure/ImageMeasurement.h"
#include "measure/MeasurementDrag.h"
#include "measure/StatisticsCard.h"
#include "measure/ValueLabel.h"
#include "pane/Camera.h"
#include "pane/Pane.h"
#include "pane/ReferenceLimb.h"
#include "viewport/OverlayGeometry.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
struct Volume;

// How marks are drawn on one view.
struct MarkStyle {
    Pane viewPane = Pane::axial;    // mip on a projection, else the pane's role
    Pane handlePane = Pane::axial;  // mip on a projection, else the pane itself
    float slab = 0;                 // the view's slab thickness, mm
    std::vector<QUuid> selectedIDs;
    std::optional<QUuid> draggedID; // the mark of the drag in progress
    bool textVisible = true;
    double lineWidth = 0.75;        // the outline width factor of the preferences
    LabelStyle labels;
};

void drawMeasurement(const ImageMeasurement &mark, const Camera &camera, QPainter &painter, bool detailed,
                     const std::optional<std::vector<QPointF>> &calloutPoints, const MarkStyle &style);

// The marked drag in the loupe: outline only, then a reticle at its centre.
void drawLoupeOverlay(QPainter &painter, QSizeF size, const MeasurementDrag &drag, const Camera &paneCamera,
                      const Camera &loupeCamera, const MarkStyle &style);

// Everything the overlay of a pane draws, as plain values.
struct OverlayScene {
    Camera camera;
    QSizeF size;
    QColor accent;
    double gap = 6;
    std::optional<QPointF> cursor; // the crosshair in view points
    std::vector<ReferenceLimb> limbs;
    std::vector<StatisticsCard> cards;
    std::vector<ImageMeasurement> marks;
    MarkStyle marksStyle;
    // Maximum markers: the emission volume and its hottest points, when the
    // pane shows them (texts on, not "CT Only", an emission volume).
    std::shared_ptr<const Volume> emission;
    std::vector<Vec3> maximumPoints;
    bool showsProjection = false;
    // Orientation letters: shown with texts and without a detector view.
    bool showsLetters = true;
    bool leadingWindowBar = false;
    bool redLetters = false;
};

void drawOverlay(QPainter &painter, const OverlayScene &scene);
