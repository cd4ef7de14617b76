/*
 * Draws a pane in one fragment pass and supplies the set-up and clean-up that the projection
 * passes also use. drawPlainPass picks a program from the parameter block, has beginTarget set the
 * framebuffer and fixed state, binds the block, depths, palette and volumes, and draws one
 * triangle. endPass follows on the failure path too, but leaves the target's framebuffer bound.
 */
#include "render/gl/PlainPass.h"

#include "preferences/Palette.h"
#include "render/GPUParameters.h"
#include "render/gl/GLEngine.h"
#include "render/gl/ParameterBuffer.h"

#include <QOpenGLFunctions_4_3_Core>

#include <cmath>

int paletteRow(const GPUParameters &parameters)
{
    const float row = parameters.flags[3];
    // The range is checked while the value is still a float, because converting NaN or a value too
    // large for int is undefined. A row of 3.7 becomes 3, and 40 becomes the last row.
    if (!std::isfinite(row) || row < 0)
        return 0;
    return row >= float(paletteCount - 1) ? int(paletteCount - 1) : int(row);
}

void bindPalette(GLEngine &engine, const GPUParameters &parameters)
{
    const GLintptr offset = GLintptr(paletteRow(parameters)) * GLintptr(paletteTableByteCount);
    engine.gl().glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 2, engine.palettes().name, offset,
                                  GLsizeiptr(paletteTableByteCount));
}

namespace {

// The program for the parameters; the comparisons are the shader's own
// (projection, anatomyOn, emissionOn), so the choice never disagrees with it.
GLName planeProgram(const GLEngine &engine, const GPUParameters &parameters)
{
    if (parameters.flags[2] > 0.0f)
        return engine.plainProgram();
    const bool anatomy = parameters.flags[0] > 0.0f;
    const bool emission = parameters.flags[1] > 0.0f && parameters.blend[0] > 0.0f;
    using Channels = GLEngine::SliceChannels;
    // Equal flags mean both channels or neither, and neither also takes the two-channel program.
    // An emission flag of 1 with blend[0] at 0 counts as emission off.
    return engine.sliceProgram(anatomy == emission ? Channels::both : anatomy ? Channels::anatomy : Channels::emission);
}

} // namespace

void beginTarget(GLEngine &engine, const DrawTarget &target, GLName program)
{
    QOpenGLFunctions_4_3_Core &gl = engine.gl();
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
    gl.glViewport(0, 0, target.width, target.height);
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_DEPTH_TEST);
    // The viewport keeps the full size and only the scissor cuts out the band, so pixel positions
    // stay those of a whole draw. First row 128 with 128 rows draws rows 128 to 255.
    if (target.bandRows > 0) {
        gl.glEnable(GL_SCISSOR_TEST);
        gl.glScissor(0, target.bandFirstRow, target.width, target.bandRows);
    } else {
        gl.glDisable(GL_SCISSOR_TEST);
    }
    gl.glDisable(GL_CULL_FACE);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glUseProgram(program);
    // Writes to the program in use, so it has to follow glUseProgram.
    gl.glUniform2f(0, float(target.width), float(target.height));
    gl.glBindVertexArray(target.vertexArray);
}

void endPass(GLEngine &engine)
{
    QOpenGLFunctions_4_3_Core &gl = engine.gl();
    for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1, GL_TEXTURE2}) {
        gl.glActiveTexture(unit);
        gl.glBindTexture(GL_TEXTURE_3D, 0);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl.glActiveTexture(GL_TEXTURE0);
    // The projection's compute pass binds its output to image unit 1; the plain pass does not use
    // it.
    gl.glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RG32F);
    gl.glBindVertexArray(0);
    gl.glUseProgram(0);
    gl.glDisable(GL_SCISSOR_TEST);
}

bool drawPlainPass(GLEngine &engine, const DrawTarget &target, ParameterBuffer &buffer,
                   const GPUParameters &parameters, const BoundVolumes &volumes)
{
    QOpenGLFunctions_4_3_Core &gl = engine.gl();
    beginTarget(engine, target, planeProgram(engine, parameters));
    if (!buffer.bind(parameters)) {
        endPass(engine);
        return false;
    }
    gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, volumes.depths.name);
    bindPalette(engine, parameters);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_3D, volumes.anatomy.name);
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glBindTexture(GL_TEXTURE_3D, volumes.emission.name);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    endPass(engine);
    return true;
}
