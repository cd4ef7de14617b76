#pragma once

// The record of one ".mark" file of the annotation store: a finished mark as
// it is filed under the volume it was measured on. The Word report reads these
// files too, so the keys and their kinds are a contract:
//
//   version, number, seriesNumber   integers
//   id                              the mark's identifier, upper case
//   study, stack, note              strings; referenceFrame is never written
//   tool, pane, plane               titles of the tool and panes
//   normal, a, b, right, labelAxis  arrays of three reals
//   vertices                        an array of such arrays
//   rotation                        four reals: x, y, z, then w
//   anchor                          {origin, axis: three reals; bounds: lower, upper}
//   projectionArrow, anatomicalRegion, emissionRegion   Booleans
//   perpendicularFraction, labelScale                   reals
//   boxes                           ["Axial", [x, y], "Sagittal", [x, y], …]
//   collapsed                       an array of pane titles
//
// The volumes, identities of the sources and statistics of a mark are not
// stored; reading rebuilds them from the loading volume.

#include "base/PropertyList.h"
#include "base/Quaternion.h"
#include "base/Vec3.h"
#include "measure/DrawTool.h"
#include "measure/NativeSliceAnchor.h"
#include "pane/Pane.h"

#include <QPointF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

struct ImageMeasurement;
struct Volume;

struct SavedAnnotation {
    std::int64_t version = 1;
    QUuid id;
    QString study;
    QString stack;
    std::optional<QString> referenceFrame; // read and ignored
    std::int64_t number = 0;
    std::int64_t seriesNumber = 0;
    DrawTool tool = DrawTool::measure;
    Vec3 normal;
    Vec3 a;
    Vec3 b;
    Vec3 right;
    std::vector<Vec3> vertices;
    Pane pane = Pane::axial;
    Pane plane = Pane::axial;
    Quaternion rotation;
    std::optional<NativeSliceAnchor> anchor;
    std::optional<bool> projectionArrow;
    std::optional<float> perpendicularFraction;
    QString note;
    std::optional<Vec3> labelAxis;
    float labelScale = 1;
    bool anatomicalRegion = false;
    bool emissionRegion = false;
    std::map<Pane, QPointF> boxes;
    std::set<Pane> collapsed;

    SavedAnnotation() = default;
    // The record of a mark filed under its source volume; never fails.
    SavedAnnotation(const ImageMeasurement &mark, const Volume &volume);

    // The mark for a loading volume. Throws ImportError "Saved annotation does
    // not match the loaded series." unless the version is 1, study and stack
    // equal the volume's annotation study and key (case included) and the
    // number is above 0. The drawing volume and the sources that were set
    // become the volume's id; annotations, arrows on slices and marks on
    // detector views measure the volume itself, and annotations and arrows
    // lose their slice anchor.
    ImageMeasurement measurement(const std::shared_ptr<Volume> &volume) const;

    PropertyList toPropertyList() const;
    // All or nothing: throws ImportError naming the key that is missing, of
    // another kind, or holds an unknown title, an identifier in another form,
    // a number beyond the float range or reversed anchor bounds. Other keys
    // are ignored.
    static SavedAnnotation fromPropertyList(const PropertyList &value);

    friend bool operator==(const SavedAnnotation &, const SavedAnnotation &) = default;
};
