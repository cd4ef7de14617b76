/*
 * Gathers what a pane's image needs from the workspace and the current preferences, and passes it
 * to the renderers that work on a PaneRenderState. Saving picks the pane and the path first, then
 * reads the state. The shorter overloads fill in the process's shared GPU engine.
 */
#include "viewport/ui/WorkspaceImages.h"

#include "pane/Camera.h"
#include "preferences/StationPreferences.h"
#include "render/PaneRenderState.h"
#include "render/gl/GLEngine.h"
#include "render/gl/OffscreenImage.h"
#include "render/ui/PNGSavePanel.h"
#include "workspace/PaneRendering.h"
#include "workspace/Workspace.h"

RenderedImage renderImage(GLEngine &engine, const Workspace &workspace, Pane pane, const Camera &camera)
{
    return renderImage(engine, paneRenderState(workspace, pane), camera, StationPreferences::current());
}

namespace ProjectionRenderer {

QFuture<CPUProjectionOutcome> render(const Workspace &workspace, Pane pane, const Camera &camera, ComputeEngine engine)
{
    return render(workspace, pane, camera, engine, GLEngine::shared());
}

QFuture<CPUProjectionOutcome> render(const Workspace &workspace, Pane pane, const Camera &camera, ComputeEngine engine,
                                     const EngineOutcome &gpu)
{
    return render(paneRenderState(workspace, pane), camera, engine, StationPreferences::current(), gpu);
}

Pane savedPane(const Workspace &workspace)
{
    return workspace.rows().enlargedPane().value_or(workspace.focusedPane());
}

QFuture<std::optional<QString>> savePNG(const Workspace &workspace, const PaneCamera &camera,
                                        const PathChooser &choosePath, const EngineOutcome &gpu)
{
    // The pane is settled before the path is asked for, since its title makes the proposed name;
    // it stays the same pane even if the focus moves meanwhile.
    const Pane pane = savedPane(workspace);
    // A missing chooser gives an empty path and so ends like a cancelled panel, with a finished
    // future and no message.
    const QString path = choosePath ? choosePath(proposedFileName(pane)) : QString();
    if (path.isEmpty())
        return QtFuture::makeReadyFuture(std::optional<QString>());
    // The pane's state, its camera and the engine are read once the path is
    // known: the panel is modal, and what is saved is what shows after it.
    const auto chosen = [path](const QString &) { return path; };
    // The called savePNG asks a chooser for its path too, so it gets one that repeats the path
    // already picked, and the panel does not open twice.
    return savePNG(paneRenderState(workspace, pane), pane, camera(pane, QSizeF(pngSide, pngSide)), preferredEngine(),
                   StationPreferences::current(), gpu, chosen);
}

QFuture<std::optional<QString>> savePNG(QWidget *parent, const Workspace &workspace, const PaneCamera &camera)
{
    // The chooser is called before the save returns its future, so parent has to live only until
    // then.
    const auto choose = [parent](const QString &proposedName) { return choosePNGPath(parent, proposedName); };
    return savePNG(workspace, camera, choose, GLEngine::shared());
}

} // namespace ProjectionRenderer
