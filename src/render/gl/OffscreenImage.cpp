#include "render/gl/OffscreenImage.h"

#include "pane/Camera.h"
#include "render/GPUParameters.h"
#include "render/PaneRenderState.h"
#include "render/gl/MetalEngine.h"
#include "render/gl/PlainPass.h"

#include <QOpenGLFunctions_4_3_Core>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

ImportError failure(const char *message)
{
    return ImportError(QString::fromUtf8(message));
}

// Whole pixels toward zero; none for a size that is not finite or does not
// fit a texture.
std::optional<int> pixels(double side, int largest)
{
    if (!std::isfinite(side) || side < 1 || side >= double(largest) + 1)
        return std::nullopt;
    return int(side);
}

// The target texture and its framebuffer, deleted on every way out.
class OffscreenTarget
{
public:
    explicit OffscreenTarget(QOpenGLFunctions_4_3_Core &gl) : gl_(gl) {}
    ~OffscreenTarget()
    {
        if (framebuffer_)
            gl_.glDeleteFramebuffers(1, &framebuffer_);
        if (texture_)
            gl_.glDeleteTextures(1, &texture_);
    }

    bool allocate(int width, int height)
    {
        while (gl_.glGetError() != GL_NO_ERROR) {
        }
        gl_.glGenTextures(1, &texture_);
        gl_.glBindTexture(GL_TEXTURE_2D, texture_);
        gl_.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
        gl_.glBindTexture(GL_TEXTURE_2D, 0);
        return gl_.glGetError() == GL_NO_ERROR;
    }

    bool attach()
    {
        gl_.glGenFramebuffers(1, &framebuffer_);
        gl_.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl_.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        return gl_.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    GLuint framebuffer() const { return framebuffer_; }

private:
    QOpenGLFunctions_4_3_Core &gl_;
    GLuint texture_ = 0;
    GLuint framebuffer_ = 0;
};

// OpenGL's rows start at the bottom; the image's at the top.
void flipRows(std::vector<std::uint8_t> &bytes, std::size_t rowBytes, std::size_t rows)
{
    for (std::size_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(bytes.begin() + std::ptrdiff_t(top * rowBytes),
                         bytes.begin() + std::ptrdiff_t((top + 1) * rowBytes),
                         bytes.begin() + std::ptrdiff_t(bottom * rowBytes));
}

} // namespace

RenderedImage renderImage(MetalEngine &engine, const PaneRenderState &state, const Camera &camera,
                          const StationConfiguration &configuration)
{
    EngineContextScope scope(engine, EngineContextScope::Needs::ownContext);
    if (!scope)
        throw failure(OffscreenImage::allocationMessage);
    QOpenGLFunctions_4_3_Core &gl = engine.gl();

    GLint largest = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const auto width = pixels(camera.size.width(), largest);
    const auto height = pixels(camera.size.height(), largest);
    OffscreenTarget target(gl);
    if (!width || !height || !target.allocate(*width, *height))
        throw failure(OffscreenImage::allocationMessage);

    const auto correction = state.renderedAnatomy != state.anatomy ? state.renderedAnatomy : nullptr;
    const auto anatomy = engine.anatomyTexture(state.anatomy, correction);
    const auto emission = engine.texture(state.emission);
    const auto depths = engine.depthTable(state.anatomy);
    if (!anatomy || !emission || !depths)
        throw failure(OffscreenImage::allocationMessage);

    if (!target.attach())
        throw failure(OffscreenImage::renderMessage);
    const GPUParameters parameters = GPUParameters::make(state, camera, configuration);
    const DrawTarget drawTarget{target.framebuffer(), *width, *height, engine.offscreenVertexArray()};
    if (!drawPlainPass(engine, drawTarget, engine.offscreenParameters(), parameters,
                       {*anatomy, *emission, *depths}))
        throw failure(OffscreenImage::allocationMessage);
    gl.glFinish();
    if (const GLenum error = gl.glGetError(); error != GL_NO_ERROR)
        throw failure(error == GL_OUT_OF_MEMORY ? OffscreenImage::allocationMessage
                                                : OffscreenImage::renderMessage);

    const std::size_t rowBytes = std::size_t(*width) * 4;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(rowBytes * std::size_t(*height));
    } catch (const std::bad_alloc &) {
        throw failure(OffscreenImage::imageMessage);
    }
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.glReadPixels(0, 0, *width, *height, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    flipRows(bytes, rowBytes, std::size_t(*height));
    return RenderedImage{*width, *height, SharedBytes::adopt(std::move(bytes))};
}
