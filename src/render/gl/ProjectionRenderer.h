#pragma once

// Finished images of a pane for saving and export, following the compute
// engine the user chose: the CPU ray caster when the CPU is chosen and the
// pane shows a projection (up to 4096 pixels per side), otherwise the GPU
// engine's offscreen renderer. A software OpenGL renderer sends projections
// to the CPU whatever the choice (projectionEngine). Slices are always drawn
// on the GPU.

#include "pane/Pane.h"
#include "preferences/ComputeEngine.h"
#include "render/CPUProjectionRequest.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

struct Camera;
struct PaneRenderState;
struct StationConfiguration;
class EngineOutcome;

namespace ProjectionRenderer {

inline constexpr const char *cpuSizeMessage = "The CPU renderer supports exports up to 4096 pixels per side.";
inline constexpr const char *pngMessage = "Unable to encode PNG";
inline constexpr int cpuLargestSide = 4096;
inline constexpr int pngSide = 1024;

// The computeEngine of the current preferences, as the user set it. Any thread.
ComputeEngine preferredEngine();

// Renders the pane with the camera (its size is the image size) on the chosen
// engine, or on the CPU for a projection when gpu's renderer is a software one. The GPU path draws at once on the calling thread, which must be the
// main thread; the CPU path finishes on a pool thread. The outcome is an
// image or a failure with its message (the GPU engine's creation error when
// it has none): nothing is thrown. An export render is never cancelled.
QFuture<CPUProjectionOutcome> render(const PaneRenderState &state, const Camera &camera, ComputeEngine engine,
                                     const StationConfiguration &configuration, const EngineOutcome &gpu);

// Asks for the file with a proposed name and gives back the chosen path, or an
// empty text when the user cancelled.
using PathChooser = std::function<QString(const QString &proposedName)>;

// The file name proposed for a pane: its title, with "/" (which would name a
// folder) replaced by "-", and ".png".
QString proposedFileName(Pane pane);

// Saves the pane as a PNG file: asks for the path, renders a 1024 × 1024
// image with `camera` (the pane's camera for that size) on the chosen engine
// and writes the file whole or not at all. Finishes with nothing when written
// or cancelled (then nothing is rendered), else with the message. The GPU
// draws on the main thread a band of rows per turn of its events, so the
// future finishes only while they run; the PNG is encoded on the pool.
QFuture<std::optional<QString>> savePNG(const PaneRenderState &state, Pane pane, const Camera &camera,
                                        ComputeEngine engine, const StationConfiguration &configuration,
                                        const EngineOutcome &gpu, const PathChooser &choosePath);

// Encodes an image as PNG and writes it atomically; the message on failure.
std::optional<QString> writePNG(const RenderedImage &image, const QString &path);

} // namespace ProjectionRenderer
