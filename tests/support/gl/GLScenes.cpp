/*
 * Builds the inputs of a drawing test and reads back what was drawn. Volumes are filled voxel by
 * voxel from a function, cameras get three perpendicular axes, and a pane state ties volumes to a
 * role. A framebuffer target owns GL objects in the engine's context; a pass draws into it, and
 * reading copies the pixels out as a top-first image. Every GL call here runs inside a context
 * scope, and the engine must outlive the target, which keeps a reference to it.
 */
#include "support/gl/GLScenes.h"

#include "render/gl/GLEngine.h"

#include <QOpenGLFunctions_4_3_Core>

namespace gltest {

std::shared_ptr<Volume> makeVolume(const VolumeSpec &spec, const VoxelFunction &voxel)
{
    Volume::Parameters p;
    p.modality = spec.modality;
    p.unit = spec.modality == u"PT" ? QStringLiteral("BQML") : QStringLiteral("HU");
    p.size = spec.size;
    p.spacing = spec.spacing;
    p.origin = spec.origin;
    p.axes = spec.axes;
    p.depths = spec.depths;
    p.inverted = spec.inverted;
    p.description = spec.description;
    p.voxels.reserve(std::size_t(spec.size[0] * spec.size[1] * spec.size[2]));
    // x runs fastest, then y, then z, so voxel (x, y, z) lands at index x + size[0] * (y + size[1]
    // * z).
    for (int z = 0; z < spec.size[2]; ++z)
        for (int y = 0; y < spec.size[1]; ++y)
            for (int x = 0; x < spec.size[0]; ++x)
                p.voxels.push_back(voxel(x, y, z));
    return Volume::create(std::move(p));
}

std::shared_ptr<Volume> refusedVolume(GLEngine &engine, const QString &modality)
{
    GLint largest = 0;
    {
        EngineContextScope scope(engine);
        engine.gl().glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest);
    }
    // One voxel per slice keeps the volume tiny although it is too deep: a limit of 2048 gives
    // only 2049 floats.
    return makeVolume({.size = {1, 1, largest + 1}, .modality = modality}, [](int, int, int) { return 0.0f; });
}

Camera axialCamera(Vec3 center, int width, int height, float scale)
{
    Camera camera;
    camera.right = {1, 0, 0};
    camera.down = {0, 1, 0};
    camera.normal = {0, 0, 1};
    camera.center = center;
    camera.scale = scale;
    camera.size = QSizeF(width, height);
    return camera;
}

Camera coronalCamera(Vec3 center, int width, int height, float scale)
{
    Camera camera;
    camera.right = {1, 0, 0};
    camera.down = {0, 0, -1};
    camera.normal = {0, 1, 0};
    camera.center = center;
    camera.scale = scale;
    camera.size = QSizeF(width, height);
    return camera;
}

Camera obliqueCamera(Vec3 center, Vec3 normal, Vec3 roughRight, int width, int height, float scale)
{
    Camera camera;
    camera.normal = normal.normalized();
    // Takes away the part of roughRight that lies along the normal. With normal (0, 0, 2) and
    // roughRight (1, 0, 1), right becomes (1, 0, 0) and down (0, 1, 0), as in the axial camera. A
    // roughRight parallel to the normal leaves no direction to normalize.
    camera.right = (roughRight - camera.normal * roughRight.dot(camera.normal)).normalized();
    camera.down = camera.normal.cross(camera.right);
    camera.center = center;
    camera.scale = scale;
    camera.size = QSizeF(width, height);
    return camera;
}

PaneRenderState paneState(std::shared_ptr<Volume> anatomy, std::shared_ptr<Volume> emission, Pane role,
                          bool projection)
{
    PaneRenderState state;
    state.anatomy = anatomy;
    state.renderedAnatomy = anatomy;
    state.emission = emission;
    state.role = role;
    state.showsProjection = projection;
    // An even blend for two volumes, 1 for emission alone, and 0 without emission.
    state.effectiveAlpha = anatomy && emission ? 0.5f : (emission ? 1.0f : 0.0f);
    return state;
}

FramebufferTarget::FramebufferTarget(GLEngine &engine, int width, int height)
    : engine_(engine), width_(width), height_(height)
{
    // Framebuffers and vertex arrays are not shared between contexts, so they must be created,
    // used and deleted in the same one.
    EngineContextScope scope(engine_, EngineContextScope::Needs::ownContext);
    auto &gl = engine_.gl();
    gl.glGenTextures(1, &texture_);
    gl.glBindTexture(GL_TEXTURE_2D, texture_);
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glGenFramebuffers(1, &framebuffer_);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    // New texture storage has undefined contents; the clear gives pixels that no pass touches a
    // known mid-grey.
    const GLfloat grey[] = {0.5f, 0.5f, 0.5f, 1.0f};
    gl.glClearBufferfv(GL_COLOR, 0, grey);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glGenVertexArrays(1, &vertexArray_);
}

FramebufferTarget::~FramebufferTarget()
{
    EngineContextScope scope(engine_, EngineContextScope::Needs::ownContext);
    auto &gl = engine_.gl();
    gl.glDeleteVertexArrays(1, &vertexArray_);
    gl.glDeleteFramebuffers(1, &framebuffer_);
    gl.glDeleteTextures(1, &texture_);
}

std::vector<std::uint8_t> FramebufferTarget::read() const
{
    EngineContextScope scope(engine_, EngineContextScope::Needs::ownContext);
    auto &gl = engine_.gl();
    std::vector<std::uint8_t> bytes(std::size_t(width_) * std::size_t(height_) * 4);
    gl.glFinish();
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::vector<std::uint8_t> flipped(bytes.size());
    const std::size_t row = std::size_t(width_) * 4;
    // OpenGL returns the bottom row first. With height 3, output row 0 comes from row 2 and row 2
    // from row 0.
    for (int y = 0; y < height_; ++y)
        std::copy_n(bytes.begin() + std::ptrdiff_t(std::size_t(height_ - 1 - y) * row), row,
                    flipped.begin() + std::ptrdiff_t(std::size_t(y) * row));
    return flipped;
}

RGB FramebufferTarget::pixel(int x, int y) const
{
    // Each call reads back the whole image; for many pixels, call read() once and use pixelOf.
    return pixelOf(read().data(), width_, x, y);
}

RGB pixelOf(const std::uint8_t *bgra, int width, int x, int y)
{
    // Four bytes per pixel without row padding: with width 4, pixel (1, 2) starts at byte 36 and
    // its red is byte 38.
    const std::uint8_t *p = bgra + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    return {p[2], p[1], p[0]};
}

} // namespace gltest
