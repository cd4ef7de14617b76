/*
 * Keeps one uniform buffer per object: bind makes it on first use, then overwrites its contents
 * and attaches it to the current context, while the destructor enters the engine's context to
 * delete it.
 */
#include "render/gl/ParameterBuffer.h"

#include "render/GPUParameters.h"
#include "render/gl/GLEngine.h"

#include <QOpenGLFunctions_4_3_Core>

ParameterBuffer::~ParameterBuffer()
{
    if (!name_)
        return;
    EngineContextScope scope(engine_);
    if (scope)
        engine_.gl().glDeleteBuffers(1, &name_);
}

bool ParameterBuffer::bind(const GPUParameters &parameters)
{
    QOpenGLFunctions_4_3_Core &gl = engine_.gl();
    if (!name_) {
        while (gl.glGetError() != GL_NO_ERROR) {
        }
        GLuint name = 0;
        gl.glGenBuffers(1, &name);
        gl.glBindBuffer(GL_UNIFORM_BUFFER, name);
        gl.glBufferData(GL_UNIFORM_BUFFER, sizeof(GPUParameters), nullptr, GL_DYNAMIC_DRAW);
        // The member is set only after success, so a refused buffer leaves it 0 and the next bind
        // tries again.
        if (gl.glGetError() != GL_NO_ERROR) {
            gl.glBindBuffer(GL_UNIFORM_BUFFER, 0);
            gl.glDeleteBuffers(1, &name);
            return false;
        }
        name_ = name;
    }
    gl.glBindBuffer(GL_UNIFORM_BUFFER, name_);
    gl.glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(GPUParameters), &parameters);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, 0);
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, name_);
    return true;
}
