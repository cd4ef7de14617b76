/*
 * Statistics of a region are computed by walks that the tests drive by hand through a fake
 * scheduler, which makes the overlap of requests repeatable. A request is either live, for a mark
 * still moving, or final, and the second argument of refreshStatistics tells them apart: true
 * means live. Results go to the dragged mark or to the stored one, and the task entry under the
 * mark's id is expected to vanish once its walk is done. The tests cover which request wins, which
 * marks get a walk, and what happens when the target is gone before the walk ends.
 */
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
    // The radius is expressed by b, which lies that far from the centre along x: centre (-8, 0, 0)
    // with radius 4 gives b = (-4, 0, 0). Neither source id is set, so the mark is measured on the
    // PET unless a test names another volume.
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

    // Puts the workspace straight into the middle of a move, without the gesture that leads there.
    // The dragged mark is a copy with the same id as the stored one.
    void drag(const ImageMeasurement &mark)
    {
        MeasurementDrag moving;
        moving.mark = mark;
        moving.pane = Pane::fused;
        moving.translating = true;
        moving.editing = true;
        workspace.marks().measurementDrag.set(moving);
    }

    // The walk's own result; live values leave out the threshold figures.
    Measurements expected(const ImageMeasurement &mark, bool final) const
    {
        // The region is dereferenced unchecked, so the mark must have one; a line, for example,
        // would not do.
        Measurements result = Measurements::compute(*petVolume, *mark.region(), final, workspace.marks().threshold());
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
    workspace.marks().measurements.set({mark});
    drag(mark);

    // 120 moves a second; a walk takes about three moves.
    for (int i = 1; i <= 120; ++i) {
        // The centre moves by 0.1 a step, from -8 to -8 + 120 × 0.1 = 4, which is the resting
        // position checked below.
        workspace.marks().updateMeasurementDrag(Pane::fused, {-8 + 0.1f * float(i), 0, 0});
        scheduler->advance(milliseconds(8));
        if (i % 3 == 0)
            scheduler->finishNext();
        // Running and waiting walks are counted together, so a new request may not queue up behind
        // a running walk.
        EXPECT_LE(scheduler->running.size() + scheduler->waiting(), 1u) << "move " << i;
        EXPECT_LE(workspace.marks().statisticsTasks.size(), 1u);
    }
    EXPECT_EQ(scheduler->mostRunning, 1u);
    // One finish every third move makes 120 / 3 = 40 of them, so the number of walks has to stay
    // below even that.
    EXPECT_LT(scheduler->started.size(), 40u) << "far fewer walks than moves";

    // Lets the outstanding work run out, so that the last position gets its walk although no
    // further move follows.
    scheduler->settle();
    const ImageMeasurement resting = workspace.marks().measurementDrag()->mark;
    EXPECT_NEAR(resting.a.x, 4, 1e-5);
    // Comparing the region of the last walk shows that the final figures do not come from an
    // earlier position.
    EXPECT_EQ(scheduler->started.back().region, *resting.region());
    EXPECT_EQ(resting.stats, expected(resting, false));
    EXPECT_TRUE(resting.stats.distribution);
    EXPECT_FALSE(resting.stats.peak) << "live values leave out SUVpeak";
    EXPECT_FALSE(resting.stats.mtv);
    EXPECT_TRUE(workspace.marks().statisticsTasks.empty());
    EXPECT_EQ(workspace.marks().measurements->front().stats, Measurements{}) << "the stored mark waits for the release";
    ASSERT_TRUE(workspace.marks().patientNotes->liveMaxima().count(mark.id));
    EXPECT_EQ(workspace.marks().patientNotes->liveMaxima().at(mark.id).source, petVolume->id);
    EXPECT_EQ(workspace.marks().patientNotes->liveMaxima().at(mark.id).point, resting.stats.distribution->maximumPoint);

    // The release turns the drag into the stored mark and asks for the final figures, which
    // include the peak and the threshold values.
    workspace.marks().finishMeasurement(Pane::fused);
    scheduler->settle();
    const ImageMeasurement &stored = workspace.marks().measurements->front();
    EXPECT_EQ(stored.a, resting.a);
    EXPECT_TRUE(stored.stats.peak);
    EXPECT_TRUE(stored.stats.mtv);
    EXPECT_EQ(stored.stats, expected(stored, true));
    EXPECT_FALSE(workspace.marks().patientNotes->liveMaxima().count(mark.id)) << "no longer moved";
}

TEST_F(MeasurementStatistics, AFinalRequestCancelsTheRunningWalkAndIsNotRemovedByIt)
{
    const ImageMeasurement mark = sphere({0, 0, 0}, 4);
    workspace.marks().measurements.set({mark});
    workspace.marks().refreshStatistics(mark, false);
    // The token is kept by the test, so the stop request can still be seen after the task entry
    // has been replaced.
    const std::stop_token first = scheduler->running.back().job.stop;
    workspace.marks().refreshStatistics(mark, true);
    EXPECT_FALSE(first.stop_requested()) << "a live request leaves a running task alone";
    EXPECT_EQ(scheduler->waiting(), 0u);

    workspace.marks().refreshStatistics(mark, false);
    EXPECT_TRUE(first.stop_requested());
    // A cancelled walk stays with the scheduler until it finishes, so for a moment there are two
    // under the same id.
    ASSERT_EQ(scheduler->running.size(), 2u);
    // The older walk ends first. It must notice that the entry under its id now belongs to the
    // final request and leave it alone.
    scheduler->finishNext();
    EXPECT_EQ(workspace.marks().measurements->front().stats, Measurements{}) << "the cancelled walk writes nothing";
    EXPECT_TRUE(workspace.marks().statisticsTasks.count(mark.id)) << "nor removes its successor";
    scheduler->finishNext();
    EXPECT_EQ(workspace.marks().measurements->front().stats, expected(mark, true));
    EXPECT_TRUE(workspace.marks().statisticsTasks.empty());
}

TEST_F(MeasurementStatistics, MarksGetNoStatisticsWithoutARegionVolumeOrMatchingSource)
{
    // The first two marks name volumes that are not loaded, and the third is a line, which has no
    // region. The empty workspace below lacks a volume altogether.
    ImageMeasurement otherCT = sphere({0, 0, 0}, 4);
    otherCT.ctSourceID = QUuid::createUuid();
    ImageMeasurement otherPET = sphere({0, 0, 0}, 4);
    otherPET.emissionSourceID = QUuid::createUuid();
    ImageMeasurement line = sphere({0, 0, 0}, 4);
    line.tool = DrawTool::measure;
    for (const ImageMeasurement &mark : {otherCT, otherPET, line})
        workspace.marks().refreshStatistics(mark, false);
    Workspace empty;
    empty.marks().refreshStatistics(sphere({0, 0, 0}, 4), false);
    EXPECT_TRUE(workspace.marks().statisticsTasks.empty());
    EXPECT_TRUE(empty.marks().statisticsTasks.empty());
    EXPECT_TRUE(scheduler->started.empty());

    // A region on the CT is measured on the CT, with no live maximum.
    ImageMeasurement onCT = sphere({0, 0, 0}, 4);
    onCT.ctSourceID = ctVolume->id;
    // The mark is not in the list, so the drag is the one place its result can go.
    drag(onCT);
    workspace.marks().refreshStatistics(onCT, true);
    scheduler->settle();
    ASSERT_EQ(scheduler->started.size(), 1u);
    EXPECT_EQ(scheduler->started.front().volume, ctVolume);
    EXPECT_TRUE(workspace.marks().measurementDrag()->mark.stats.distribution);
    EXPECT_TRUE(workspace.marks().patientNotes->liveMaxima().empty());
}

TEST_F(MeasurementStatistics, AMarkRemovedDuringItsWalkGetsNothingWritten)
{
    const ImageMeasurement mark = sphere({0, 0, 0}, 4);
    workspace.marks().addMeasurement(mark, false);
    ASSERT_EQ(scheduler->running.size(), 1u);
    // As removal does: out of the list, the task cancelled.
    workspace.marks().measurements.set({});
    // The stop source lives in the task entry, so the request has to come before the entry is
    // erased.
    workspace.marks().statisticsTasks.at(mark.id).stop.request_stop();
    workspace.marks().statisticsTasks.erase(mark.id);
    scheduler->finishAll();
    EXPECT_TRUE(workspace.marks().measurements->empty());

    // Out of the list while its task still runs: there is nowhere to write.
    workspace.marks().addMeasurement(sphere({0, 0, 0}, 4), false);
    workspace.marks().measurements.set({});
    scheduler->finishAll();
    EXPECT_TRUE(workspace.marks().measurements->empty());
    // Even with nowhere to write, the finished walk has to clear its own task entry.
    EXPECT_TRUE(workspace.marks().statisticsTasks.empty());

    // The workspace itself is gone.
    auto gone = std::make_unique<Workspace>();
    gone->nuclear.set(petVolume);
    gone->marks().addMeasurement(sphere({0, 0, 0}, 4), false);
    gone.reset();
    // True means a walk was still pending; its completion must not touch the destroyed workspace.
    EXPECT_TRUE(scheduler->finishNext());
}

TEST_F(MeasurementStatistics, AThresholdChangeRestartsOnlyMarksWithoutCTSource)
{
    ImageMeasurement onPET = sphere({0, 0, 0}, 4);
    ImageMeasurement onCT = sphere({0, 0, 0}, 4);
    onCT.ctSourceID = ctVolume->id;
    // Setting the list starts no walk by itself, so the single one counted below comes from the
    // threshold.
    workspace.marks().measurements.set({onPET, onCT});
    workspace.marks().threshold.set(3.5f);
    ASSERT_EQ(scheduler->started.size(), 1u);
    EXPECT_EQ(scheduler->started.front().volume, petVolume);
    EXPECT_FLOAT_EQ(scheduler->started.front().threshold, 3.5f);
    scheduler->finishAll();
    EXPECT_EQ(workspace.marks().measurements()[0].stats, expected(onPET, true));
    EXPECT_EQ(workspace.marks().measurements()[1].stats, Measurements{});
}

TEST_F(MeasurementStatistics, TheThresholdReachesTheWalkInTheStoredUnit)
{
    // The preference picks the unit in which the threshold is entered, so it has to be in place
    // before the value is set.
    usePreferences([](StationConfiguration &station) { station.normalization = QStringLiteral("SUVlbm / SUL"); });
    petVolume->normalizations = SUVNormalizations(0.8f, std::nullopt);
    ASSERT_EQ(petVolume->displayUnit(QStringLiteral("SUVlbm / SUL")).unit, QStringLiteral("SUL"));
    workspace.marks().threshold.set(2.5f);
    workspace.marks().refreshStatistics(sphere({0, 0, 0}, 4), false);
    ASSERT_EQ(scheduler->started.size(), 1u);
    // The factor 0.8 leads from the stored unit to the displayed one, so the walk gets 2.5 / 0.8 =
    // 3.125.
    EXPECT_FLOAT_EQ(scheduler->started.front().threshold, 3.125f);
    EXPECT_TRUE(scheduler->started.front().peakAndMTV);
}

} // namespace
