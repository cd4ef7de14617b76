/*
 * Sets Qt's process-wide OpenGL defaults, context sharing and a 4.3 core format, which apply to
 * contexts created afterwards.
 */
#include "render/gl/OpenGLSetup.h"

#include <QCoreApplication>
#include <QSurfaceFormat>

void prepareOpenGL()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
}
