// The status bar's readout follows its workspace: shown with a volume,
// hidden with a reference series, and bound again when the active slot changes.

#include "app/ui/PositionReadoutLabel.h"

#include "app/PositionReadout.h"
#include "support/WidgetApplication.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/Workspace.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<Volume> labelCT(Vec3 origin)
{
    workspacetest::GeometryBox spec;
    spec.spacing = {10, 10, 10};
    spec.origin = origin;
    return workspacetest::box(spec);
}

} // namespace

TEST(PositionReadoutLabelTest, FollowsTheActiveWorkspaceOfTheShownOne)
{
    widgettest::ensureApplication();
    QWidget bar;
    auto *readout = new PositionReadoutLabel(&bar);
    bar.show();
    Workspace workspace;
    readout->follow(workspace);
    EXPECT_FALSE(readout->isVisible()) << "no volume";

    workspace.studies().loadVolumes(labelCT({0, 0, 0}), nullptr, {20, 30, 40});
    EXPECT_TRUE(readout->isVisible());
    EXPECT_EQ(readout->text(), positionReadoutText(workspace.views().cursorLocation(workspace.focusedPane()), nullptr));
    EXPECT_EQ(readout->textFormat(), Qt::PlainText);

    // The cursor moves: the text follows.
    const QString before = readout->text();
    workspace.studies().loadVolumes(workspace.anatomy(), nullptr, {50, 60, 70});
    EXPECT_NE(readout->text(), before);
    EXPECT_EQ(readout->text(), positionReadoutText(workspace.views().cursorLocation(workspace.focusedPane()), nullptr));

    // A reference series on screen hides it.
    ReferenceSeries series;
    series.id = QStringLiteral("1.2.9");
    series.frames.emplace_back();
    workspace.referenceSeries.set(series);
    EXPECT_FALSE(readout->isVisible());
    workspace.referenceSeries.set(std::nullopt);
    EXPECT_TRUE(readout->isVisible());

    // The active slot's workspace, with a volume of its own elsewhere.
    const std::shared_ptr<Workspace> row = workspace.rows().makeAssignedPane(1, nullptr);
    row->studies().loadVolumes(labelCT({-500, -500, -500}), nullptr, {-450, -460, -470});
    workspace.rows().activeAssignment.set(1);
    EXPECT_EQ(readout->followed(), row.get());
    EXPECT_EQ(readout->text(), positionReadoutText(row->views().cursorLocation(row->focusedPane()), nullptr));
    // What the slot shows decides: its reference series hides the readout
    // while the shown workspace still has its volume.
    row->referenceSeries.set(series);
    EXPECT_FALSE(readout->isVisible());

    // The slot ends: back to the shown workspace, no dangling read.
    workspace.rows().activeAssignment.set(std::nullopt);
    EXPECT_EQ(readout->followed(), &workspace);
    EXPECT_EQ(readout->text(), positionReadoutText(workspace.views().cursorLocation(workspace.focusedPane()), nullptr));
}
