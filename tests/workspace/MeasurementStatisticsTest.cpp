#include "workspace/Workspace.h"

#include "volume/SUVNormalizations.h"
#include "workspace/DrawingFixture.h"
#include "workspace/FakeStatisticsScheduler.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace workspacetest;
using std::chrono::milliseconds;

class MeasurementStatistics : public DrawingTest
{
protected:
    static ImageMeasurement sphere(Vec3 centre, float radius)
    {
        ImageMeasurement mark;
        mark.tool = DrawTool::voi;
        mark.normal = {0, 0, 1};
        mark.drawingRight = {1, 0, 0};
        mark.a = centre;
        mark.b = centre + Vec3{radius, 0, 0};
        return mark;
    }

    void drag(const ImageMeasurement &mark)
    {
        MeasurementDrag moving;
        moving.mark = mark;
        moving.pane = Pane::fused;
        moving.translating = true;
        moving.editing = true;
        workspace.measurementDrag.set(moving);
    }

    // The walk's own result; live values leave out the threshold figures.
    Measurements expected(const ImageMeasurement &mark, bool final) const
    {
        Measurements result = Measurements::compute(*petVolume, *mark.region(), final, workspace.threshold());
        if (!final) {
            result.mtv.reset();
            result.tlg.reset();
        }
        return result;
    }
};

TEST_F(MeasurementStatistics, AContinuousDragRunsOneWalkAtATimeAndEndsOnTheRestingGeometry)
{
    const ImageMeasurement mark = sphere({-8, 0, 0}, 4);
    workspace.measurements.set({mark});
    drag(mark);

    // 120 moves a second; a walk takes about three moves.
    for (int i = 1; i <= 120; ++i) {
        workspace.updateMeasurementDrag(Pane::fused, {-8 + 0.1f * float(i), 0, 0});
        scheduler->advance(milliseconds(8));
        if (i % 3 == 0)
            scheduler->finishNext();
        EXPECT_LE(scheduler->running.size() + scheduler->waiting(), 1u) << "move " << i;
        EXPECT_LE(workspace.statisticsTasks.size(), 1u);
    }
    EXPECT_EQ(scheduler->mostRunning, 1u);
    EXPECT_LT(scheduler->started.size(), 40u) << "far fewer walks than moves";

    scheduler->settle();
    const ImageMeasurement resting = workspace.measurementDrag()->mark;
    EXPECT_NEAR(resting.a.x, 4, 1e-5);
    EXPECT_EQ(scheduler->started.back().region, *resting.region());
    EXPECT_EQ(resting.stats, expected(resting, false));
    EXPECT_TRUE(resting.stats.distribution);
    EXPECT_FALSE(resting.stats.peak) << "live values leave out SUVpeak";
    EXPECT_FALSE(resting.stats.mtv);
    EXPECT_TRUE(workspace.statisticsTasks.empty());
    EXPECT_EQ(workspace.measurements->front().stats, Measurements{}) << "the stored mark waits for the release";
    ASSERT_TRUE(workspace.patientNotes->liveMaxima().count(mark.id));
    EXPECT_EQ(workspace.patientNotes->liveMaxima().at(mark.id).source, petVolume->id);
    EXPECT_EQ(workspace.patientNotes->liveMaxima().at(mark.id).point, resting.stats.distribution->maximumPoint);

    workspace.finishMeasurement(Pane::fused);
    scheduler->settle();
    const ImageMeasurement &stored = workspace.measurements->front();
    EXPECT_EQ(stored.a, resting.a);
    EXPECT_TRUE(stored.stats.peak);
    EXPECT_TRUE(stored.stats.mtv);
    EXPECT_EQ(stored.stats, expected(stored, true));
    EXPECT_FALSE(workspace.patientNotes->liveMaxima().count(mark.id)) << "no longer moved";
}

TEST_F(MeasurementStatistics, AFinalRequestCancelsTheRunningWalkAndIsNotRemovedByIt)
{
    const ImageMeasurement mark = sphere({0, 0, 0}, 4);
    workspace.measurements.set({mark});
    workspace.refreshStatistics(mark, false);
    const std::stop_token first = scheduler->running.back().job.stop;
    workspace.refreshStatistics(mark, true);
    EXPECT_FALSE(first.stop_requested()) << "a live request leaves a running task alone";
    EXPECT_EQ(scheduler->waiting(), 0u);

    workspace.refreshStatistics(mark, false);
    EXPECT_TRUE(first.stop_requested());
    ASSERT_EQ(scheduler->running.size(), 2u);
    scheduler->finishNext();
    EXPECT_EQ(workspace.measurements->front().stats, Measurements{}) << "the cancelled walk writes nothing";
    EXPECT_TRUE(workspace.statisticsTasks.count(mark.id)) << "nor removes its successor";
    scheduler->finishNext();
    EXPECT_EQ(workspace.measurements->front().stats, expected(mark, true));
    EXPECT_TRUE(workspace.statisticsTasks.empty());
}

TEST_F(MeasurementStatistics, MarksGetNoStatisticsWithoutARegionVolumeOrMatchingSource)
{
    ImageMeasurement otherCT = sphere({0, 0, 0}, 4);
    otherCT.ctSourceID = QUuid::createUuid();
    ImageMeasurement otherPET = sphere({0, 0, 0}, 4);
    otherPET.emissionSourceID = QUuid::createUuid();
    ImageMeasurement line = sphere({0, 0, 0}, 4);
    line.tool = DrawTool::measure;
    for (const ImageMeasurement &mark : {otherCT, otherPET, line})
        workspace.refreshStatistics(mark, false);
    Workspace empty;
    empty.refreshStatistics(sphere({0, 0, 0}, 4), false);
    EXPECT_TRUE(workspace.statisticsTasks.empty());
    EXPECT_TRUE(empty.statisticsTasks.empty());
    EXPECT_TRUE(scheduler->started.empty());

    // A region on the CT is measured on the CT, with no live maximum.
    ImageMeasurement onCT = sphere({0, 0, 0}, 4);
    onCT.ctSourceID = ctVolume->id;
    drag(onCT);
    workspace.refreshStatistics(onCT, true);
    scheduler->settle();
    ASSERT_EQ(scheduler->started.size(), 1u);
    EXPECT_EQ(scheduler->started.front().volume, ctVolume);
    EXPECT_TRUE(workspace.measurementDrag()->mark.stats.distribution);
    EXPECT_TRUE(workspace.patientNotes->liveMaxima().empty());
}

TEST_F(MeasurementStatistics, AMarkRemovedDuringItsWalkGetsNothingWritten)
{
    const ImageMeasurement mark = sphere({0, 0, 0}, 4);
    workspace.addMeasurement(mark, false);
    ASSERT_EQ(scheduler->running.size(), 1u);
    // As removal does: out of the list, the task cancelled.
    workspace.measurements.set({});
    workspace.statisticsTasks.at(mark.id).stop.request_stop();
    workspace.statisticsTasks.erase(mark.id);
    scheduler->finishAll();
    EXPECT_TRUE(workspace.measurements->empty());

    // Out of the list while its task still runs: there is nowhere to write.
    workspace.addMeasurement(sphere({0, 0, 0}, 4), false);
    workspace.measurements.set({});
    scheduler->finishAll();
    EXPECT_TRUE(workspace.measurements->empty());
    EXPECT_TRUE(workspace.statisticsTasks.empty());

    // The workspace itself is gone.
    auto gone = std::make_unique<Workspace>();
    gone->nuclear.set(petVolume);
    gone->addMeasurement(sphere({0, 0, 0}, 4), false);
    gone.reset();
    EXPECT_TRUE(scheduler->finishNext());
}

TEST_F(MeasurementStatistics, AThresholdChangeRestartsOnlyMarksWithoutCTSource)
{
    ImageMeasurement onPET = sphere({0, 0, 0}, 4);
    ImageMeasurement onCT = sphere({0, 0, 0}, 4);
    onCT.ctSourceID = ctVolume->id;
    workspace.measurements.set({onPET, onCT});
    workspace.threshold.set(3.5f);
    ASSERT_EQ(scheduler->started.size(), 1u);
    EXPECT_EQ(scheduler->started.front().volume, petVolume);
    EXPECT_FLOAT_EQ(scheduler->started.front().threshold, 3.5f);
    scheduler->finishAll();
    EXPECT_EQ(workspace.measurements()[0].stats, expected(onPET, true));
    EXPECT_EQ(workspace.measurements()[1].stats, Measurements{});
}

TEST_F(MeasurementStatistics, TheThresholdReachesTheWalkInTheStoredUnit)
{
    usePreferences([](StationConfiguration &station) { station.normalization = QStringLiteral("SUVlbm / SUL"); });
    petVolume->normalizations = SUVNormalizations(0.8f, std::nullopt);
    ASSERT_EQ(petVolume->displayUnit(QStringLiteral("SUVlbm / SUL")).unit, QStringLiteral("SUL"));
    workspace.threshold.set(2.5f);
    workspace.refreshStatistics(sphere({0, 0, 0}, 4), false);
    ASSERT_EQ(scheduler->started.size(), 1u);
    EXPECT_FLOAT_EQ(scheduler->started.front().threshold, 3.125f);
    EXPECT_TRUE(scheduler->started.front().peakAndMTV);
}

} // namespace
