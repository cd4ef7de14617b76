#pragma once

// The per-pane GPU state behind a pane canvas: the parameters drawn, the
// textures and depth table bound, the pane's projection cache and its
// parameter buffer, and the one-frame pacing. A change that needs a new frame
// asks its view for one through `requestFrame` (the view schedules a paint);
// nothing else draws, so an unchanged pane costs nothing.
//
// The view calls apply() whenever it is rebuilt; the workspace's change
// signals reach the plain calls setDisplay(), setPalette() and
// correctionChanged() through the connections handed to track(), which
// stop() and the renderer's destruction cut.

#include "render/GPUParameters.h"
#include "render/gl/GPUObjects.h"
#include "render/gl/ParameterBuffer.h"
#include "render/gl/ProjectionCache.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct DrawTarget;
struct PaneRenderState;
class GLEngine;
struct Volume;

class GLCanvasRenderer final : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *textureMemoryMessage = "Insufficient Metal texture memory";

    GLCanvasRenderer(GLEngine &engine, std::function<void()> requestFrame, QObject *parent = nullptr);
    ~GLCanvasRenderer() override;

    // Binds the state's volumes (the corrected anatomy while one is shown) and
    // the parameters; asks for a frame when either changed. Throws ImportError
    // "Insufficient Metal texture memory" when the engine cannot make a
    // texture or depth table, and then changes nothing.
    void apply(const PaneRenderState &state, const GPUParameters &parameters);
    // After a failed apply: nothing is drawn until the next successful one.
    void clearParameters() { params_.reset(); }

    // The pane's intensity changed: new display lanes, drawn at once.
    void setDisplay(const GPUParameters::Lanes &display);
    // The pane's colour map changed: its row, and whether the pane shows the
    // emission volume alone in the inverse map.
    void setPalette(int row, bool inverseBackground);
    // The projection started or stopped rotating.
    void setRotating(bool rotating);
    // A new metal-artifact image for the workspace's current state: rebinds
    // the anatomy when the pane is still bound to that anatomy volume;
    // otherwise, or without parameters, nothing. A failure clears the
    // parameters silently.
    void correctionChanged(const PaneRenderState &state);

    // Keeps a connection that feeds this renderer; untrack() and stop() cut
    // them all.
    void track(QMetaObject::Connection connection);
    // The view was bound to another source: cut the connections of the old one.
    void untrack();
    // The view is going away: cut every connection and ask for no more frames.
    void stop();

    // The view's framebuffer was made anew (a new context or size): it holds
    // no frame until the next draw.
    void framebufferReplaced() { drawnFrame_ = false; }

    // Draws one frame into the target (the view's framebuffer, its context
    // current). Without parameters nothing is drawn; while the previous frame
    // is in flight nothing is drawn and another frame is asked for. A target
    // that already holds the frame of the current state (the view keeps its
    // last frame) is left as it is: a paint of the window that changed
    // nothing of the pane costs no frame.
    void draw(const DrawTarget &target);
    // The view presented the last frame.
    void frameSwapped() { frameInFlight_ = false; }

    // --- State, for the view and for tests -----------------------------------
    const std::optional<GPUParameters> &parameters() const { return params_; }
    bool rotating() const { return rotating_; }
    bool frameInFlight() const { return frameInFlight_; }
    int framesDrawn() const { return framesDrawn_; }
    const ProjectionCache &projectionCache() const { return projections_; }

private:
    void requestFrame();

    GLEngine &engine_;
    std::function<void()> requestFrame_;
    bool rotating_ = false;
    std::optional<GPUParameters> params_;
    std::optional<GPUTexture> ct_;
    std::optional<GPUTexture> nm_;
    std::optional<GPUBuffer> depths_;
    std::weak_ptr<Volume> boundAnatomy_;
    std::vector<QMetaObject::Connection> connections_;
    bool frameInFlight_ = false;
    int framesDrawn_ = 0;
    // Whether the target last drawn holds the frame of the current state;
    // every change of what is drawn clears it.
    bool drawnFrame_ = false;
    GLName drawnFramebuffer_ = 0;
    int drawnWidth_ = 0;
    int drawnHeight_ = 0;
    ProjectionCache projections_;
    ParameterBuffer parameterBuffer_;
};
