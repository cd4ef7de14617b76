#pragma once

// Draws one pane, as the GPU shows it, into an offscreen image of the
// camera's size (export, saved images). One plain pass on the engine's own
// context, waited for and read back; projections are drawn whole by the
// plain pass at full resolution, whatever the pane does on screen.

#include "render/CPUProjectionRequest.h"
#include "render/RenderedImage.h"

#include <QFuture>

struct Camera;
struct GPUParameters;
struct PaneRenderState;
struct StationConfiguration;
class GLEngine;

namespace OffscreenImage {

inline constexpr const char *allocationMessage = "Unable to allocate image for saving";
inline constexpr const char *renderMessage = "Unable to render image";
inline constexpr const char *imageMessage = "Unable to create rendered image";

} // namespace OffscreenImage

// The image is the camera's size truncated to whole pixels, rows top first.
// Throws ImportError with one of the messages above. Main thread; blocks until
// the GPU has finished; the caller's current context is current again after.
RenderedImage renderImage(GLEngine &engine, const PaneRenderState &state, const Camera &camera,
                          const StationConfiguration &configuration);

// The same with the pane's parameters given (a tool that changes a lane, such
// as a sampling step) and the image size in pixels, truncated likewise.
RenderedImage renderImage(GLEngine &engine, const PaneRenderState &state, const GPUParameters &parameters,
                          double width, double height);

// The same image as renderImage, drawn and read back a band of `bandRows`
// rows per turn of the main thread's event loop, so that a large image on a
// slow (software) renderer never holds the thread for long. Call on the main
// thread; finishes there with the image, or with one of the messages above.
QFuture<CPUProjectionOutcome> renderImageInBands(GLEngine &engine, const PaneRenderState &state,
                                                 const Camera &camera, const StationConfiguration &configuration,
                                                 int bandRows);
