/*
 * Keeps one cell widget per shown slot in step with the state of the grid port. A change signal
 * schedules a refresh, which derives the cells from the state, drops slots no longer shown,
 * updates or creates the rest and hands them to the layout in order. Within a cell, a drop target
 * holds a view, and the view stacks the content under its border, badge and swap handle. Content
 * is costly and kept while its key stays equal; drop functions and decorations are renewed on each
 * refresh.
 */
#include "grid/ui/WorkstationGrid.h"

#include "viewport/ui/SnapshotAnchor.h"
#include "browser/ui/PaneDropTarget.h"
#include "browser/ui/WorkstationDragSource.h"
#include "pane/ui/PaneBorderOverlay.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/ui/WorkstationStyle.h"
#include "grid/ui/AssignedPane.h"
#include "grid/ui/ViewportGridLayout.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int badgePadding = 8;
constexpr int handleBottom = 6;
constexpr int handleTrailing = 16;
constexpr double dashLineWidth = 2;

} // namespace

SwapHandle::SwapHandle(QWidget *parent) : QWidget(parent), source_(new WorkstationDragSource(this))
{
    // The size is fixed first because the drag source below takes its geometry from rect().
    setFixedSize(plate);
    setToolTip(QStringLiteral("Drag onto another pane to swap positions"));
    source_->setGeometry(rect());
}

// Called again whenever the cell is redecorated, so the drag payload and both names follow the
// slot's current number.
void SwapHandle::configure(const PaneDrag &drag, int number)
{
    setAccessibleName(QStringLiteral("Swap pane %1").arg(number));
    WorkstationDragSource::Config config;
    config.item = WorkstationDragSource::encoder(drag);
    config.type = WorkstationType::pane;
    config.operation = Qt::MoveAction;
    config.name = QStringLiteral("Pane %1").arg(number);
    source_->setConfig(std::move(config));
}

void SwapHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.74f));
    const QSizeF symbolSize(14, 12);
    const QImage symbol = SymbolImage::image(QStringLiteral("arrow.left.arrow.right"), symbolSize,
                                             currentAccentColor(), devicePixelRatioF());
    // Without a symbol image the dark plate alone is drawn.
    if (!symbol.isNull())
        painter.drawImage(QRectF(QPointF((width() - symbolSize.width()) / 2, (height() - symbolSize.height()) / 2),
                                 symbolSize),
                          symbol);
}

GridCellView::GridCellView(QWidget *parent)
    : QWidget(parent),
      // The dashed accent line of a marked or linked pane.
      dashedBorder_(new PaneBorderOverlay(PaneBorderOverlay::Line::dashed,
                                          PaneBorderOverlay::Stroke{std::nullopt, dashLineWidth}, this)),
      swapHandle_(new SwapHandle(this))
{
    dashedBorder_->hide();
    swapHandle_->hide();
    // Key images of the pane leave out its handle and border.
    SnapshotAnchor::markAsChrome(dashedBorder_);
    SnapshotAnchor::markAsChrome(swapHandle_);
}

// Takes ownership of the widget and deletes the previous one at once. Passing the current content
// again changes nothing, which keeps it from being deleted and then reused; null leaves the cell
// empty.
void GridCellView::setContent(QWidget *content)
{
    if (content_ == content)
        return;
    delete content_;
    content_ = content;
    if (content_) {
        // Placed before it is shown: a pane drawn with OpenGL that is shown
        // at another size first recreates its framebuffer and draws a whole
        // frame once for each size.
        content_->setParent(this);
        content_->setGeometry(rect());
        content_->lower();
        content_->show();
    }
    place();
}

// Takes ownership of the badge: a different pointer, null included, deletes the old one. Without a
// swap drag the handle is merely hidden and keeps its last configuration.
void GridCellView::setDecorations(bool dashedBorder, QWidget *emptyRowBadge, std::optional<PaneDrag> swapDrag,
                                  int number)
{
    dashedBorder_->setVisible(dashedBorder);
    if (badge_ != emptyRowBadge) {
        delete badge_;
        badge_ = emptyRowBadge;
        if (badge_) {
            badge_->setParent(this);
            // Presses on the badge go through to the content beneath it.
            badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
            badge_->show();
        }
    }
    if (swapDrag)
        swapHandle_->configure(*swapDrag, number);
    swapHandle_->setVisible(swapDrag.has_value());
    place();
}

// The order of the raise calls sets the stacking: border above content, badge above border, and
// the handle on top so that it can be grabbed.
void GridCellView::place()
{
    if (content_)
        content_->setGeometry(rect());
    dashedBorder_->setGeometry(rect());
    dashedBorder_->raise();
    if (badge_) {
        badge_->adjustSize();
        badge_->move(badgePadding, badgePadding);
        badge_->raise();
    }
    // Measured from the bottom right corner: in a cell 400 wide, the handle's right edge lies at
    // 384, and its lower edge is 6 above the cell's.
    swapHandle_->move(width() - handleTrailing - SwapHandle::plate.width(),
                      height() - handleBottom - SwapHandle::plate.height());
    swapHandle_->raise();
}

void GridCellView::resizeEvent(QResizeEvent *)
{
    place();
}

WorkstationGrid::WorkstationGrid(PaneGridPort &port, GridViewFactories factories, QWidget *parent)
    : QWidget(parent), port_(&port), factories_(std::move(factories)), layout_(new ViewportGridLayout(this))
{
    // Later changes go through the scheduled refresh, while the first one runs directly so that
    // the grid has its cells on construction.
    connect(&port, &PaneGridPort::changed, this, &WorkstationGrid::scheduleRefresh);
    refresh();
}

void WorkstationGrid::scheduleRefresh()
{
    refreshSoon_.schedule();
}

// Cuts the grid off from its port and drops a pending refresh. The widgets stay as they are, and
// later calls to refresh() return early.
void WorkstationGrid::detach()
{
    if (port_)
        disconnect(port_, nullptr, this, nullptr);
    port_ = nullptr;
    refreshSoon_.cancel();
}

void WorkstationGrid::refresh()
{
    // This run covers whatever a pending refresh would have done.
    refreshSoon_.cancel();
    if (!port_)
        return;
    const GridState state = port_->gridState();
    cells_ = GridCells::of(state, port_->textVisible());

    // Cells of slots no longer shown go; the others keep their widgets.
    for (auto it = slots_.begin(); it != slots_.end();) {
        const bool shown = std::find(cells_.slots.begin(), cells_.slots.end(), it->first) != cells_.slots.end();
        if (shown) {
            ++it;
            continue;
        }
        // Deletion waits for the event loop, since a refresh may be running inside an event of
        // this very target; hiding it takes it off the screen right away.
        it->second.target->hide();
        it->second.target->deleteLater();
        it = slots_.erase(it);
    }
    std::vector<QWidget *> placed;
    for (const GridCell &data : cells_.cells) {
        // Indexing creates an empty entry for a new slot, recognised by its missing target.
        Cell &cell = slots_[data.slot];
        if (!cell.target) {
            cell.target = new PaneDropTarget(layout_);
            cell.view = new GridCellView;
            cell.target->setContent(cell.view);
        }
        updateCell(cell, data, state);
        placed.push_back(cell.target);
    }
    // The preset goes first, so that the cells are placed by the new arrangement.
    layout_->setPreset(cells_.preset);
    layout_->setCells(placed);
}

// Also used by the batch export preview. The functions hold a guarded port: once it is gone, drops
// are refused and the mode is unavailable. A missing pane also refuses the drop, and pane swaps
// are turned down in every case.
DropFunctions obliqueFusionDrop(QPointer<PaneGridPort> port, std::optional<Pane> pane)
{
    DropFunctions functions;
    functions.accept = [port, pane](const BrowserSeries &series) {
        return port && pane && port->dropObliqueFusion(series, *pane);
    };
    functions.dropMode = [port](const BrowserSeries &series) {
        return port ? port->obliqueDropMode(series) : SeriesDropMode::unavailable;
    };
    functions.canSwap = [](const PaneDrag &) { return false; };
    functions.swap = [](const PaneDrag &) { return false; };
    return functions;
}

void WorkstationGrid::updateCell(Cell &cell, const GridCell &data, const GridState &state)
{
    const int slot = data.slot;
    const std::optional<Pane> pane = data.pane;
    QPointer<PaneGridPort> port = port_;
    DropFunctions functions;
    if (data.obliqueTarget) {
        functions = obliqueFusionDrop(port, pane);
    } else {
        functions.accept = [port, slot, pane](const BrowserSeries &series) {
            return port && port->dropSeries(series, slot, pane);
        };
        functions.dropMode = [port, slot, pane](const BrowserSeries &series) {
            return port ? port->seriesDropMode(series, slot, pane) : SeriesDropMode::unavailable;
        };
        functions.canSwap = [port, slot](const PaneDrag &drag) { return port && port->canDropPane(drag, slot); };
        functions.swap = [port, slot](const PaneDrag &drag) { return port && port->dropPane(drag, slot); };
    }
    // Set on each refresh, because the pane or the oblique role of a slot can change while its
    // target lives on.
    cell.target->setFunctions(std::move(functions));

    // The content is rebuilt only when what it shows changes; the decorations,
    // the numbers and a pane's selection and swap handle follow every refresh
    // in place, so that a press which changes the selection keeps its gesture.
    GridCell contentKey = data;
    // Fields set to fixed values here can't cause a rebuild. If a cell's number goes from 2 to 3
    // and its border turns dashed, the keys still match; if its pane changes, they differ and the
    // content is made anew.
    contentKey.number = 0;
    contentKey.emptyRowBadge = contentKey.dashedBorder = contentKey.swapHandle = false;
    contentKey.selectedSlot = true;
    if (cell.builtFor != contentKey) {
        cell.builtFor = contentKey;
        // Cleared because setContent deletes the old content; makeContent sets it again if the new
        // content is an assigned pane.
        cell.assigned = nullptr;
        cell.view->setContent(makeContent(data, state, cell));
    } else if (data.content == GridCell::Content::pane && factories_.restylePane && cell.view->content()) {
        factories_.restylePane(cell.view->content(), paneRequest(data, state));
    }
    // Needed for a newly made pane too, as its constructor isn't given the display number.
    if (cell.assigned)
        cell.assigned->refresh(data.number);

    // A fresh badge is made on each refresh and passes to the view, which deletes the one before.
    QWidget *badge = nullptr;
    if (data.emptyRowBadge && data.badgeRow && factories_.emptyRowBadge)
        badge = factories_.emptyRowBadge(*data.badgeRow);
    std::optional<PaneDrag> swapDrag;
    if (data.swapHandle)
        swapDrag = PaneDrag{state.browserSession, slot};
    cell.view->setDecorations(data.dashedBorder, badge, swapDrag, data.number);
}

// The cell must have a pane, as it is dereferenced unchecked; both callers ask for one only when
// the content is a pane. Rearranging is offered only outside oblique targets and when the state
// allows it.
PaneRequest WorkstationGrid::paneRequest(const GridCell &data, const GridState &state)
{
    return {data.slot, *data.pane, false, data.selectedSlot, !data.obliqueTarget && state.canRearrangePanes(),
            data.badgeRow};
}

// Relies on refresh() having checked the port. Besides returning the widget, it notes an assigned
// pane in the cell; null for an empty cell makes the view clear its content.
QWidget *WorkstationGrid::makeContent(const GridCell &data, const GridState &state, Cell &cell)
{
    switch (data.content) {
    case GridCell::Content::assigned:
        cell.assigned = new AssignedPane(*port_, data.slot, factories_, data.badgeRow);
        return cell.assigned;
    case GridCell::Content::pane:
        return factories_.pane ? factories_.pane(paneRequest(data, state)) : placeholderPane();
    case GridCell::Content::empty:
        break;
    }
    return nullptr;
}

PaneDropTarget *WorkstationGrid::cell(int slot) const
{
    const auto found = slots_.find(slot);
    return found == slots_.end() ? nullptr : found->second.target;
}

GridCellView *WorkstationGrid::cellView(int slot) const
{
    const auto found = slots_.find(slot);
    return found == slots_.end() ? nullptr : found->second.view;
}

// Null for a slot not shown, and also for one whose content isn't an assigned pane.
AssignedPane *WorkstationGrid::assignedPane(int slot) const
{
    const auto found = slots_.find(slot);
    return found == slots_.end() ? nullptr : found->second.assigned;
}

// The layout widget is sized by hand; its own resize event then places the cells.
void WorkstationGrid::resizeEvent(QResizeEvent *)
{
    layout_->setGeometry(rect());
}
