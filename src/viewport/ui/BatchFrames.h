#pragma once

// The window's side of a batch export: the frames of a frozen export copy as
// the projection renderer draws them, and their PNG and JPEG files.

#include "export/BatchFormat.h"
#include "export/BatchWriter.h"
#include "pane/Pane.h"
#include "preferences/ComputeEngine.h"

#include <QByteArray>

class Workspace;

namespace BatchFrames {

// Renders the pane of the workspace through each frame's camera on the
// engine; throws ImportError with the renderer's message. The workspace must
// outlive the source.
BatchWriter::FrameSource renderer(const Workspace &workspace, Pane pane, ComputeEngine engine);
// The same without waiting for the frame: drawn on a render thread of the
// source's own where OpenGL allows it (else OpenGL frames on the calling main
// thread, CPU projections on the pool).
BatchWriter::PendingFrame pendingRenderer(const Workspace &workspace, Pane pane, ComputeEngine engine);

// Burns the overlays of the pane of the workspace into each frame
// (BatchOverlays::renderImage); throws ImportError. The workspace must
// outlive the composer.
BatchWriter::Composer composer(const Workspace &workspace, Pane pane);

// A PNG (plain 8-bit RGB, written by FramePNG for speed) or JPEG (quality 95)
// file of the image; throws ImportError "Failed to write the rendered image."
// when the encoder refuses it.
QByteArray encodeImage(const RenderedImage &image, BatchFormat format);

} // namespace BatchFrames
