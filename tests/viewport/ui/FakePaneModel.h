/*
 * Answers a pane's questions from public members that a test sets beforehand, and passes on the
 * real workspace it was given. Requests to maximise and tracer entries are appended to lists for
 * the test to read.
 */
#pragma once

// A pane model over a real workspace whose pending answers (camera, limbs,
// cursor, frame position, maximise) are fixed by the test.

#include "base/ImportError.h"
#include "viewport/PaneModel.h"
#include "viewport/ui/WorkspaceScene.h"
#include "workspace/Workspace.h"

#include <QString>

#include <functional>
#include <vector>

namespace viewporttest {

class FakePaneModel final : public PaneModel
{
public:
    // Keeps a reference, so the workspace must outlive this model.
    explicit FakePaneModel(Workspace &workspace) : workspace_(workspace) {}

    Workspace &workspace() override { return workspace_; }
    // There is no camera until an axial volume, an anatomy or a nuclear volume is present. The
    // scale follows the height: 200 pixels give 4.0 / 200 = 0.02 mm per pixel, so the height must
    // not be zero.
    std::optional<Camera> camera(Pane, QSizeF size) override
    {
        if (!workspace_.volume(Pane::axial) && !workspace_.anatomy() && !workspace_.nuclear())
            return std::nullopt;
        // The middle of the 4 × 4 × 8 box, 4 mm over the pane's height.
        return gltest::axialCamera({1.5f, 1.5f, 3.0f}, int(size.width()), int(size.height()),
                                   float(4.0 / size.height()));
    }
    std::vector<ReferenceLimb> intersectionLimbs(Pane, const Camera &) override { return limbs; }
    std::optional<Vec3> cursorLocation(Pane) override { return cursor; }
    bool cursorFromOtherFrame(Pane) override { return otherFrame; }
    Vec3 sliceLocation(Pane) override { return {1.5f, 1.5f, 3.0f}; }
    std::optional<std::pair<std::int64_t, std::int64_t>> planarFramePosition() override { return std::nullopt; }
    void toggleMaximized(Pane pane) override { maximized.push_back(pane); }
    void toggleStatisticsCard(const QUuid &, Pane, bool) override {}
    void applyTracerAdministration(TracerField field, const QString &text, const QString &,
                                   const std::shared_ptr<Volume> &) override
    {
        // Logged before the rejection is looked at, so a refused text is in the list too. A
        // non-empty rejection is thrown as an ImportError for the caller to handle.
        applied.push_back(text);
        if (!rejection.isEmpty())
            throw ImportError{rejection};
    }

    std::vector<ReferenceLimb> limbs;
    std::optional<Vec3> cursor;
    bool otherFrame = false;
    std::vector<Pane> maximized;
    std::vector<QString> applied;
    QString rejection;

private:
    Workspace &workspace_;
};

} // namespace viewporttest
