/*
 * Computes region statistics on small synthetic volumes and compares them with values worked out
 * by hand. Most tests build a volume, take a region from a mark, run Measurements::compute, and
 * then check the raw record, the displayed rows or both. The optional fields carry meaning: an
 * absent peak, MTV or TLG means it does not apply or could not be computed, while zero is a real
 * result. The last test checks a large walk against an independently gathered voxel list.
 */
#include "measure/Measurements.h"

#include "MeasureFixture.h"
#include "measure/ImageMeasurement.h"
#include "measure/SUVPeak.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace measuretest;

namespace {

const QString dash = QStringLiteral("\u2014");

// The sphere of the hand-computed fixture: centre voxel (4, 4, 4), radius
// 10 mm = 2.5 voxels, so offsets with x² + y² + z² ≤ 6: 81 voxels, 27 of
// them in the block.
ImageMeasurement fixtureSphere()
{
    return mark(DrawTool::voi, {16, 16, 16}, {26, 16, 16});
}

std::vector<QString> values(const std::vector<StatisticRow> &rows)
{
    std::vector<QString> result;
    for (const StatisticRow &row : rows)
        result.push_back(row.value);
    return result;
}

// The length unit is fixed to mm so that the volume row reads in mm³ whatever the defaults are.
std::vector<QString> rowsOf(const ImageMeasurement &m, const Measurements &measurements, const QString &unit)
{
    return values(m.statisticsRows(measurements, unit, stationWithLengthUnit(QStringLiteral("mm"))));
}

} // namespace

TEST(Measurements, HandComputedSUVSphere)
{
    const auto volume = blockVolume();
    const ImageMeasurement sphere = fixtureSphere();
    // The block's 27 voxels hold 10 and the other 54 hold 1: the sum is 270 + 54 = 324, the mean
    // 4, and the variance (27 · 36 + 54 · 9) / 81 = 18, divided by n and not n − 1. All 27 share
    // the maximum, and the reported point is the block's first corner. A voxel is 0.064 cm³, so
    // MTV is 27 · 0.064 = 1.728 and TLG is that times 10. The volume row is the sphere's own 4/3 ·
    // π · 10³, not a voxel count.
    const Measurements m = Measurements::compute(*volume, *sphere.region(), true, 2.5f);
    ASSERT_TRUE(m.distribution);
    const RegionStatistics &d = *m.distribution;
    EXPECT_EQ(d.count, 81);
    EXPECT_EQ(d.sum, 324);
    EXPECT_DOUBLE_EQ(d.mean, 4);
    EXPECT_EQ(d.median, 1);
    EXPECT_NEAR(d.sd, std::sqrt(18.0), 1e-12);
    EXPECT_EQ(d.minimum, 1);
    EXPECT_EQ(d.maximum, 10);
    EXPECT_EQ(d.maximumPoint, (Vec3{12, 12, 12}));
    EXPECT_EQ(m.peak, 10.f);
    ASSERT_TRUE(m.mtv);
    EXPECT_FLOAT_EQ(*m.mtv, 1.728f);
    ASSERT_TRUE(m.tlg);
    EXPECT_NEAR(*m.tlg, 17.28, 1e-5);
    EXPECT_TRUE(m.profile.empty());
    EXPECT_EQ(rowsOf(sphere, m, QStringLiteral("SUVbw")),
              (std::vector<QString>{"4188.79 mm\u00B3", "10.00 SUVbw", "4.00 SUVbw", "10.00 SUVbw", "1.73 cm\u00B3",
                                    "17.28 g"}));
}

TEST(Measurements, HandComputedCTSphere)
{
    VolumeSpec spec;
    spec.modality = QStringLiteral("CT");
    spec.unit = QStringLiteral("HU");
    spec.tracerRows.clear();
    // With 0 around a block of 30, the sum is 27 · 30 = 810 and the mean 10. The variance is (27 ·
    // 400 + 54 · 100) / 81 = 200, giving 14.14. A CT volume gets these plain statistics in place
    // of the peak, MTV and TLG rows.
    const auto volume = blockVolume(spec, 0, 30);
    const ImageMeasurement sphere = fixtureSphere();
    const Measurements m = Measurements::compute(*volume, *sphere.region(), true, 2.5f);
    ASSERT_TRUE(m.distribution);
    EXPECT_FALSE(m.peak);
    EXPECT_FALSE(m.mtv);
    EXPECT_FALSE(m.tlg);
    EXPECT_EQ(rowsOf(sphere, m, QStringLiteral("HU")),
              (std::vector<QString>{"4188.79 mm\u00B3", "10.00 HU", "0.00 HU", "14.14 HU", "0.00 HU", "30.00 HU",
                                    "810.00 HU"}));
}

TEST(Measurements, MTVIsComputedForSpheresWhetherOrNotThePeakIsAsked)
{
    const auto volume = blockVolume();
    const Measurements m = Measurements::compute(*volume, *fixtureSphere().region(), false, 2.5f);
    EXPECT_FALSE(m.peak);
    ASSERT_TRUE(m.mtv);
    EXPECT_FLOAT_EQ(*m.mtv, 1.728f);
    EXPECT_TRUE(m.tlg);
}

TEST(Measurements, BelowThresholdMTVAndTLGAreZeroNotAbsent)
{
    const auto volume = blockVolume();
    const ImageMeasurement sphere = fixtureSphere();
    // A threshold of 50 lies above the block's 10, so no voxel counts. The rows must then read
    // 0.00 and not the dash used for a missing value.
    const Measurements m = Measurements::compute(*volume, *sphere.region(), true, 50);
    EXPECT_EQ(m.mtv, 0.f);
    EXPECT_EQ(m.tlg, 0.0);
    const auto rows = rowsOf(sphere, m, QStringLiteral("SUVbw"));
    EXPECT_EQ(rows[4], u"0.00 cm\u00B3");
    EXPECT_EQ(rows[5], u"0.00 g");
}

TEST(Measurements, TLGOnlyForSUVbwWithAnFDGTracer)
{
    struct Case {
        QString unit;
        QStringList tracers;
        bool tlg;
    };
    // TLG needs both the SUVbw unit and an FDG tracer under one of its names; one match anywhere
    // in the tracer list is enough. MTV depends on neither and stays the same in every case.
    const Case cases[] = {
        {QStringLiteral("SUVbw"), {QStringLiteral("FDG")}, true},
        {QStringLiteral("SUVbw"), {QStringLiteral("Ga-68 PSMA"), QStringLiteral("18F-Fluorodeoxyglucose")}, true},
        {QStringLiteral("SUVbw"), {QStringLiteral("Fludeoxyglucose F^18^")}, true},
        {QStringLiteral("SUVbw"), {QStringLiteral("Ga-68 PSMA")}, false},
        {QStringLiteral("SUVbw"), {}, false},
        {QStringLiteral("SUL"), {QStringLiteral("FDG")}, false},
        {QStringLiteral("SUVbsa"), {QStringLiteral("FDG")}, false},
    };
    for (const Case &c : cases) {
        VolumeSpec spec;
        spec.unit = c.unit;
        spec.tracerRows = c.tracers;
        const Measurements m = Measurements::compute(*blockVolume(spec), *fixtureSphere().region(), true, 2.5f);
        SCOPED_TRACE((c.unit + u' ' + c.tracers.join(u'|')).toStdString());
        EXPECT_EQ(m.tlg.has_value(), c.tlg);
        ASSERT_TRUE(m.mtv);
        EXPECT_FLOAT_EQ(*m.mtv, 1.728f);
    }

    VolumeSpec sul;
    sul.unit = QStringLiteral("SUL");
    const ImageMeasurement sphere = fixtureSphere();
    const Measurements m = Measurements::compute(*blockVolume(sul), *sphere.region(), true, 50);
    // Where TLG does not apply its row is left out altogether, unlike an absent MTV or peak, which
    // keeps its row and shows a dash.
    EXPECT_EQ(rowsOf(sphere, m, QStringLiteral("SUL")).size(), 5u) << "no TLG row";
    EXPECT_EQ(m.mtv, 0.f);
}

TEST(Measurements, PlanarRegionsOnSUVVolumesHaveAPeakButNoMTV)
{
    const auto volume = blockVolume();
    const ImageMeasurement circle = mark(DrawTool::roi, {16, 16, 16}, {26, 16, 16});
    const Measurements m = Measurements::compute(*volume, *circle.region(), true, 2.5f);
    ASSERT_TRUE(m.distribution);
    EXPECT_EQ(m.distribution->count, 21); // x² + y² ≤ 6.25 voxels on one slice
    EXPECT_EQ(m.peak, 10.f);
    EXPECT_FALSE(m.mtv);
    EXPECT_FALSE(m.tlg);
    EXPECT_EQ(rowsOf(circle, m, QStringLiteral("SUVbw"))[4], dash);
}

TEST(Measurements, ASphereTooCloseToTheEdgeHasNoPeak)
{
    const auto volume = blockVolume();
    // A 3 mm radius on a 4 mm grid takes in only the voxel at x = 4, the second from the face. The
    // statistics survive with one voxel, but the peak is withheld so close to the edge.
    const ImageMeasurement near = mark(DrawTool::voi, {4, 16, 16}, {7, 16, 16});
    const Measurements m = Measurements::compute(*volume, *near.region(), true, 2.5f);
    ASSERT_TRUE(m.distribution);
    EXPECT_EQ(m.distribution->count, 1);
    EXPECT_FALSE(m.peak);
    EXPECT_EQ(rowsOf(near, m, QStringLiteral("SUVbw"))[3], dash);
}

TEST(Measurements, DisplayUnitThresholdsAreConvertedToTheStoredUnit)
{
    struct Case {
        Volume::DisplayUnit unit;
        float stored;
    };
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    // The threshold is divided by the display scale: 2.5 / 0.8 = 3.125 and 2.5 / 1.25 = 2. A scale
    // that is zero, negative or not finite leaves it unchanged, and so does a unit that is not an
    // SUV, even with a usable scale.
    const Case cases[] = {
        {{QStringLiteral("SUVbw"), 1, 1}, 2.5f},
        {{QStringLiteral("SUL"), 0.8f, 1}, 3.125f},
        {{QStringLiteral("SUVbw"), 1.25f, 1.25f}, 2},
        {{QStringLiteral("SUVbsa"), 0, 1}, 2.5f},
        {{QStringLiteral("SUL"), notANumber, 1}, 2.5f},
        {{QStringLiteral("SUL"), std::numeric_limits<float>::infinity(), 1}, 2.5f},
        {{QStringLiteral("SUL"), -2, 1}, 2.5f},
        {{QStringLiteral("HU"), 2, 1}, 2.5f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(storedThreshold(2.5f, c.unit), c.stored) << c.unit.unit.toStdString() << ' ' << c.unit.scale;

    // Shown as SUL at 0.8 × SUVbw, a 3.0 voxel reads 2.4 (below 2.5) and a 3.2
    // voxel reads 2.56 (above): only the second counts.
    const auto volume = makeVolume({}, [](std::int64_t x, std::int64_t y, std::int64_t z) {
        if (y == 4 && z == 4 && x == 4)
            return 3.0f;
        if (y == 4 && z == 4 && x == 5)
            return 3.2f;
        return 0.f;
    });
    // The centre lies midway between the voxels at x = 16 and x = 20, so the 2.5 mm radius takes
    // in exactly those two. One of them passes 3.125, which gives an MTV of one voxel, 0.064 cm³.
    const Region region = sphere({18, 16, 16}, 2.5f);
    const float threshold = storedThreshold(2.5f, {QStringLiteral("SUL"), 0.8f, 1});
    const Measurements m = Measurements::compute(*volume, region, false, threshold);
    ASSERT_EQ(m.distribution->count, 2);
    EXPECT_FLOAT_EQ(*m.mtv, 0.064f);
    EXPECT_NEAR(*m.tlg, 0.064 * 3.2, 1e-6);
}

TEST(Measurements, RescalingChangesValuesButNotCountsOrVolumes)
{
    Measurements m = Measurements::compute(*blockVolume(), *fixtureSphere().region(), true, 2.5f);
    // A sphere has no profile, so one is set by hand to show that only the second number of each
    // pair, the value, is scaled.
    m.profile = {{0, 1}, {2, 3}};
    // The first factor scales the voxel values and the second scales TLG alone, so (2, 1) doubles
    // the mean but keeps TLG. MTV is a volume and follows neither.
    const Measurements doubled = m.rescaled(2, 1);
    EXPECT_EQ(doubled.distribution->count, 81);
    EXPECT_DOUBLE_EQ(doubled.distribution->mean, 8);
    EXPECT_DOUBLE_EQ(doubled.distribution->median, 2);
    EXPECT_DOUBLE_EQ(doubled.distribution->sd, 2 * std::sqrt(18.0));
    EXPECT_EQ(doubled.distribution->minimum, 2);
    EXPECT_EQ(doubled.distribution->maximum, 20);
    EXPECT_EQ(doubled.distribution->sum, 648);
    EXPECT_EQ(doubled.distribution->maximumPoint, m.distribution->maximumPoint);
    EXPECT_EQ(doubled.peak, 20.f);
    EXPECT_EQ(doubled.mtv, m.mtv);
    EXPECT_EQ(doubled.tlg, m.tlg);
    EXPECT_EQ(doubled.profile, (std::vector<Vec2>{{0, 2}, {2, 6}}));

    EXPECT_EQ(m.rescaled(1, 1), m);
    const Measurements edited = m.rescaled(1.5f, 1.5f);
    EXPECT_NEAR(*edited.tlg, *m.tlg * 1.5, 1e-9);
    EXPECT_EQ(edited.mtv, m.mtv);
    EXPECT_EQ(Measurements{}.rescaled(2, 2), Measurements{});
}

TEST(Measurements, OpenPolygonsGetAProfileAndOnEmissionVolumesTheHottestVoxel)
{
    // The path covers 32 mm in 4 mm steps, ends included, hence 9 samples. It crosses the block at
    // x = 12, 16 and 20, all equally hot, and the first is reported.
    const ImageMeasurement path = mark(DrawTool::openPolygon, {0, 16, 16}, {32, 16, 16});
    const Measurements pet = Measurements::compute(*blockVolume(), *path.region(), true, 2.5f);
    ASSERT_EQ(pet.profile.size(), 9u);
    ASSERT_TRUE(pet.distribution);
    EXPECT_EQ(pet.distribution->count, 9);
    EXPECT_EQ(pet.distribution->maximum, 10);
    EXPECT_EQ(pet.distribution->maximumPoint, (Vec3{12, 16, 16}));
    EXPECT_FALSE(pet.peak);
    EXPECT_FALSE(pet.mtv);
    EXPECT_FALSE(pet.tlg);

    VolumeSpec ct;
    ct.modality = QStringLiteral("CT");
    ct.unit = QStringLiteral("HU");
    const Measurements onCT = Measurements::compute(*blockVolume(ct), *path.region(), true, 2.5f);
    ASSERT_TRUE(onCT.distribution);
    EXPECT_FALSE(onCT.distribution->maximumPoint);
}

TEST(Measurements, StoppedOrDamagedInputGivesTheEmptyRecord)
{
    std::stop_source stop;
    stop.request_stop();
    const auto volume = blockVolume();
    const Region sphereRegion = *fixtureSphere().region();
    // The stop is requested before any work starts. Sphere, line and non-SUV volume are each
    // tried, and all must return the empty record and no partial figures.
    EXPECT_EQ(Measurements::compute(*volume, sphereRegion, true, 2.5f, stop.get_token()), Measurements{});
    const Region line = *mark(DrawTool::openPolygon, {0, 16, 16}, {32, 16, 16}).region();
    EXPECT_EQ(Measurements::compute(*volume, line, true, 2.5f, stop.get_token()), Measurements{});
    VolumeSpec ct;
    ct.unit = QStringLiteral("HU");
    EXPECT_EQ(Measurements::compute(*blockVolume(ct), sphereRegion, true, 2.5f, stop.get_token()), Measurements{});

    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    // A NaN radius, a sphere wholly outside the volume, and a single NaN vertex in a polygon or
    // path all end the same way, with no statistics from the sound points.
    EXPECT_EQ(Measurements::compute(*volume, sphere({16, 16, 16}, notANumber), true, 2.5f), Measurements{});
    EXPECT_EQ(Measurements::compute(*volume, sphere({1000, 16, 16}, 5), true, 2.5f), Measurements{});
    Region polygon{{16, 16, 16}, {0, 0, 1}, 8, DrawTool::closedPolygon, {{10, 10, 16}, {notANumber, 20, 16}, {20, 10, 16}}};
    EXPECT_EQ(Measurements::compute(*volume, polygon, true, 2.5f), Measurements{});
    Region path{{}, {0, 0, 1}, 8, DrawTool::openPolygon, {{10, 10, 16}, {notANumber, 20, 16}}};
    EXPECT_EQ(Measurements::compute(*volume, path, true, 2.5f), Measurements{});
}

TEST(Measurements, PeakAndMTVOfASplitWalkMatchTheCandidateList)
{
    // 900,000 voxels of 4 mm, walked in several runs of slices on the pool.
    VolumeSpec spec;
    spec.size = {150, 150, 40};
    // The large multipliers scatter values from 0 to 10.08 over the volume, so neighbouring runs
    // of slices differ and a lost or repeated run would show in the totals.
    const auto volume = makeVolume(spec, [](std::int64_t x, std::int64_t y, std::int64_t z) {
        return float((x * 7919 + y * 104729 + z * 1299709) % 1009) / 100;
    });
    const Region region = sphere(volume->center(), 250);
    std::vector<VoxelIndex> candidates;
    std::int64_t atThreshold = 0;
    regionStatistics(*volume, region, [&](VoxelIndex at, float value) {
        candidates.push_back(at);
        // The threshold itself counts: a remainder of 250 gives exactly 2.5.
        atThreshold += value >= 2.5f;
    });
    const Measurements m = Measurements::compute(*volume, region, true, 2.5f);
    ASSERT_TRUE(m.distribution);
    EXPECT_EQ(m.distribution->count, std::int64_t(candidates.size()));
    EXPECT_EQ(m.peak, suvPeak(*volume, candidates));
    ASSERT_TRUE(m.peak);
    EXPECT_FLOAT_EQ(*m.mtv, float(atThreshold) * 0.064f);
}
