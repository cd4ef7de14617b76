#pragma once

// What the small controls over an image pane do, and the glyph of its
// play/pause button. Each action works on the pane's workspace and pane.

#include "pane/Camera.h"
#include "pane/Pane.h"

#include <QPointF>
#include <QWidget>

#include <functional>

class PaneViews;
class Workspace;

namespace PaneControls {

// Focuses the pane, then starts or pauses its cine.
void togglePlayback(Workspace &workspace, Pane pane);
// The next of axial, sagittal and coronal.
void cyclePlane(PaneViews &views, Pane pane);
// Focuses the pane; the caller then opens the slab popover.
void openSlabOptions(Workspace &workspace, Pane pane);
// The clear/restore-fusion button's action, decided by the state the pane
// had when the button was built.
std::function<void()> fusionToggle(Workspace &workspace, Pane pane);
// The slab editor of the pane, inset 12 points, for the popover.
QWidget *slabPopover(Workspace &workspace, Pane pane, QWidget *parent = nullptr);
// The export-orientation button: makes the pane the export target, then
// focuses it.
void chooseExportTarget(Workspace &workspace, Pane pane);
// Whether the pane is the export plan's target.
bool isExportTarget(const Workspace &workspace, Pane pane);
// The export-box grab of an export preview pane: the drag a press at the
// point starts on the pane's range box, with the workspace's tool; none on
// panes without a box or away from it.
std::function<void(QPointF)> beginBatchDrag(Workspace &workspace, Pane pane, const Camera &camera, QPointF point);

} // namespace PaneControls

// The label of the play/pause button: "play.fill" or "pause.fill" on a
// black rounded plate of 24 × 22 points.
class PlaybackGlyph : public QWidget
{
    Q_OBJECT

public:
    explicit PlaybackGlyph(QWidget *parent = nullptr);
    void setPlaying(bool playing);
    bool playing() const { return playing_; }
    void setSymbolColor(const QColor &color);
    QSize sizeHint() const override { return {24, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool playing_ = false;
    QColor color_ = Qt::white;
};
