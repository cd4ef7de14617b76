// The pane grid over a recording port: placement and dividers as drawn, the
// decorations, cells that keep their widgets when panes are swapped by a drag
// of the swap handle, and the oblique cells.

#include "grid/ui/WorkstationGrid.h"

#include "browser/ui/DragTestEvents.h"
#include "browser/ui/PaneDropTarget.h"
#include "browser/ui/WorkstationDrag.h"
#include "browser/ui/WorkstationDragSource.h"
#include "preferences/ui/WorkstationStyle.h"
#include "support/WidgetApplication.h"
#include "viewport/ui/FakePorts.h"
#include "grid/ui/ViewportGridLayout.h"
#include "viewport/ui/WorkspaceScene.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace viewporttest;

namespace {

using widgettest::channelDistance;

// Owns a grid and records what it asks for: requests grows when a pane is built, restyled when an
// existing one is updated in place. The grid is declared last and so destroyed first, while the
// port and the records it refers to still exist. The factories capture this, so a fixture must
// stay where it was made.
struct GridFixture {
    FakeGridPort port;
    std::vector<PaneRequest> requests;
    std::vector<std::pair<QWidget *, PaneRequest>> restyled;
    std::unique_ptr<WorkstationGrid> grid;

    // The set-up function changes the port before the grid is built, so the first layout already
    // follows it. The default size leaves round numbers for two by two cells: 201 = 100 + 1 + 100
    // and 101 = 50 + 1 + 50.
    explicit GridFixture(QSize size = {201, 101}, std::function<void(FakeGridPort &)> setUp = {})
    {
        widgettest::ensureApplication();
        useDefaultPreferences();
        if (setUp)
            setUp(port);
        GridViewFactories factories;
        factories.pane = [this](const PaneRequest &request) {
            requests.push_back(request);
            return placeholderPane();
        };
        factories.restylePane = [this](QWidget *pane, const PaneRequest &request) {
            restyled.emplace_back(pane, request);
        };
        grid = std::make_unique<WorkstationGrid>(port, factories);
        grid->resize(size);
        grid->show();
    }

    // The drag is shared by the whole process. Cancelling it here, before the members go, keeps a
    // test that stopped halfway from leaving its drag to the next one.
    ~GridFixture() { WorkstationDrag::instance().cancel(); }

    // Runs the pending events. Tests call it between announcing a change and looking at its
    // result.
    void settle() { QCoreApplication::processEvents(); }
};

} // namespace

TEST(WorkstationGrid, CellsArePlacedWithOnePixelGreyDividers)
{
    GridFixture fixture;
    EXPECT_EQ(fixture.grid->cell(0)->geometry(), QRect(0, 0, 100, 50));
    EXPECT_EQ(fixture.grid->cell(3)->geometry(), QRect(101, 51, 100, 50));
    const QImage image = fixture.grid->grab().toImage();
    const QColor grey = ViewportGridLayout::background();
    // The divider is column 100 and row 50. The black pixels checked on both sides of each prove
    // that it is exactly one pixel thick.
    EXPECT_LT(channelDistance(image.pixelColor(100, 20), grey), 4);
    EXPECT_LT(channelDistance(image.pixelColor(20, 50), grey), 4);
    EXPECT_LT(channelDistance(image.pixelColor(99, 20), Qt::black), 4);
    EXPECT_LT(channelDistance(image.pixelColor(101, 20), Qt::black), 4);
    EXPECT_LT(channelDistance(image.pixelColor(20, 49), Qt::black), 4);
    EXPECT_LT(channelDistance(image.pixelColor(20, 51), Qt::black), 4);
    EXPECT_EQ(fixture.grid->cells().slots, (std::vector<int>{0, 1, 2, 3}));

    // A slot beyond the layout's panes shows the background only.
    fixture.port.state.preset = {2, 3, false};
    fixture.port.announce();
    fixture.settle();
    ASSERT_EQ(fixture.grid->cells().slots.size(), 6u);
    const QImage wider = fixture.grid->grab().toImage();
    EXPECT_LT(channelDistance(wider.pixelColor(190, 75), grey), 4);
    EXPECT_NE(fixture.grid->cell(5), nullptr); // still a drop target
}

TEST(WorkstationGrid, PanesAreRequestedWithTheirCellSettings)
{
    GridFixture fixture({201, 101}, [](FakeGridPort &port) {
        port.state.preset = {2, 4, false};
        port.state.comparing = true;
    });
    ASSERT_EQ(fixture.requests.size(), 4u); // slots 4 … 7 are beyond the clinical layout
    EXPECT_EQ(fixture.requests[2].pane, Pane::fused);
    EXPECT_TRUE(fixture.requests[2].selectedSlot);
    EXPECT_TRUE(fixture.requests[2].showsSwapHandle);
    // The badge is optional, and 0 is a real row number: slot 0 carries it while its neighbour in
    // the same row has none.
    EXPECT_EQ(fixture.requests[0].badgeRow, 0);
    EXPECT_EQ(fixture.requests[1].badgeRow, std::nullopt);

    // Unchanged content is kept. A change of the selection keeps the panes
    // too (a press that selects a slot must not lose its gesture): each is
    // given its new selection in place.
    fixture.port.announce();
    fixture.settle();
    EXPECT_EQ(fixture.requests.size(), 4u);
    QWidget *fused = fixture.grid->cellView(2)->content();
    // Drops what earlier announcements recorded, so the four entries expected below belong to the
    // change of selection.
    fixture.restyled.clear();
    // No shown slot has this number, so slot 2 loses its selection and no other slot gains one.
    fixture.port.state.activeAssignment = 9;
    fixture.port.announce();
    fixture.settle();
    EXPECT_EQ(fixture.requests.size(), 4u);
    EXPECT_EQ(fixture.grid->cellView(2)->content(), fused);
    ASSERT_EQ(fixture.restyled.size(), 4u);
    for (const auto &[pane, request] : fixture.restyled)
        EXPECT_FALSE(request.selectedSlot);
    EXPECT_EQ(fixture.restyled[2].first, fused);

    // A change of what a pane shows rebuilds it; the MIP stays.
    fixture.port.state.layoutPanes = {Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
    fixture.port.announce();
    fixture.settle();
    // Four first requests and three new ones. The new ones follow in slot order at 4, 5 and 6, and
    // the MIP in the last slot adds none. They come unselected because the selection is still 9.
    ASSERT_EQ(fixture.requests.size(), 7u);
    EXPECT_EQ(fixture.requests[4].pane, Pane::axial);
    EXPECT_EQ(fixture.requests[6].pane, Pane::coronal);
    EXPECT_FALSE(fixture.requests.back().selectedSlot);
}

TEST(WorkstationGrid, MarkedPanesGetADashedAccentBorder)
{
    GridFixture fixture({401, 201}, [](FakeGridPort &port) { port.state.markedPanes = {1}; });
    const QColor accent = currentAccentColor();
    // Gives the share of accent pixels along the second pixel row of a cell, leaving out 20 pixels
    // at each end to avoid the corners. In a cell 200 wide that is 160 samples, of which a 5 on, 3
    // off dash should colour about 100, or 0.63. The wide colour distance lets softened dash ends
    // count too.
    const auto accentRun = [&](int slot) {
        const QImage image = fixture.grid->cellView(slot)->grab().toImage();
        int on = 0;
        const int from = 20;
        const int to = image.width() - 20;
        for (int x = from; x < to; ++x)
            on += channelDistance(image.pixelColor(x, 1), accent) < 80 ? 1 : 0;
        return double(on) / (to - from);
    };
    // 5 on, 3 off: about five eighths of the edge.
    EXPECT_GT(accentRun(1), 0.45);
    EXPECT_LT(accentRun(1), 0.8);
    EXPECT_EQ(accentRun(0), 0.0);

    // The pane is still marked; turning the texts off is enough to hide both its border and its
    // handle.
    fixture.port.text = false;
    fixture.port.announce();
    fixture.settle();
    EXPECT_EQ(accentRun(1), 0.0);
    EXPECT_FALSE(fixture.grid->cellView(1)->swapHandle()->isVisibleTo(fixture.grid->cellView(1)));
}

TEST(WorkstationGrid, SwapHandleSitsAtItsOffsetAndDrawsTheSymbol)
{
    GridFixture fixture({401, 201});
    GridCellView *view = fixture.grid->cellView(2);
    const QRect handle = view->swapHandle()->geometry();
    // The cell is 200 × 100, so the handle starts at (160, 72): 16 pixels from the right edge and
    // 6 from the bottom.
    EXPECT_EQ(handle, QRect(view->width() - 16 - 24, view->height() - 6 - 22, 24, 22));
    EXPECT_TRUE(view->swapHandle()->isVisibleTo(view));
    EXPECT_EQ(view->swapHandle()->toolTip(), QStringLiteral("Drag onto another pane to swap positions"));
    // Spoken numbers count from 1, so slot 2 is pane 3.
    EXPECT_EQ(view->swapHandle()->accessibleName(), QStringLiteral("Swap pane 3"));
    const QImage image = view->grab().toImage();
    const int symbol = widgettest::countPixels(image, handle, [&](QColor c) {
        return channelDistance(c, currentAccentColor()) < 120;
    });
    EXPECT_GT(symbol, 10);
    // The same area moved 40 pixels left does not overlap the handle. Finding no accent there
    // shows that the pixels counted above come from the symbol.
    EXPECT_EQ(widgettest::countPixels(image, handle.translated(-40, 0),
                                      [&](QColor c) { return channelDistance(c, currentAccentColor()) < 120; }),
              0);

    // One pane: no handle.
    fixture.port.state.enlargedPane = Pane::fused;
    fixture.port.announce();
    fixture.settle();
    // An enlarged pane keeps its slot number, so it is still looked up as 2 although it is the
    // single cell.
    EXPECT_EQ(fixture.grid->cells().slots, std::vector<int>{2});
    EXPECT_FALSE(fixture.grid->cellView(2)->swapHandle()->isVisibleTo(fixture.grid->cellView(2)));
}

TEST(WorkstationGrid, DraggingTheSwapHandleExchangesTwoSlotsAndTheCellsMoveAlong)
{
    GridFixture fixture({401, 201});
    // The pointers are kept to compare identity after the swap: the widgets must move, not be
    // rebuilt, since the handle being dragged belongs to one of them.
    GridCellView *first = fixture.grid->cellView(1);
    PaneDropTarget *firstCell = fixture.grid->cell(1);
    WorkstationDragSource *handle = first->swapHandle()->dragSource();
    dragtest::press(handle, {10, 10});
    // A move of three pixels from the press is enough to start the drag.
    dragtest::move(handle, {13, 10});
    ASSERT_TRUE(WorkstationDrag::instance().isActive());
    EXPECT_EQ(WorkstationDrag::instance().data()->formats(), QStringList{WorkstationType::pane});
    dragtest::moveOver(handle, fixture.grid->cell(3), {50, 50});
    // A pane that can be swapped here is announced in grey, unlike a fusion, whose border has the
    // accent colour.
    EXPECT_EQ(fixture.grid->cell(3)->borderColor(), PaneDropTarget::grey());
    dragtest::releaseOver(handle, fixture.grid->cell(3), {50, 50});
    EXPECT_EQ(fixture.port.calls, QStringList{QStringLiteral("dropPane 1 3")});
    fixture.settle();

    // The list is in order of position and holds slot numbers, while cell() and cellView() look up
    // by slot. Slot 1 is now in the last position, so its cell lies at the bottom right, beyond
    // the dividers at x = 200 and y = 100.
    EXPECT_EQ(fixture.grid->cells().slots, (std::vector<int>{0, 3, 2, 1}));
    EXPECT_EQ(fixture.grid->cellView(1), first);
    EXPECT_EQ(fixture.grid->cell(1), firstCell);
    EXPECT_EQ(firstCell->geometry(), QRect(201, 101, 200, 100));
    // Numbers stay with positions.
    EXPECT_EQ(first->swapHandle()->accessibleName(), QStringLiteral("Swap pane 4"));
    // The drop also clears the border of the cell that received it.
    EXPECT_FALSE(fixture.grid->cell(3)->borderColor().isValid());

    // Dropping a pane on its own cell is refused without a border.
    dragtest::press(handle, {10, 10});
    dragtest::move(handle, {13, 10});
    dragtest::moveOver(handle, firstCell, {50, 50});
    EXPECT_FALSE(firstCell->borderColor().isValid());
    dragtest::releaseOver(handle, firstCell, {50, 50});
    // Still the one call from the swap: the refused drop never reached the port.
    EXPECT_EQ(fixture.port.calls.size(), 1);
}

TEST(WorkstationGrid, ObliqueCellsTakeOnlyFusions)
{
    GridFixture fixture({301, 101}, [](FakeGridPort &port) {
        port.state.isObliqueSession = true;
        port.state.preset = {1, 3, false};
        port.state.layoutPanes = {Pane::sagittal, Pane::axial, Pane::coronal};
        port.mode = SeriesDropMode::fusion;
    });
    PaneDropTarget *cell = fixture.grid->cell(0);
    QMimeData paneData;
    // The drag names slot 1 and the current session, while the target is slot 0. The refusal is
    // thus not the one for a pane dropped on its own cell.
    paneData.setData(WorkstationType::pane, PaneDrag{fixture.port.state.browserSession, 1}.payload());
    EXPECT_EQ(cell->dragEntered(paneData), Qt::IgnoreAction);
    EXPECT_FALSE(cell->borderColor().isValid());

    QMimeData seriesData;
    // The series comes from the same session as the pane drag above, so the kind of data makes the
    // difference between the two answers.
    seriesData.setData(WorkstationType::series,
                       BrowserSeries{fixture.port.state.browserSession, BrowserSeries::Volume{QUuid::createUuid()}, false}
                           .payload());
    EXPECT_EQ(cell->dragEntered(seriesData), Qt::CopyAction);
    EXPECT_EQ(cell->borderColor(), currentAccentColor());
    EXPECT_TRUE(cell->dropped(seriesData));
    // The port is told the pane that slot 0 shows, not the slot number that a swap would pass.
    EXPECT_EQ(fixture.port.calls, QStringList{QStringLiteral("dropObliqueFusion Sagittal")});
    EXPECT_FALSE(fixture.grid->cellView(0)->swapHandle()->isVisibleTo(fixture.grid->cellView(0)));
    ASSERT_FALSE(fixture.requests.empty());
    EXPECT_TRUE(fixture.requests.front().selectedSlot);
    // With panes refused as drops, the request leaves out the swap handle as well, in agreement
    // with the hidden handle checked above.
    EXPECT_FALSE(fixture.requests.front().showsSwapHandle);
}
