/*
 * Draws a projection in two steps and keeps the result of the first for later frames.
 * encodeProjection works out the image size, remakes the image when that differs, runs the compute
 * pass if the geometry is not the recorded one, and then colours the image into the target.
 * replaceImage forgets the recorded geometry, which forces a compute pass into the new texture.
 * The parameter block is bound once, ahead of both passes.
 */
#include "render/gl/ProjectionCache.h"

#include "render/gl/GLEngine.h"
#include "render/gl/ParameterBuffer.h"
#include "render/gl/PlainPass.h"

#include <QOpenGLFunctions_4_3_Core>

#include <algorithm>

namespace {

// Must match local_size_x and local_size_y of projectMIP.
constexpr int groupWidth = 16;
constexpr int groupHeight = 8;

// The largest longer side of a projection image while it rotates.
constexpr double rotatingSide = 640;

// Compared as floats and not as bytes: 0 equals -0, while NaN differs even from itself, so a
// geometry holding NaN is computed again on every frame.
template <std::size_t N>
bool sameLanes(const std::array<float, N> &a, const std::array<float, N> &b)
{
    for (std::size_t i = 0; i < N; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

// The palette row in flags[3] and the weight in blend[0] are left out, so changing them alone
// keeps the cached image. A lane that alters what the compute pass writes has to be added here and
// to the comparison.
ProjectionCache::Geometry geometryOf(const GPUParameters &p, GPUTexture emission, GPUTexture anatomy,
                                     GPUBuffer depths)
{
    return {emission.serial, anatomy.serial, depths.serial, {p.flags[0], p.flags[1]},
            p.center,        p.right,        p.down,        p.ray,
            {p.blend[2], p.slab[1]}};
}

} // namespace

bool operator==(const ProjectionCache::Geometry &a, const ProjectionCache::Geometry &b)
{
    return a.activity == b.activity && a.anatomy == b.anatomy && a.depths == b.depths &&
           sameLanes(a.channels, b.channels) && sameLanes(a.center, b.center) && sameLanes(a.right, b.right) &&
           sameLanes(a.down, b.down) && sameLanes(a.ray, b.ray) && sameLanes(a.step, b.step);
}

ProjectionCache::~ProjectionCache()
{
    if (!image_)
        return;
    EngineContextScope scope(engine_);
    if (scope)
        engine_.gl().glDeleteTextures(1, &image_->name);
}

void ProjectionCache::replaceImage(int width, int height)
{
    QOpenGLFunctions_4_3_Core &gl = engine_.gl();
    if (image_)
        gl.glDeleteTextures(1, &image_->name);
    // Both are cleared before the new texture is tried, so a refusal leaves no image and the next
    // encodeProjection tries again.
    image_.reset();
    last_.reset();
    width_ = width;
    height_ = height;
    while (gl.glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RG32F, width, height);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    if (gl.glGetError() != GL_NO_ERROR) {
        gl.glDeleteTextures(1, &name);
        return;
    }
    // The new serial tells this texture from a deleted one whose name OpenGL hands out again.
    image_ = GPUTexture{name, engine_.nextSerial()};
}

std::vector<std::array<float, 2>> ProjectionCache::readImage() const
{
    if (!image_)
        return {};
    EngineContextScope scope(engine_);
    if (!scope)
        return {};
    QOpenGLFunctions_4_3_Core &gl = engine_.gl();
    // The compute pass writes through image stores, which glGetTexImage is sure to see only after
    // this barrier.
    gl.glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
    std::vector<std::array<float, 2>> values(std::size_t(width_) * std::size_t(height_));
    gl.glBindTexture(GL_TEXTURE_2D, image_->name);
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_FLOAT, values.data());
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    return values;
}

std::array<int, 2> projectionImageSize(int targetWidth, int targetHeight, bool rotating,
                                       const GPUParameters &parameters)
{
    // While rotating, a 1280 × 720 target scales by 0.5 to 640 × 360, and a 500 × 300 one keeps
    // its size because the scale is capped at 1. A 2000 × 2 target gives a height of 0.64, which
    // truncates to 0 and is raised to 1.
    double scale = 1;
    if (rotating && parameters.flags[0] > 0 && parameters.rendering[2] == 0)
        scale = std::min(1.0, rotatingSide / double(std::max(targetWidth, targetHeight)));
    return {std::max(1, int(double(targetWidth) * scale)), std::max(1, int(double(targetHeight) * scale))};
}

bool encodeProjection(GLEngine &engine, const DrawTarget &target, ParameterBuffer &buffer,
                      const GPUParameters &parameters, GPUTexture emission, std::optional<GPUTexture> anatomy,
                      std::optional<GPUBuffer> depths, bool rotating, ProjectionCache &cache)
{
    if (target.width < 1 || target.height < 1)
        return false;
    const GPUTexture anatomyTexture = anatomy.value_or(engine.placeholder());
    const GPUBuffer depthTable = depths.value_or(engine.noDepths());
    const auto [width, height] = projectionImageSize(target.width, target.height, rotating, parameters);
    // The start or end of a rotation can change the size as well, for example from 640 × 360 to
    // 1280 × 720, and then the image is remade and computed afresh.
    if (!cache.image_ || cache.width_ != width || cache.height_ != height)
        cache.replaceImage(width, height);
    if (!cache.image_)
        return false;
    // Written on every frame, even when the image is reused, so that a new window or palette
    // reaches the display pass.
    if (!buffer.bind(parameters))
        return false;

    QOpenGLFunctions_4_3_Core &gl = engine.gl();
    const ProjectionCache::Geometry geometry = geometryOf(parameters, emission, anatomyTexture, depthTable);
    if (!cache.last_ || !(*cache.last_ == geometry)) {
        gl.glUseProgram(engine.projectionProgram());
        gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, depthTable.name);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_3D, emission.name);
        gl.glActiveTexture(GL_TEXTURE2);
        gl.glBindTexture(GL_TEXTURE_3D, anatomyTexture.name);
        gl.glBindImageTexture(1, cache.image_->name, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RG32F);
        // Rounded up so that a partial group covers the edge: 640 × 360 takes 40 × 45 groups, and
        // a width of 650 takes 41.
        gl.glDispatchCompute(GLuint((width + groupWidth - 1) / groupWidth),
                             GLuint((height + groupHeight - 1) / groupHeight), 1);
        endPass(engine);
        // Recorded only after the dispatch, so the early returns above never mark an uncomputed
        // image as current.
        cache.last_ = geometry;
        ++cache.computePasses_;
    }
    // The display pass reads what the compute pass wrote through image stores.
    gl.glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);

    // The display pass sets its whole state itself, since endPass has cleared the compute pass's
    // bindings, or no compute pass ran.
    beginTarget(engine, target, engine.displayProgram());
    bindPalette(engine, parameters);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, cache.image_->name);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    endPass(engine);
    return true;
}
