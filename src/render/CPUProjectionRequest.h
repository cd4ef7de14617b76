#pragma once

#include "render/GPUParameters.h"
#include "render/RayScene.h"
#include "render/RenderedImage.h"
#include "render/VolumeRayCaster.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>
#include <stop_token>

class QThreadPool;
struct Camera;
struct PaneRenderState;
struct StationConfiguration;
struct Volume;

// How a CPU projection render ended. Nothing is thrown across threads: the
// render's task turns every end into one of these.
struct CPUProjectionOutcome {
    enum class Kind { image, cancelled, invalidSize, failed };
    Kind kind = Kind::failed;
    RenderedImage image; // with Kind::image only
    QString message;     // the sentence to show, with Kind::failed only

    static CPUProjectionOutcome ofImage(RenderedImage image) { return {Kind::image, std::move(image), {}}; }
    static CPUProjectionOutcome ofCancellation() { return {Kind::cancelled, {}, {}}; }
    static CPUProjectionOutcome ofInvalidSize() { return {Kind::invalidSize, {}, {}}; }
    static CPUProjectionOutcome ofFailure(QString message) { return {Kind::failed, {}, std::move(message)}; }

    // What a view shows for a failure that is not a cancellation.
    QString failureText() const;
};

// One pane's maximum-intensity projection captured at one moment: everything
// the ray caster needs, referring to the volumes' voxels without copying
// them, so it renders on any thread and stays valid after the pane moved on.
struct CPUProjectionRequest {
    // Which picture a request draws: equal identities draw the same picture.
    struct Identity {
        GPUParameters params;
        int width = 1;  // requested output size in pixels, 1 … 2³⁰
        int height = 1;
        std::optional<QUuid> anatomy;  // id of the anatomical volume drawn
        std::optional<QUuid> emission; // id of the emission volume drawn
        friend bool operator==(const Identity &, const Identity &) = default;
    };

    Identity identity;
    RayScene scene;

    // Main thread, from the pane's state and camera (its size is the output
    // size). Never fails; a camera side that is not finite counts as 1 pixel.
    static CPUProjectionRequest make(const PaneRenderState &state, const Camera &camera,
                                     const StationConfiguration &configuration);

    // The output size at a largest side of maxSide: the requested size scaled
    // down to fit, never enlarged, at least 1 × 1. The picture spans the same
    // view at any size.
    struct Size {
        int width = 1;
        int height = 1;
        friend bool operator==(Size, Size) = default;
    };
    Size outputSize(int maxSide) const;

    // The volume's voxels and world-to-texture transform for the caster,
    // referring to the voxels without copying them. Only an anatomy is cast
    // through its slice depths; emission volumes are sampled as evenly spaced.
    static RayVolume rayVolumeOf(const std::shared_ptr<Volume> &volume, bool withDepths);

    // The 256 colours of the palette row in params (clamped to 0 … 27) cut from
    // the colour tables; without tables a grey ramp, reversed when the pane
    // shows the emission alone in the inverse colour map.
    static std::array<RayColor, 256> paletteOf(const QByteArray *tables, const GPUParameters &params);

    // Renders at outputSize(maxSide) on a new task of `pool` (the caster's
    // workers run on a pool of their own). A stop requested on the token ends
    // the render at its next band with the cancelled outcome.
    QFuture<CPUProjectionOutcome> render(int maxSide, std::stop_token token, QThreadPool *pool = nullptr,
                                         RayWorkers workers = {}) const;
};
