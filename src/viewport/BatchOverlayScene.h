#pragma once

// What an exported frame carries burned in when its plan asks for overlays:
// the institution, series and what the frame shows top left, the patient block (or
// the date alone when patient data are hidden) top right, the emission
// window bottom left, and the workspace's export marks with their labels and
// maxima. Decided here as plain values, in drawing order; the painter
// (BatchOverlays in viewport/ui) draws them on the frame.

#include "measure/ImageMeasurement.h"
#include "pane/Camera.h"
#include "pane/Pane.h"

#include <QPointF>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

class Workspace;
struct StationConfiguration;

struct BatchOverlayItem {
    enum class Kind {
        text,    // `text` at `anchor`, its `corner` there
        mark,    // the mark drawn as a pane draws its own
        ring,    // a circle of diameter 6 around `anchor`
    };
    enum class Corner { topLeft, topRight, bottomLeft };

    Kind kind = Kind::text;
    QString text; // lines joined by "\n"
    QPointF anchor;
    Corner corner = Corner::topLeft;
    // The mark whose colour the item takes (an index into the scene's marks);
    // none for white.
    std::optional<std::size_t> mark;
};

struct BatchOverlayScene {
    Camera camera; // its size is the frame's, one pixel per point
    Pane pane = Pane::axial;
    float slab = 0; // the camera's slice thickness: which marks cut the frame
    std::vector<ImageMeasurement> marks;
    std::vector<BatchOverlayItem> items;
};

// What the top-left block calls the frame, after the series: a planar
// detector view by its own name (DetectorBadge::viewName), an image pane by
// what it shows for the model's modalities ("Fused SPECT/CT", "CT Only"),
// a plane or the projection by its title ("Coronal", "3D MIP"). header is
// the volume whose texts the frame carries.
QString batchOverlayTitle(const Workspace &workspace, Pane pane, const Volume *header);

// The overlays of `pane` of `workspace` through `camera`.
BatchOverlayScene batchOverlayScene(const Workspace &workspace, Pane pane, const Camera &camera, bool hidePatientData,
                                    const StationConfiguration &station);
