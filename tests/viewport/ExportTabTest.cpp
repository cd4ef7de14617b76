/*
 * Works the export tab of a real workspace and checks how wheel turns, drags and layout sizes
 * change its batch plan, and which guide each pane draws. Each test gets its own window and tab
 * from SetUp, while the preferences are shared by the whole process. The plan is where the results
 * meet: the input functions take the tab and write angle, slice or pan into its plan, and the
 * guide and the range box are derived from that plan.
 */
#include "viewport/ExportTab.h"

#include "export/BatchPlan.h"
#include "platform/UserDefaults.h"
#include "viewport/BatchRangeBox.h"
#include "viewport/ExportTabScene.h"
#include "preferences/StationConfiguration.h"
#include "preferences/StationPreferences.h"
#include "workspace/Workspace.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

// A window showing a CT and a PET of one frame with its export tab open.
class ExportTabTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static, so the directory lasts until the process ends; a plain local would delete it on
        // return, with the defaults file still in use.
        static QTemporaryDir store;
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
    }

    void SetUp() override
    {
        // The preferences outlive a single test, so they are put back to defaults before the tab
        // opens.
        StationPreferences::shared().setConfiguration(StationConfiguration::defaults());
        tab = viewporttest::openExportTab(window, {16, 16, 12}, {2, 2, 3});
        // A fatal failure in SetUp keeps the test body from running, and the bodies use tab
        // without a null check.
        ASSERT_TRUE(tab);
        ASSERT_TRUE(tab->tabs().isBatchPreview);
    }

    Workspace window;
    // Not owned: it points to the tab held by window and is valid only as long as window keeps
    // that tab.
    Workspace *tab = nullptr;
};

TEST_F(ExportTabTest, RowsKeepTheirOrderWhateverTheTarget)
{
    // The flag alone picks the layout: two rows of two panes, or a single oblique row without the
    // projection.
    const std::vector<std::vector<Pane>> grid{{Pane::axial, Pane::sagittal}, {Pane::coronal, Pane::mip}};
    const std::vector<std::vector<Pane>> oblique{{Pane::sagittal, Pane::axial, Pane::coronal}};
    for (const Pane target : BatchPlan::targets()) {
        tab->tabs().batchPlan->target.set(target);
        EXPECT_EQ(ExportTab::rows(false), grid);
        EXPECT_EQ(ExportTab::rows(true), oblique);
    }
}

TEST_F(ExportTabTest, TheWheelTurnsTheProjectionByFourDegreesAUnit)
{
    BatchPlan &plan = *tab->tabs().batchPlan;
    ASSERT_EQ(plan.startAngle(), 0);
    ExportTab::wheel(*tab, Pane::mip, 1);
    EXPECT_EQ(plan.startAngle(), 4);
    EXPECT_EQ(tab->focusedPane(), Pane::mip);
    plan.startAngle.set(0);
    ExportTab::wheel(*tab, Pane::mip, -2.5f);
    // -2.5 units times 4 degrees give -10, which is stored as it is and not wrapped to 350. The
    // infinite step below must leave this value alone.
    EXPECT_EQ(plan.startAngle(), -10);
    ExportTab::wheel(*tab, Pane::mip, std::numeric_limits<float>::infinity());
    EXPECT_EQ(plan.startAngle(), -10);
}

TEST_F(ExportTabTest, TheWheelStepsAPanesExportSlice)
{
    BatchPlan &plan = *tab->tabs().batchPlan;
    plan.slices.set({{Pane::coronal, 5}});
    // Fractions are carried over between calls: the first 0.5 leaves slice 5 in place, and the
    // second completes one whole step.
    ExportTab::wheel(*tab, Pane::coronal, 0.5f);
    EXPECT_EQ(plan.slices().at(Pane::coronal), 5) << "half a step waits for the next";
    ExportTab::wheel(*tab, Pane::coronal, 0.5f);
    EXPECT_NE(plan.slices().at(Pane::coronal), 5);
    // Checks the size of the step and leaves its direction open.
    EXPECT_EQ(std::abs(plan.slices().at(Pane::coronal) - 5), 1);
    EXPECT_EQ(tab->focusedPane(), Pane::coronal);
}

TEST_F(ExportTabTest, AMiddleDragPansAgainstTheFlipAndScale)
{
    tab->views().paneFlips.set({{Pane::axial, Vec2{-1, 1}}});
    ExportTab::pan(*tab, Pane::axial, {10, 0}, 0.5f);
    // The stored pan is the negated drag times scale and flip: -(10 * 0.5 * -1) = 5 in x. The
    // second drag gives -(4 * 0.5 * 1) = -2 in y and leaves the 5 in x as it was.
    EXPECT_EQ(tab->tabs().batchPlan->pan().at(Pane::axial), (Vec2{5, 0}));
    EXPECT_EQ(tab->focusedPane(), Pane::axial);
    // From the stored pan on.
    ExportTab::pan(*tab, Pane::axial, {0, 4}, 0.5f);
    EXPECT_EQ(tab->tabs().batchPlan->pan().at(Pane::axial), (Vec2{5, -2}));
    // A drag that is not a number changes nothing.
    ExportTab::pan(*tab, Pane::axial, {std::nan(""), 0}, 0.5f);
    EXPECT_EQ(tab->tabs().batchPlan->pan().at(Pane::axial), (Vec2{5, -2}));
}

TEST_F(ExportTabTest, PreviewSizesAreStoredAsLaidOut)
{
    BatchPlan &plan = *tab->tabs().batchPlan;
    ExportTab::recordPreviewSize(plan, Pane::axial, QSizeF(300, 200));
    // An empty size is stored like any other instead of being skipped.
    ExportTab::recordPreviewSize(plan, Pane::sagittal, QSizeF(0, 0));
    EXPECT_EQ(plan.previewSizes().at(Pane::axial), QSizeF(300, 200));
    EXPECT_EQ(plan.previewSizes().at(Pane::sagittal), QSizeF(0, 0));
    // The same size again publishes nothing.
    int changes = 0;
    // Connected after the first sizes are stored, so only the repeated call could raise the count.
    QObject::connect(&plan, &BatchPlan::changed, [&] { ++changes; });
    ExportTab::recordPreviewSize(plan, Pane::axial, QSizeF(300, 200));
    EXPECT_EQ(changes, 0);
}

TEST_F(ExportTabTest, EachPaneDrawsItsGuide)
{
    using Guide = ExportTab::Guide;
    BatchPlan &plan = *tab->tabs().batchPlan;
    // The plan starts with the axial pane as its target. The target shows the crop outline and the
    // other slice panes show the range box, so the two swap once the target is coronal. With
    // either flag off there is no guide.
    EXPECT_EQ(ExportTab::guide(plan, Pane::axial, true, true), Guide::cropOutline);
    EXPECT_EQ(ExportTab::guide(plan, Pane::sagittal, true, true), Guide::rangeBox);
    EXPECT_EQ(ExportTab::guide(plan, Pane::coronal, true, true), Guide::rangeBox);
    EXPECT_EQ(ExportTab::guide(plan, Pane::mip, true, true), Guide::projection);
    EXPECT_EQ(ExportTab::guide(plan, Pane::coronal, true, false), Guide::none);
    EXPECT_EQ(ExportTab::guide(plan, Pane::coronal, false, true), Guide::none);
    plan.target.set(Pane::coronal);
    EXPECT_EQ(ExportTab::guide(plan, Pane::axial, true, true), Guide::rangeBox);
    EXPECT_EQ(ExportTab::guide(plan, Pane::coronal, true, true), Guide::cropOutline);
    // The projection target has no stack: no guide anywhere.
    plan.target.set(Pane::mip);
    for (const Pane pane : BatchPlan::targets())
        EXPECT_EQ(ExportTab::guide(plan, pane, true, true), Guide::none);
}

TEST_F(ExportTabTest, APressOnTheBoxUsesTheWorkspacesTool)
{
    BatchPlan &plan = *tab->tabs().batchPlan;
    ExportTab::recordPreviewSize(plan, Pane::axial, QSizeF(300, 300));
    const Camera coronal = tab->views().camera(Pane::coronal, QSizeF(300, 300));
    const auto box = BatchRangeBox::over(plan, coronal);
    ASSERT_TRUE(box);
    const ViewPolygon region = box->boxRegion();
    ASSERT_FALSE(region.empty());
    QPointF sum;
    for (const QPointF &corner : region)
        sum += corner;
    // The mean of the corners of a convex region lies inside it. The check for an empty region
    // above also keeps this from dividing by zero.
    const std::optional<QPointF> inside = sum / double(region.size());
    tab->marks().tool.set(DrawTool::cursor);
    EXPECT_TRUE(ExportTab::beginRangeDrag(*tab, Pane::coronal, coronal, *inside));
    tab->marks().tool.set(DrawTool::pan);
    // Point and camera are the same as before, so only the tool can cause the refusal.
    EXPECT_FALSE(ExportTab::beginRangeDrag(*tab, Pane::coronal, coronal, *inside));
    // The target and 3D MIP have no box to grab.
    tab->marks().tool.set(DrawTool::cursor);
    EXPECT_FALSE(ExportTab::beginRangeDrag(*tab, Pane::axial, coronal, *inside));
    EXPECT_FALSE(ExportTab::beginRangeDrag(*tab, Pane::mip, coronal, *inside));
}

} // namespace
