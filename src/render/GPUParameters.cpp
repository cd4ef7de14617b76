/*
 * Flattens a pane's state, its camera and the station settings into one block of floats that the
 * renderers read. The block is filled in a single pass: matrices, view plane, display window,
 * switches, then sampling steps. The finest quality setting adjusts those steps last, so they must
 * already be in place. Nothing is kept between calls, and the comparison at the end decides
 * whether two blocks count as the same picture.
 */
#include "render/GPUParameters.h"

#include "pane/Camera.h"
#include "preferences/StationConfiguration.h"
#include "render/PaneRenderState.h"
#include "volume/Volume.h"

namespace {

GPUParameters::Matrix columnMajor(const Mat4 &m)
{
    GPUParameters::Matrix result;
    // Column c starts at index 4c, so the translation column lands at 12 to 14, where the slice
    // pass adds it.
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t r = 0; r < 4; ++r)
            result[4 * c + r] = m.columns[c][int(r)];
    return result;
}

GPUParameters::Lanes lanes(Vec3 v, float w)
{
    return {v.x, v.y, v.z, w};
}

float flag(bool on)
{
    return on ? 1.0f : 0.0f;
}

// The weight of the emission colour over the anatomy: the single-volume
// panes fix it, the others follow the workspace's balance.
float fusionWeight(const PaneRenderState &state)
{
    switch (state.role) {
    case Pane::mip:
    case Pane::emission:
        return 1;
    case Pane::anatomy:
        // At weight 0 the CPU slice pass skips the emission volume entirely.
        return 0;
    default:
        return state.effectiveAlpha;
    }
}

// Half the smallest voxel spacing samples every voxel at least twice along
// any ray; 0.5 mm stands in when there is no volume to sample.
float halfSpacing(const Volume *volume)
{
    return volume ? volume->minimumSpacing() * 0.5f : 0.5f;
}

} // namespace

GPUParameters GPUParameters::make(const PaneRenderState &state, const Camera &camera,
                                  const StationConfiguration &configuration)
{
    const Volume *anatomy = state.anatomy.get();
    const Volume *emission = state.emission.get();
    // The anatomy sets the slab step when both volumes exist; the CPU slice pass walks both
    // volumes with that one step.
    const Volume *primary = anatomy ? anatomy : emission;

    GPUParameters p;
    p.anatomy = columnMajor(anatomy ? anatomy->worldToTexture : Mat4::identity());
    p.activity = columnMajor(emission ? emission->worldToTexture : Mat4::identity());

    // Pixels times scale gives the full extent of the view: 512 pixels at 0.5 span 256, and
    // offsets of −0.5 to 0.5 reach its edges.
    const float width = float(camera.size.width()) * camera.scale;
    const float height = float(camera.size.height()) * camera.scale;
    p.center = lanes(camera.center, 1);
    p.right = lanes(camera.right * width, 0);
    p.down = lanes(camera.down * height, 0);
    p.ray = lanes(camera.normal, 0);

    p.display = displayOf(emission, state.intensity, configuration);
    p.flags = {flag(anatomy && state.role != Pane::emission), flag(emission && state.role != Pane::anatomy),
               flag(state.showsProjection), float(paletteIndex(state.palette))};
    p.slab = {state.slab.thickness, halfSpacing(primary), flag(state.showsInverseEmission),
              shaderMode(state.slab.mode)};
    p.blend = {fusionWeight(state), flag(anatomy && anatomy->inverted), halfSpacing(emission),
               anatomy ? float(anatomy->depths.size()) : 0.0f};
    p.rendering = {flag(anatomy && anatomy->mrSeriesKind == QStringLiteral("ADC") && configuration.adcColor == u"Color LUT"), 0,
                   0, 0};

    // The finest quality samples projections at a quarter of the spacing;
    // slices keep half, where finer steps would change nothing visible.
    if (state.showsProjection && configuration.quality == u"Ultra-High Precision") {
        // Both steps are already half the smallest spacing, so halving again gives the quarter: a
        // 2 mm spacing goes from 1 to 0.5.
        p.rendering[2] = 1;
        p.slab[1] *= 0.5f;
        p.blend[2] *= 0.5f;
    }
    return p;
}

GPUParameters::Lanes GPUParameters::displayOf(const Volume *emission, const PaneIntensity &intensity,
                                              const StationConfiguration &configuration)
{
    // Dividing by the display scale undoes it: at a scale of 0.5, an upper limit of 5 becomes 10
    // in stored units.
    const float factor = emission ? emission->displayUnit(configuration.normalization).scale : 1.0f;
    const Vec2 window = intensity.window();
    return {window.x, window.y, intensity.emissionLower() / factor, intensity.emissionUpper() / factor};
}

bool operator==(const GPUParameters &a, const GPUParameters &b)
{
    const auto same = [](const auto &x, const auto &y) {
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!(x[i] == y[i]))
                return false;
        return true;
    };
    // Every field must be listed, or requests differing only in a missing one would count as the
    // same picture.
    return same(a.anatomy, b.anatomy) && same(a.activity, b.activity) && same(a.center, b.center)
        && same(a.right, b.right) && same(a.down, b.down) && same(a.ray, b.ray) && same(a.display, b.display)
        && same(a.flags, b.flags) && same(a.slab, b.slab) && same(a.blend, b.blend)
        && same(a.rendering, b.rendering);
}
