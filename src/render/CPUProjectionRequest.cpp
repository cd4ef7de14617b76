/*
 * Captures what a pane shows as a self-contained request and renders it on a thread pool. make()
 * computes the GPU parameters first and fills most of the scene from them, so the identity used to
 * compare requests and the scene that is rendered come from the same values. render() copies the
 * scene into its task, scales the size down to the given limit, and reports cancellation and
 * errors as kinds of outcome.
 */
#include "render/CPUProjectionRequest.h"

#include "base/Cancelled.h"
#include "pane/Camera.h"
#include "preferences/Palette.h"
#include "render/PaneRenderState.h"
#include "volume/Volume.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double largestSide = double(1 << 30);

// Whole pixels toward zero, at least one; a side that is not a number or
// beyond any image is clamped first, since converting it would be undefined.
int pixelsOf(double side)
{
    // Written as a negation because every ordered comparison with NaN is false, so NaN ends here
    // too. A side of 0.4 also gives 1, while 511.9 goes on and gives 511.
    if (!(side >= 1))
        return 1;
    return int(std::min(side, largestSide));
}

Vec3 xyz(const GPUParameters::Lanes &lanes)
{
    return {lanes[0], lanes[1], lanes[2]};
}

const QString unusableImage = QStringLiteral("Unable to display the CPU-rendered image.");

} // namespace

QString CPUProjectionOutcome::failureText() const
{
    switch (kind) {
    case Kind::failed:
        return message;
    case Kind::invalidSize:
        return QStringLiteral("The CPU renderer supports exports up to 4096 pixels per side.");
    default:
        return {};
    }
}

// The volume must not be null. Depths are copied for the anatomy and left out for the emission.
RayVolume CPUProjectionRequest::rayVolumeOf(const std::shared_ptr<Volume> &volume, bool withDepths)
{
    RayVolume v;
    v.grid.size = volume->size;
    v.grid.values = volume->voxels;
    // Shared ownership keeps the volume alive while a worker thread reads it, even if the pane has
    // moved on to another.
    v.grid.owner = volume;
    const Mat4 &m = volume->worldToTexture;
    // The fourth component of each column is dropped, which loses nothing for an affine transform.
    v.transform = {m.columns[0].xyz(), m.columns[1].xyz(), m.columns[2].xyz(), m.columns[3].xyz()};
    if (withDepths)
        v.depths = volume->depths;
    v.spacing = volume->spacing;
    return v;
}

std::array<RayColor, 256> CPUProjectionRequest::paletteOf(const QByteArray *tables, const GPUParameters &params)
{
    std::array<RayColor, 256> palette;
    const float rowValue = params.flags[3];
    // The range is checked before the conversion, since converting a float that does not fit in an
    // int is undefined. With 28 maps, 2.7 gives row 2, 40 gives row 27, and a negative value or
    // NaN gives row 0.
    const int row = rowValue >= 0 && rowValue <= float(paletteCount - 1) ? int(rowValue)
        : rowValue > 0                                                   ? int(paletteCount - 1)
                                                                         : 0;
    // The exact size guarantees that the chosen row lies inside the tables.
    if (tables && std::size_t(tables->size()) == paletteTablesByteCount) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(tables->constData())
            + std::size_t(row) * paletteTableByteCount;
        // Entries take four bytes, of which the fourth is not used: entry 10 is read from bytes 40
        // to 42 of the row.
        for (std::size_t n = 0; n < 256; ++n)
            palette[n] = {bytes[4 * n], bytes[4 * n + 1], bytes[4 * n + 2]};
        return palette;
    }
    // Without usable tables the palette is a grey ramp: entry 10 is grey 10, or 245 when reversed.
    const bool reversed = params.slab[2] > 0;
    for (int n = 0; n < 256; ++n) {
        const auto grey = std::uint8_t(reversed ? 255 - n : n);
        palette[std::size_t(n)] = {grey, grey, grey};
    }
    return palette;
}

CPUProjectionRequest CPUProjectionRequest::make(const PaneRenderState &state, const Camera &camera,
                                                const StationConfiguration &configuration)
{
    CPUProjectionRequest request;
    Identity &identity = request.identity;
    identity.params = GPUParameters::make(state, camera, configuration);
    const GPUParameters &params = identity.params;
    // A volume takes part when the parameters switch it on and the state has it. The ids and the
    // scene below both use these two pointers, so they agree on which volumes are drawn.
    const std::shared_ptr<Volume> anatomy = params.flags[0] > 0 ? state.renderedAnatomy : nullptr;
    const std::shared_ptr<Volume> emission = params.flags[1] > 0 ? state.emission : nullptr;
    identity.width = pixelsOf(camera.size.width());
    identity.height = pixelsOf(camera.size.height());
    if (anatomy)
        identity.anatomy = anatomy->id;
    if (emission)
        identity.emission = emission->id;

    RayScene &scene = request.scene;
    if (anatomy)
        scene.anatomy = rayVolumeOf(anatomy, true);
    if (emission)
        scene.emission = rayVolumeOf(emission, false);
    scene.center = xyz(params.center);
    scene.right = xyz(params.right);
    scene.down = xyz(params.down);
    scene.direction = xyz(params.ray);
    scene.window = {params.display[0], params.display[1], params.display[2], params.display[3]};
    scene.palette = paletteOf(paletteLookupTables(), params);
    scene.inverted = params.blend[1] > 0;
    scene.inverseBackground = params.slab[2] > 0;
    scene.adcColor = params.rendering[0] > 0;
    scene.highPrecision = params.rendering[2] > 0;
    // The blend counts as 0 when the emission is switched off, whatever the parameters hold.
    scene.fusion = params.flags[1] > 0 ? params.blend[0] : 0;
    scene.step = params.slab[1];
    scene.emissionStep = params.blend[2];
    return request;
}

CPUProjectionRequest::Size CPUProjectionRequest::outputSize(int maxSide) const
{
    const int longest = std::max(identity.width, identity.height);
    // make() keeps both sides at 1 or more, so the division is defined. At a limit of 312, 1248 ×
    // 624 has the factor 0.25 and gives 312 × 156, while 200 × 100 stays as it is. A side of 2
    // beside one of 4000 would come to 0 and is raised to 1.
    const double s = std::min(double(maxSide) / double(longest), 1.0);
    return {std::max(int(double(identity.width) * s), 1), std::max(int(s * double(identity.height)), 1)};
}

QFuture<CPUProjectionOutcome> CPUProjectionRequest::render(int maxSide, std::stop_token token, QThreadPool *pool,
                                                           RayWorkers workers) const
{
    const Size size = outputSize(maxSide);
    // The task captures copies and not `this`, so the request may be destroyed before the render
    // ends.
    return QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(),
                             [scene = scene, size, token = std::move(token), workers]() -> CPUProjectionOutcome {
                                 // An exception leaving the task would give a future without a
                                 // result, which CPUProjectionFrames takes for a cancellation, so
                                 // errors are turned into outcomes here.
                                 try {
                                     std::vector<std::uint8_t> bytes =
                                         VolumeRayCaster::render(scene, size.width, size.height, token, nullptr,
                                                                 workers);
                                     return CPUProjectionOutcome::ofImage(
                                         {size.width, size.height, SharedBytes::adopt(std::move(bytes))});
                                 } catch (const Cancelled &) {
                                     return CPUProjectionOutcome::ofCancellation();
                                 } catch (RayRenderError) {
                                     return CPUProjectionOutcome::ofInvalidSize();
                                 } catch (const std::exception &) {
                                     // Only memory for the pixels can run out here.
                                     return CPUProjectionOutcome::ofFailure(unusableImage);
                                 }
                             });
}
