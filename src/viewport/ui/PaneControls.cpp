/*
 * Carries out the actions of a pane's small controls by changing the workspace, and paints the
 * play/pause glyph. Most actions run at once on the workspace reference, while the fusion action
 * and the slab editor hand out closures that outlive the call. Those closures hold a guarded
 * pointer and do nothing, or fall back to a default, once the workspace is gone.
 */
#include "viewport/ui/PaneControls.h"

#include "pane/ui/SlabOptions.h"
#include "platform/ui/SymbolImage.h"
#include "viewport/ExportTab.h"
#include "workspace/Workspace.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace PaneControls {

void togglePlayback(Workspace &workspace, Pane pane)
{
    workspace.focus(pane);
    workspace.views().setPlaying(!workspace.views().isPlaying(pane), pane);
}

void cyclePlane(PaneViews &views, Pane pane)
{
    views.cyclePlane(pane);
}

void openSlabOptions(Workspace &workspace, Pane pane)
{
    workspace.focus(pane);
}

std::function<void()> fusionToggle(Workspace &workspace, Pane pane)
{
    // Read now rather than on the click: an action built while fusion was cleared restores it,
    // even if the state has changed since. The control has to be rebuilt after a change to toggle
    // back.
    const bool cleared = workspace.isFusionCleared(pane);
    QPointer<Workspace> target(&workspace);
    return [target, pane, cleared] {
        if (!target)
            return;
        if (cleared)
            target->restoreFusion(pane);
        else
            target->clearFusion(pane);
    };
}

// The editor belongs to the popover and the popover to the parent; with a null parent the caller
// must delete it.
QWidget *slabPopover(Workspace &workspace, Pane pane, QWidget *parent)
{
    QPointer<Workspace> target(&workspace);
    auto *popover = new QWidget(parent);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(12, 12, 12, 12);
    // A pane without an entry in the slab table reads as a single slice, and reading adds no
    // entry.
    const SlabEdit::Read read = [target, pane] {
        if (!target)
            return SlabSettings::single();
        const auto found = target->slabs().find(pane);
        return found == target->slabs().end() ? SlabSettings::single() : found->second;
    };
    const SlabEdit::Write write = [target, pane](const SlabSettings &slab) {
        // Going through modify replaces the pane's entry, or creates it on the first edit.
        if (target)
            target->slabs.modify([&](auto &table) { table[pane] = slab; });
    };
    layout->addWidget(new SlabOptions(read, write, popover));
    return popover;
}

void chooseExportTarget(Workspace &workspace, Pane pane)
{
    // Without a batch plan there is no target to set, and the pane is only focused.
    if (workspace.tabs().batchPlan)
        workspace.tabs().batchPlan->target.set(pane);
    workspace.focus(pane);
}

bool isExportTarget(const Workspace &workspace, Pane pane)
{
    return workspace.tabs().batchPlan && workspace.tabs().batchPlan->target() == pane;
}

std::function<void(QPointF)> beginBatchDrag(Workspace &workspace, Pane pane, const Camera &camera, QPointF point)
{
    return ExportTab::beginRangeDrag(workspace, pane, camera, point);
}

} // namespace PaneControls

PlaybackGlyph::PlaybackGlyph(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(24, 22);
}

void PlaybackGlyph::setPlaying(bool playing)
{
    playing_ = playing;
    update();
}

void PlaybackGlyph::setSymbolColor(const QColor &color)
{
    color_ = color;
    update();
}

void PlaybackGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(plate, QColor::fromRgbF(0, 0, 0, 0.65f));
    const QImage symbol = SymbolImage::image(playing_ ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                             QSizeF(12, 12), color_, devicePixelRatioF());
    if (symbol.isNull())
        return;
    const QSizeF size = symbol.deviceIndependentSize();
    // Centring uses the size in logical units, since the image has more pixels on a dense screen:
    // a 12 × 12 symbol lands at (6, 5) on the 24 × 22 plate.
    painter.drawImage(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
}
