#pragma once

// The OpenGL half of tarnwell-bench render, built only with the GPU library
// (TARNWELL_BENCH_GL): the same scene through the engine's offscreen image
// and its two-pass projection, compared with the CPU caster when both run.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

struct Camera;
struct PaneRenderState;
struct RayMaxima;

// True when the command line asks for OpenGL work, so that main() makes a
// QGuiApplication (with shared 4.3 core contexts) instead of a core one.
bool benchNeedsOpenGL(const QStringList &arguments);

struct GLBenchScene {
    const PaneRenderState &state;
    const Camera &camera;
    std::optional<float> step; // overrides both sampling steps, as for the CPU
    QString out;               // prefix of the maxima files, or empty
};

// What the CPU drew, for the compare lines.
struct CPUBenchImage {
    const std::vector<std::uint8_t> &bytes;
    const RayMaxima &maxima;
    bool anatomy;  // the CPU cast the anatomy channel
    bool emission; // the CPU cast the emission channel
};

// Prints the "image gl" lines (and "compare" lines with a CPU image); exit code.
int renderWithOpenGL(const GLBenchScene &scene, const CPUBenchImage *cpu);

// Prints "speed gl-offscreen" and "speed gl-projection" for one view, and
// once per process "speed gl-upload" for the scene's anatomy volume.
void printOpenGLSpeed(const PaneRenderState &state, const Camera &camera, const QString &view);

// The OpenGL engine's renderer (GL_RENDERER); empty without an engine.
QString openGLRenderer();
