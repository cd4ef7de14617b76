/*
 * Checks the port through which the pane grid reads and changes a workspace. State flows out as a
 * snapshot in gridState, and commands flow back in: pane drops reorder the grid, and frame steps
 * go to the workspace assigned to a slot. Changes on either side are announced by the port's
 * changed signal, which the tests watch with a spy.
 */
#include "viewport/WorkspaceGridPort.h"

#include "platform/UserDefaults.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class WorkspaceGridPortTest : public ::testing::Test
{
protected:
    // Redirecting the standard settings once for the suite keeps the tests away from the user's
    // own file.
    static void SetUpTestSuite()
    {
        static QTemporaryDir store;
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
    }
};

// One voxel is enough, since only the presence of a volume matters here.
std::shared_ptr<Volume> ct()
{
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = {1, 1, 1};
    p.voxels = {0};
    return Volume::create(std::move(p));
}

} // namespace

TEST_F(WorkspaceGridPortTest, ReadsTheGridStateOfTheWorkspace)
{
    Workspace model;
    auto empty = std::make_shared<Workspace>();
    auto shown = std::make_shared<Workspace>();
    shown->anatomy.set(ct());
    model.assignedPanes.set({{0, empty}, {4, shown}});
    model.comparing.set(true);
    model.markedPanes.set({2});
    model.maximizedPane.set(Pane::mip);
    WorkspaceGridPort port(model, model);
    const GridState state = port.gridState();
    // The flag tells whether the slot's workspace shows a volume, so slot 0 is listed but false.
    EXPECT_EQ(state.assignedSlots, (std::map<int, bool>{{0, false}, {4, true}}));
    EXPECT_TRUE(state.comparing);
    EXPECT_EQ(state.markedPanes, std::set<int>{2});
    EXPECT_EQ(state.enlargedPane, Pane::mip);
    EXPECT_EQ(state.browserSession, model.browserSession);
    EXPECT_EQ(state.layoutPanes, model.layoutPanes());
    EXPECT_EQ(state.shownPaneOrder(), model.shownPaneOrder());
}

TEST_F(WorkspaceGridPortTest, PaneDropSwapsTwoSlotsOfTheOrder)
{
    Workspace model;
    WorkspaceGridPort port(model, model);
    QSignalSpy changed(&port, &PaneGridPort::changed);
    const std::vector<int> before = model.paneOrder();
    // A pane dropped on its own slot and a pane from another session are both refused, with the
    // order untouched and no signal sent.
    EXPECT_FALSE(port.dropPane(PaneDrag{model.browserSession, 1}, 1));
    EXPECT_FALSE(port.dropPane(PaneDrag{QUuid::createUuid(), 1}, 3));
    EXPECT_EQ(model.paneOrder(), before);
    EXPECT_EQ(changed.count(), 0);

    ASSERT_TRUE(port.dropPane(PaneDrag{model.browserSession, 1}, 3));
    std::vector<int> swapped = before;
    std::swap(swapped[1], swapped[3]);
    EXPECT_EQ(model.paneOrder(), swapped);
    // At least one signal is required; how many a swap sends is left open.
    EXPECT_GE(changed.count(), 1);

    // A single pane offers no swapping.
    model.preset.set(PaneGridPreset::single());
    EXPECT_FALSE(port.canDropPane(PaneDrag{model.browserSession, 0}, 1));
}

TEST_F(WorkspaceGridPortTest, AssignedSlotsAreReadAndSteppedThroughTheirOwnWorkspace)
{
    Workspace model;
    auto row = std::make_shared<Workspace>();
    ReferenceSeries series;
    series.id = QStringLiteral("1.2");
    // Three frames, so the valid indices are 0 to 2.
    series.frames.resize(3);
    row->referenceSeries.set(series);
    model.assignedPanes.set({{5, row}});
    WorkspaceGridPort port(model, model);
    QSignalSpy changed(&port, &PaneGridPort::changed);

    ASSERT_TRUE(port.assignedSlot(5));
    EXPECT_EQ(port.assignedSlot(5)->referenceSeries->id, QStringLiteral("1.2"));
    EXPECT_EQ(port.assignedSlot(1), std::nullopt);

    port.setReferenceFrame(5, 2);
    EXPECT_EQ(row->referenceFrame(), 2);
    EXPECT_GE(changed.count(), 1); // a row's change reaches the grid
    // A negative frame is held at the first one.
    port.setReferenceFrame(5, -4);
    EXPECT_EQ(row->referenceFrame(), 0);
    port.setActiveAssignment(5);
    EXPECT_EQ(model.activeAssignment(), 5);
    // Slots without a workspace are left alone.
    port.setReferenceFrame(1, 2);
    port.setPlaying(1, true);
}
