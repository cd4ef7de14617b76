/*
 * Draws a scene with the shared OpenGL engine, projects it a second time to get per-pixel maxima,
 * and prints tab-separated lines about both. With a CPU image at hand, renderWithOpenGL also
 * compares maxima and colour bytes channel by channel. printOpenGLSpeed instead times the volume
 * upload, the full offscreen image and the projection alone. Both open an EngineContextScope
 * first, because projectionMaxima expects a current context, and both fetch textures before
 * starting a drawing timer.
 */
#include "RenderGLBench.h"

#include "BenchCommand.h"
#include "BenchOutput.h"

#include "base/TextFormat.h"
#include "pane/Camera.h"
#include "preferences/StationConfiguration.h"
#include "render/GPUParameters.h"
#include "render/PaneRenderState.h"
#include "render/VolumeRayCaster.h"
#include "render/gl/GLEngine.h"
#include "render/gl/OffscreenImage.h"
#include "render/gl/OffscreenTarget.h"
#include "render/gl/ParameterBuffer.h"
#include "render/gl/PlainPass.h"
#include "render/gl/ProjectionCache.h"
#include "volume/Volume.h"

#include <QElapsedTimer>
#include <QOpenGLFunctions_4_3_Core>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

GPUParameters parametersOf(const GLBenchScene &scene)
{
    // The station preferences are default-constructed, so the figures don't depend on saved
    // settings. The step override has to come after this call, which fills the whole structure.
    GPUParameters p = GPUParameters::make(scene.state, scene.camera, StationConfiguration());
    if (scene.step) {
        p.slab[1] = *scene.step;
        p.blend[2] = *scene.step;
    }
    return p;
}

// The two-pass projection of the scene at the given size; its maxima, split
// into the two channels (top row first). Engine context current.
std::optional<RayMaxima> projectionMaxima(GLEngine &engine, const PaneRenderState &state,
                                          const GPUParameters &parameters, int width, int height, double *time)
{
    // Target, cache and parameter buffer are local, so each call projects afresh and repeated
    // rounds can't pick up an earlier round's cache.
    OffscreenTarget target(engine);
    if (!target.allocate(width, height) || !target.attach())
        return std::nullopt;
    ProjectionCache cache(engine);
    ParameterBuffer buffer(engine);
    // Null when the rendered anatomy is the anatomy itself; only a differing volume is passed on
    // as the correction.
    const auto correction = state.renderedAnatomy != state.anatomy ? state.renderedAnatomy : nullptr;
    // Textures and depth table are obtained before the timer starts, which keeps their upload out
    // of the measured time. Any one missing ends the call with nullopt.
    const auto emission = engine.texture(state.emission);
    const auto anatomy = engine.anatomyTexture(state.anatomy, correction);
    const auto depths = engine.depthTable(state.anatomy);
    if (!emission || !anatomy || !depths)
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    const DrawTarget drawTarget{target.framebuffer(), width, height, engine.offscreenVertexArray()};
    if (!encodeProjection(engine, drawTarget, buffer, parameters, *emission, anatomy, depths, false, cache))
        return std::nullopt;
    // OpenGL calls may return before the GPU has done the work. Without this wait the time would
    // cover little more than submitting the commands. Reading the image back comes after the time
    // is taken and isn't counted.
    engine.gl().glFinish();
    if (time)
        *time = elapsedSeconds(timer);
    const auto image = cache.readImage();
    // Both vectors keep the pixel order of the image, so index i means the same pixel in each
    // channel.
    RayMaxima maxima;
    maxima.anatomy.reserve(image.size());
    maxima.emission.reserve(image.size());
    for (const auto &pixel : image) {
        maxima.anatomy.push_back(pixel[0]);
        maxima.emission.push_back(pixel[1]);
    }
    return maxima;
}

void printChannel(const GLBenchScene &scene, const char *channel, double time, const std::vector<float> &maxima,
                  int width, int height)
{
    printMaximaLine("gl", channel, width, height, QStringLiteral("-"), time, maxima, scene.out);
}

// Largest |Δ| of the maxima where both engines hit; infinite when only one of
// them hit a pixel.
double largestMaximaDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    // A finite value counts as a hit. With a = {100, -inf} and b = {98.5, -inf} the result is 1.5;
    // were the second value of b finite, it would be infinite. Pixels missed by both add nothing,
    // and empty input gives 0.
    double largest = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool hitA = std::isfinite(a[i]);
        const bool hitB = std::isfinite(b[i]);
        if (hitA != hitB)
            return double(infinity);
        if (hitA)
            largest = std::max(largest, std::fabs(double(a[i]) - double(b[i])));
    }
    return largest;
}

// Expects four bytes per pixel, with gl holding at least as many bytes as cpu and in the same row
// order; only the size of cpu is looked at.
void printCompare(int width, int height, const char *channel, double maxima, const std::vector<std::uint8_t> &cpu,
                  const std::uint8_t *gl)
{
    int largest = 0;
    std::int64_t close = 0;
    const std::size_t pixels = cpu.size() / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        // The first three bytes are compared and the fourth is ignored. Differences of 1, 2 and 0
        // make the worst 2.
        for (std::size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(cpu[i * 4 + c]) - int(gl[i * 4 + c])));
        largest = std::max(largest, worst);
        // Adds 1 for a pixel whose worst difference is at most 2, otherwise 0.
        close += worst <= 2;
    }
    // The last three fields are the maxima difference, the largest byte difference and the share
    // of close pixels: 3 close out of 4 prints 0.750000. An empty image counts as 1, which avoids
    // dividing by zero.
    printLine(QStringList{QStringLiteral("compare"), QStringLiteral("%1x%2").arg(width).arg(height),
                          QLatin1String(channel), std::isinf(maxima) ? QStringLiteral("inf") : generalText(maxima, 9),
                          QString::number(largest), formatFixed(pixels ? double(close) / double(pixels) : 1.0, 6)}
                  .join(u'\t'));
}

} // namespace

bool benchNeedsOpenGL(const QStringList &arguments)
{
    // The batch export draws its frames (and their overlays) like the window.
    if (arguments.value(0) == u"batch-export")
        return true;
    // The image save draws its slices with OpenGL.
    if (arguments.value(0) == u"save-image")
        return true;
    if (arguments.value(0) != u"render")
        return false;
    // The speed figures add the OpenGL ones only where a display can give a
    // context; the CPU figures need none.
    if (arguments.contains(QStringLiteral("--speed")))
        return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    // Index 0 is known to be "render" here, so a found option sits at 1 or later and -1 means it
    // is absent.
    const qsizetype engine = arguments.indexOf(QStringLiteral("--engine"));
    return engine > 0 && arguments.value(engine + 1) != u"cpu";
}

int renderWithOpenGL(const GLBenchScene &scene, const CPUBenchImage *cpu)
{
    const EngineOutcome &outcome = GLEngine::shared();
    if (!outcome.engine()) {
        std::fprintf(stderr, "OpenGL engine unavailable: %s\n", qPrintable(outcome.failure()->message));
        return 1;
    }
    GLEngine &engine = *outcome.engine();
    // Must outlive every engine call below, including those inside projectionMaxima.
    EngineContextScope scope(engine, EngineContextScope::Needs::ownContext);
    const GPUParameters parameters = parametersOf(scene);
    const int width = int(scene.camera.size.width());
    const int height = int(scene.camera.size.height());
    // Uploads first, so that the time is the drawing's alone.
    engine.texture(scene.state.anatomy);
    engine.texture(scene.state.emission);
    engine.depthTable(scene.state.anatomy);

    QElapsedTimer timer;
    timer.start();
    RenderedImage image;
    try {
        image = renderImage(engine, scene.state, parameters, width, height);
    } catch (const ImportError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
        return 1;
    }
    const double time = elapsedSeconds(timer);
    // Takes no time of its own: the printed lines carry the time of renderImage above. The same
    // parameters and size keep these maxima comparable with the image.
    const auto maxima = projectionMaxima(engine, scene.state, parameters, width, height, nullptr);
    if (!maxima) {
        std::fprintf(stderr, "the projection could not be computed\n");
        return 1;
    }
    // Both flags can be set; then two lines are printed with the same time.
    const bool anatomy = parameters.flags[0] > 0;
    const bool emission = parameters.flags[1] > 0;
    if (anatomy)
        printChannel(scene, "anatomy", time, maxima->anatomy, width, height);
    if (emission)
        printChannel(scene, "emission", time, maxima->emission, width, height);
    // Compares a channel only if both sides drew it. The bytes are those of the whole image, so
    // with two channels just the maxima figure can differ between the compare lines.
    if (cpu && cpu->anatomy && anatomy)
        printCompare(width, height, "anatomy", largestMaximaDifference(cpu->maxima.anatomy, maxima->anatomy),
                     cpu->bytes, image.bytes.data());
    if (cpu && cpu->emission && emission)
        printCompare(width, height, "emission", largestMaximaDifference(cpu->maxima.emission, maxima->emission),
                     cpu->bytes, image.bytes.data());
    return 0;
}

void printOpenGLSpeed(const PaneRenderState &state, const Camera &camera, const QString &view)
{
    const EngineOutcome &outcome = GLEngine::shared();
    if (!outcome.engine()) {
        std::fprintf(stderr, "OpenGL engine unavailable: %s\n", qPrintable(outcome.failure()->message));
        return;
    }
    GLEngine &engine = *outcome.engine();
    EngineContextScope scope(engine, EngineContextScope::Needs::ownContext);
    // Kept across calls. It stays false while there is no anatomy, so a later view can still
    // measure the upload; a refused upload sets it too and isn't tried again.
    static bool uploaded = false;
    if (!uploaded && state.anatomy) {
        // A copy of the volume: the engine uploads each volume once.
        const auto copy = state.anatomy->withVoxels(state.anatomy->voxels);
        QElapsedTimer timer;
        timer.start();
        const bool made = engine.texture(copy).has_value();
        const auto &size = copy->size;
        printLine(QStringList{QStringLiteral("speed"), QStringLiteral("gl-upload"),
                              QStringLiteral("%1x%2x%3").arg(size[0]).arg(size[1]).arg(size[2]),
                              made ? formatFixed(elapsedSeconds(timer), 6) : QStringLiteral("refused")}
                      .join(u'\t'));
        uploaded = true;
    }
    // The state's own volumes are made ready here, so the first round isn't charged for their
    // upload.
    engine.texture(state.anatomy);
    engine.texture(state.emission);
    engine.depthTable(state.anatomy);

    Camera offscreen = camera;
    // Changes a copy, leaving the caller's camera alone; the fixed size makes views comparable.
    offscreen.size = QSizeF(900, 900);
    // Starting from infinity lets the first round always win. Rounds of 0.012, 0.009 and 0.010 s
    // report 0.009.
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        try {
            renderImage(engine, state, offscreen, StationConfiguration());
        } catch (const ImportError &error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.message));
            return;
        }
        best = std::min(best, elapsedSeconds(timer));
    }
    printLine(QStringList{QStringLiteral("speed"), QStringLiteral("gl-offscreen"), view, QStringLiteral("900x900"),
                          formatFixed(best, 6)}
                  .join(u'\t'));

    Camera projected = camera;
    projected.size = QSizeF(640, 640);
    // Built for 640 by 640, which must match the size given to projectionMaxima below.
    const GPUParameters parameters = GPUParameters::make(state, projected, StationConfiguration());
    // Needs resetting: an offscreen best of 0.004 s would otherwise hide projection rounds of
    // 0.006 s.
    best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 3; ++round) {
        double time = 0;
        if (!projectionMaxima(engine, state, parameters, 640, 640, &time))
            return;
        best = std::min(best, time);
    }
    printLine(QStringList{QStringLiteral("speed"), QStringLiteral("gl-projection"), view, QStringLiteral("640x640"),
                          formatFixed(best, 6)}
                  .join(u'\t'));
}

QString openGLRenderer()
{
    return GLEngine::shared().renderer();
}
