#pragma once

// The observable plan of one batch export: which pane is exported (a slice
// stack of the axial, sagittal or coronal pane, or the rotating projection),
// which slices or angles at what spacing, in which format, how each preview
// pane is oriented, cropped, panned and zoomed, and the series name. Every
// workspace owns one; the plan of an export preview is the one its
// navigation keeps in step with the preview, so that exported frames match
// what the user sees. Main thread only.
//
// Conventions: patient coordinates are LPS millimetres; slices are numbered
// from 1 and ranges include both ends; output frames are numbered from 0;
// angles are degrees, roll radians; crops are unit coordinates of the
// preview, origin top left. A missing table entry means the default: zoom 1,
// pan 0, roll 0, flips (1, 1), preview 512 × 512.

#include "base/Published.h"
#include "base/Vec2.h"
#include "base/Vec3.h"
#include "export/BatchPreferences.h"
#include "export/ExportStack.h"
#include "pane/Camera.h"
#include "pane/Pane.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct Volume;

// What configuring a plan reads of a volume.
struct ExportVolumeShape {
    QString name;
    Vec3 center;
    std::array<Vec3, 8> corners{};      // the bounding box
    std::array<Vec3, 8> cornerVoxels{}; // centres of the eight corner voxels
    Mat3 inverseAxes;                   // patient directions into the volume's own axes
    Vec3 spacing{1, 1, 1};
    Vec3 sliceNormal{0, 0, 1}; // unit normal of the volume's slices
    // The centres of voxels (0, 0, k) for every slice k, when the series is
    // unevenly spaced; empty otherwise.
    std::vector<Vec3> nativeSlicePoints;

    static ExportVolumeShape of(const Volume &volume);
};

class BatchPlan final : public QObject, private PublishedOwner
{
    Q_OBJECT

public:
    BatchPlan();
    ~BatchPlan() override;

    // The panes an export can target, in the order every export view lists them.
    static const std::vector<Pane> &targets();
    // The panes whose slices are stacks, in configuration order.
    static const std::array<Pane, 3> &stackPanes();

    // --- Published state: views and the workspace observe every write --------
    Published<Pane> target{*this, 0, Pane::axial};
    // Format, overlays, thickness and name pattern also go to the preferences
    // (the thickness only when finite and within 0.1 … 200 mm).
    Published<BatchFormat> format{*this, 0, BatchFormat::dicom};
    Published<bool> overlays{*this, 0, false};
    Published<float> thickness{*this, 0, 3.0f}; // mm between exported slices; the frames' slab
    Published<std::map<Pane, Vec2>> flips{*this, 0};
    Published<std::map<Pane, float>> roll{*this, 0}; // radians
    Published<std::map<Pane, float>> zoom{*this, 0};
    Published<std::map<Pane, Vec2>> pan{*this, 0}; // mm along the pane's right and down
    Published<std::map<Pane, QRectF>> crops{*this, 0};      // unit coordinates of the preview
    Published<std::map<Pane, QSizeF>> previewSizes{*this, 0}; // points, as laid out
    Published<float> startAngle{*this, 0, 0.0f};            // degrees of the first projection frame
    Published<std::int64_t> rotationStep{*this, 0, 10};     // degrees between projection frames
    Published<std::map<Pane, std::int64_t>> slices{*this, 0}; // the slice each stack pane shows
    Published<QString> namePattern{*this, 0, QStringLiteral("{modality} MPR")};
    Published<std::map<Pane, ExportSliceRange>> ranges{*this, 0}; // slices to export per stack pane

    // --- Plain state ----------------------------------------------------------
    std::map<Pane, Camera> bases; // the oblique tab's cameras when exported from there
    std::shared_ptr<BatchPreferences> preferences;
    QString sourceName;
    QString modalityName;
    std::optional<double> restoredWidth; // default crop width, a fraction of the preview width
    std::map<Pane, float> wheelRemainders;
    std::map<Pane, ExportStack> stacks;
    std::vector<Vec3> corners;
    Vec3 center;
    std::vector<Vec3> projectionCorners;
    Vec3 projectionCenter;

    // --- Configuration and derived values -------------------------------------

    // Prepares the plan for the source volume of an export tab: corners,
    // stacks, names and the preferences' defaults. Leaves the target, slices,
    // ranges, crops and the view tables alone.
    void configure(const ExportVolumeShape &source, const QString &modality,
                   const std::optional<ExportVolumeShape> &projection, std::map<Pane, Camera> baseCameras,
                   std::shared_ptr<BatchPreferences> defaults);
    void configure(const Volume &source, const QString &modality, const Volume *projection,
                   std::map<Pane, Camera> baseCameras, std::shared_ptr<BatchPreferences> defaults);
    // The stack of slices along an axis through a volume.
    static ExportStack stackAlong(const ExportVolumeShape &volume, Vec3 axis);

    // A thickness as the user's locale writes it: at most three decimals, no
    // trailing zeros ("3", "2.5", "2,5" under a German locale).
    static QString localThickness(float mm);
    // The pattern with its placeholders filled; {modality} of a projection
    // is the modality of the one volume it shows.
    QString expandedName() const;
    bool isExportable() const;
    std::int64_t frameCount() const;
    // The projection angle (degrees) or the slice level (mm) of frame i.
    float frameLevel(std::int64_t frame) const;
    // A plan frozen for one export run: the pattern already expanded, no
    // preferences, no names.
    std::unique_ptr<BatchPlan> copy() const;

    // --- Frame geometry ------------------------------------------------------

    QSizeF previewSize() const;
    // The camera of a pane: `value` is the projection angle of the MIP pane
    // or the slice level of a stack pane; absent means the pane's current
    // position.
    Camera exportCamera(Pane pane, std::optional<float> value, QSizeF size) const;
    Camera frameCamera(std::int64_t frame) const;
    std::int64_t previewFrame() const;
    std::optional<float> targetLevel() const;
    QRectF normalizedCrop() const;
    double cropFraction(Vec3 direction, double viewLength, double scale) const;
    QRectF cropFrame() const;
    QString geometryDescription() const;

    // --- Slice range and crop editing -----------------------------------------

    ExportSliceRange range() const;
    void setRangeEnd(std::int64_t slice, bool lower);
    void setRangeEnd(Vec3 point, bool lower);
    // Moves the whole range by an offset in slices from where a drag began.
    void shiftRange(std::int64_t lower, std::int64_t upper, std::int64_t offset, std::int64_t shownSlice);
    // Shows a slice of the target; the other panes move to the crop centre on it.
    void showSlice(std::int64_t slice);
    // Every stack pane shows the slice through a point.
    void syncSlices(Vec3 point);
    // Scrolls one pane by a possibly fractional number of slices.
    void scrollSlice(Pane pane, float slices);
    void dragCropEdge(bool horizontal, bool lower, Vec3 point);

    // --- Saved form -----------------------------------------------------------

    // The plan as a saved workspace stores it, in the stored key order.
    struct Saved {
        Pane target = Pane::axial;
        BatchFormat format = BatchFormat::dicom;
        bool overlays = false;
        float thickness = 3.0f;
        float startAngle = 0;
        std::int64_t rotationStep = 10;
        std::map<Pane, std::int64_t> slices;
        std::map<Pane, ExportSliceRange> ranges;
        std::map<Pane, ExportStack> stacks;
        std::vector<Vec3> corners;
        std::vector<Vec3> projectionCorners;
        Vec3 center;
        Vec3 projectionCenter;
        std::map<Pane, Camera> bases;
        std::map<Pane, QSizeF> previewSizes;
        std::map<Pane, Vec2> flips;
        std::map<Pane, Vec2> pan;
        std::map<Pane, float> roll;
        std::map<Pane, float> zoom;
        std::map<Pane, QRectF> crops;
        std::optional<double> restoredWidth;
        QString namePattern = QStringLiteral("{modality} MPR");
        QString sourceName;
        QString modalityName;

        friend bool operator==(const Saved &, const Saved &) = default;
    };

    Saved snapshot() const;
    // Assigns every saved value through the published setters, so observers
    // and the write-through to the preferences apply; nothing is recomputed.
    void restore(const Saved &saved);

Q_SIGNALS:
    // Before every write of a published property, also of an equal value.
    void willChange();
    void changed();

private:
    void publishing(int) override { Q_EMIT willChange(); }
    void published(int) override { Q_EMIT changed(); }

    const ExportStack *stackOf(Pane pane) const;
};
