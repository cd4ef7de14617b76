/*
 * Gives an offscreen pass a texture to draw into and brings the pixels back to main memory. The
 * steps run in the order allocate, attach, a draw into the framebuffer, then readBGRA, since each
 * uses the names and size stored by those before it. The OpenGL calls go to whichever context is
 * current; nothing here switches to the engine's.
 */
#include "render/gl/OffscreenTarget.h"

#include "render/gl/GLEngine.h"

#include <QOpenGLFunctions_4_3_Core>

#include <algorithm>
#include <new>

OffscreenTarget::~OffscreenTarget()
{
    QOpenGLFunctions_4_3_Core &gl = engine_.gl();
    // A target that was allocated but never attached has a texture and no framebuffer, so each
    // name is tested by itself.
    if (framebuffer_)
        gl.glDeleteFramebuffers(1, &framebuffer_);
    if (texture_)
        gl.glDeleteTextures(1, &texture_);
}

bool OffscreenTarget::allocate(int width, int height)
{
    QOpenGLFunctions_4_3_Core &gl = engine_.gl();
    // Errors left by earlier calls are drained, so that the check at the end reports only this
    // allocation.
    while (gl.glGetError() != GL_NO_ERROR) {
    }
    gl.glGenTextures(1, &texture_);
    gl.glBindTexture(GL_TEXTURE_2D, texture_);
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    width_ = width;
    height_ = height;
    return gl.glGetError() == GL_NO_ERROR;
}

bool OffscreenTarget::attach()
{
    QOpenGLFunctions_4_3_Core &gl = engine_.gl();
    gl.glGenFramebuffers(1, &framebuffer_);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

std::optional<std::vector<std::uint8_t>> OffscreenTarget::readBGRA() const
{
    const std::size_t rowBytes = std::size_t(width_) * 4;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(rowBytes * std::size_t(height_));
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
    QOpenGLFunctions_4_3_Core &gl = engine_.gl();
    gl.glFinish();
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    // With a pack buffer bound, glReadPixels would take the pointer as an offset into that buffer.
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    flipRows(bytes, width_, height_);
    return bytes;
}

void OffscreenTarget::flipRows(std::vector<std::uint8_t> &bytes, int width, int height)
{
    const std::size_t rowBytes = std::size_t(width) * 4;
    // For height 0 the unsigned bottom wraps to a huge value, hence the height test. With 5 rows,
    // 0 and 4 swap, then 1 and 3, and row 2 stays.
    for (std::size_t top = 0, bottom = std::size_t(height) - 1; height > 0 && top < bottom; ++top, --bottom)
        std::swap_ranges(bytes.begin() + std::ptrdiff_t(top * rowBytes),
                         bytes.begin() + std::ptrdiff_t((top + 1) * rowBytes),
                         bytes.begin() + std::ptrdiff_t(bottom * rowBytes));
}
