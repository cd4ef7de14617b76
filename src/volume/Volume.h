#pragma once

#include "dicom/AcquisitionInfo.h"
#include "base/Vec3.h"
#include "dicom/ClinicalMetadata.h"
#include "volume/SUVNormalizations.h"
#include "volume/VoxelArray.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class TracerCalibration;

// A display window in the unit of the voxel values.
struct VolumeWindow {
    float width = 1;
    float level = 0;
    friend bool operator==(VolumeWindow, VolumeWindow) = default;
};

// What a volume is created from, in the order callers think of them;
// designated initialisers keep call sites readable. A Volume keeps these
// fields as they were given, except the voxels and the nominal thickness,
// which it holds in fields of its own (see Volume).
struct VolumeParameters {
    QString name;
    QString modality;
    QString study;
    QString frame;
    QString unit;
    std::array<std::int64_t, 3> size{0, 0, 0};
    Vec3 spacing{1, 1, 1};
    Vec3 origin{};
    Mat3 axes = Mat3::identity();
    std::vector<float> voxels;
    bool inverted = false;
    std::optional<VolumeWindow> window; // as stored in the files; defaultWindow is what is shown
    std::vector<float> depths;
    std::set<QString> petCorrections;
    QString sourceStack;
    AcquisitionInfo acquisition;
    QString patientKey;
    std::vector<ClinicalMetadata> clinicalFrames;
    QStringList tracerRows;
    QStringList tracerNames;
    std::optional<SUVNormalizations> normalizations;
    QString reconstructionKernel;
    std::optional<float> nominalThickness;
    QString description; // only feeds the MR series kind
    std::optional<std::vector<std::int64_t>> metalSliceIndices;
};

// One floating-point image volume in patient space (millimetres, LPS).
//
// A volume has identity: it is created once, held by std::shared_ptr and
// compared by address. Its voxels are never copied for a view, so copying is
// disabled. Apart from the few fields noted below it is immutable after
// creation, which makes reads safe from any thread.
struct Volume : VolumeParameters {
    using Window = VolumeWindow;
    using Parameters = VolumeParameters;

    // The detector view of a planar NM volume, set by the planar viewer.
    struct DetectorView {
        QString series;
        QString label;
        bool calibratedSpacing = false;
        bool dynamic = false;
        friend bool operator==(const DetectorView &, const DetectorView &) = default;
    };

    // What the display shows: values are multiplied by `scale` to read in `unit`;
    // `calibration` is the tracer multiplier part of that scale.
    struct DisplayUnit {
        QString unit;
        float scale = 1;
        float calibration = 1;
    };

    // Creates a volume and computes its derived fields. Throws ImportError
    // ("Inconsistent stack geometry or calibration") when the size, voxel count,
    // spacing, axes or depths cannot describe a volume: a volume that exists is
    // always safe to index and to invert.
    static std::shared_ptr<Volume> create(Parameters parameters);
    // The same with voxels handed over apart from the parameters (whose own
    // voxels must then be empty), so that a block allocated without being
    // initialised is kept as it is.
    static std::shared_ptr<Volume> create(Parameters parameters, VoxelArray voxels);

    Volume(const Volume &) = delete;
    Volume &operator=(const Volume &) = delete;
    ~Volume();

    // --- Fields of its own, beside the parameters it was created from -------
    QUuid id;
    QString annotationStudy;             // set by study import after creation
    std::optional<DetectorView> detectorView; // set once by the planar viewer
    std::shared_ptr<TracerCalibration> tracerCalibration; // may be set after creation
    Mat3 inverseAxes;
    Mat4 worldToTexture;
    std::optional<QString> mrSeriesKind;
    std::optional<Window> percentileWindow;
    Window defaultWindow;
    // These two stand in for the parameters of the same name: the voxels move
    // here at creation (the parameter is left empty, so copying the
    // parameters never copies voxels), and the thickness falls back to the
    // slice spacing when none was given.
    VoxelArray voxels;
    float nominalThickness = 1;

    // --- Identity and derived values -----------------------------------------

    // A new volume with this one's geometry and metadata and other voxel values
    // (same count; throws ImportError otherwise). It has a new id, the same
    // default window, no tracer calibration and no metal slice indices.
    std::shared_ptr<Volume> withVoxels(VoxelArray values) const;

    // Under a normalisation name ("SUVbw", "SUVlbm / SUL", "SUVbsa"): the
    // station's choice, which the caller reads from the preferences.
    DisplayUnit displayUnit(const QString &normalization) const;
    bool isEmission() const;
    QString annotationKey() const;
    static std::optional<QString> seriesKindOfMR(const QString &text);

    // Runs `action` when the volume is destroyed, on the thread that drops the
    // last reference: for copies kept elsewhere (the GPU engine's textures)
    // that must go with the volume. Any thread.
    void whenReleased(std::function<void()> action) const;

    std::int64_t voxelCount() const { return size[0] * size[1] * size[2]; }

    // --- Coordinates, sampling and geometry ----------------------------------
    // Voxel coordinates: x = column, y = row, z = slice; integer values are voxel
    // centres, so the voxel box spans −0.5 … size − 0.5 on each axis.

    Vec3 extent() const;
    Vec3 center() const;
    float minimumSpacing() const;
    Vec3 maxIndex() const;
    std::array<Vec3, 8> corners() const; // bit 0: +x, bit 1: +y, bit 2: +z
    std::pair<Vec3, Vec3> bounds() const;

    Vec3 uniformVoxelCoordinate(Vec3 point) const;
    float sliceCoordinate(float uniformSlice) const;
    Vec3 voxelCoordinate(Vec3 point) const;
    Vec3 worldPoint(Vec3 voxel) const;
    bool contains(Vec3 point) const;

    // Indices must lie inside the volume.
    float voxelValue(std::int64_t x, std::int64_t y, std::int64_t z) const
    {
        return voxels[std::size_t(x + size[0] * (y + size[1] * z))];
    }
    std::optional<float> sample(Vec3 point) const;

    bool sharesFrame(const Volume &other) const;
    std::optional<Vec3> linkAnchor(const Volume &other) const;
    std::optional<Vec3> overlapCenter(const Volume &other) const;
    Vec3 proportionalPoint(Vec3 point, const Volume &other) const;

    // --- Slice queries -------------------------------------------------------

    // Index of the slice holding a patient point, clamped into the volume; −1
    // for a volume without slices.
    std::int64_t sliceIndex(Vec3 point) const;
    // Header texts of the slice holding a point; the empty record when that
    // slice has none.
    ClinicalMetadata clinicalMetadata(Vec3 point) const;
    // (slice number from 1, slice count) a pane with this view normal shows.
    std::pair<std::int64_t, std::int64_t> slicePosition(Vec3 point, Vec3 normal) const;

    // --- Emission ranking -----------------------------------------------------

    // 1 attenuation corrected, 0 undetermined, −1 not corrected.
    static int attenuationCorrection(const Volume &volume);
    // The emission volumes of a list, ordered for display; preferCorrected is
    // the station's preference for attenuation-corrected images (see
    // EmissionRanking::ranked).
    static std::vector<std::shared_ptr<Volume>>
    rankedEmissionVolumes(const std::vector<std::shared_ptr<Volume>> &volumes, bool preferCorrected);

private:
    explicit Volume(Parameters parameters) : Parameters(std::move(parameters)) {}

    mutable std::mutex releaseLock_;
    mutable std::vector<std::function<void()>> releaseActions_;
};
