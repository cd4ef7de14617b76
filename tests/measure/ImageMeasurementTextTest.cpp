/*
 * Checks the exact strings a mark shows, by two routes. valueText gives the mark's own reading
 * from its geometry, and statisticsRows turns hand-filled Measurements into labelled rows, so no
 * voxel values are measured here. The station's length unit decides between mm and cm, but an
 * uncalibrated detector view on the mark's target volume takes precedence and gives pixels. The
 * expected numbers are worked out by hand from the small shapes below, so a change to a shape
 * changes texts in several tests.
 */
#include "measure/ImageMeasurement.h"

#include "MeasureFixture.h"
#include "volume/Volume.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

using namespace measuretest;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
const QString dash = QStringLiteral("\u2014");

ImageMeasurement line25() { return mark(DrawTool::measure, {0, 0, 0}, {25, 0, 0}); }
ImageMeasurement square400() { return mark(DrawTool::square, {0, 0, 0}, {20, 20, 0}); }
// The base runs from a to the vertex, 30 mm. The point b lies 6 mm off it, and the second number
// spans both sides of the base: 2 × 6 = 12.
ImageMeasurement perpendicular30x12() { return mark(DrawTool::perpendicular, {0, 0, 0}, {15, 6, 0}, {{30, 0, 0}}); }

std::shared_ptr<Volume> detectorVolume(bool calibrated)
{
    auto volume = uniformVolume({}, 1);
    // The calibration flag is what the callers vary; it decides between pixels and the station's
    // unit.
    volume->detectorView = Volume::DetectorView{QStringLiteral("1"), QStringLiteral("ANT"), calibrated, false};
    return volume;
}

std::vector<QString> values(const std::vector<StatisticRow> &rows)
{
    std::vector<QString> result;
    for (const StatisticRow &row : rows)
        result.push_back(row.value);
    return result;
}

std::vector<QString> labels(const std::vector<StatisticRow> &rows)
{
    std::vector<QString> result;
    for (const StatisticRow &row : rows)
        result.push_back(row.label);
    return result;
}

// With the inputs used here, 4 and 10, the six values are 4, 1, 0.5, 0.25, 10 and 40. They all
// differ, so a row that reads the wrong field shows in its text. The sum is derived from the count
// of 10 to agree with the mean.
RegionStatistics statistics(double mean, double maximum)
{
    RegionStatistics d;
    d.count = 10;
    d.mean = mean;
    d.median = 1;
    d.sd = 0.5;
    d.minimum = 0.25;
    d.maximum = maximum;
    d.sum = mean * 10;
    return d;
}

} // namespace

TEST(ImageMeasurementText, LengthsAreaAndPerpendicularsInEachLengthUnit)
{
    const auto cm = stationWithLengthUnit(QStringLiteral("cm"));
    EXPECT_EQ(line25().valueText(cm), u"2.5 cm");
    // Areas divide by 100, not 10, and in cm they carry two decimals where lengths carry one.
    EXPECT_EQ(square400().valueText(cm), u"4.00 cm\u00B2");
    EXPECT_EQ(perpendicular30x12().valueText(cm), u"3.0 \u00D7 1.2 cm");
    // A sphere reads as its radius, the distance from a to b: 12.3 mm is 1.23 cm, shown with one
    // decimal.
    EXPECT_EQ(mark(DrawTool::voi, {}, {0, 0, 12.3f}).valueText(cm), u"1.2 cm");

    const auto mm = stationWithLengthUnit(QStringLiteral("mm"));
    EXPECT_EQ(line25().valueText(mm), u"25.0 mm");
    EXPECT_EQ(square400().valueText(mm), u"400.0 mm\u00B2");
    EXPECT_EQ(perpendicular30x12().valueText(mm), u"30.0 \u00D7 12.0 mm");
    // The vertices come between a and b, so the path is 3 + 4 = 7 mm and not the straight 5 mm
    // from a to b.
    EXPECT_EQ(mark(DrawTool::openPolygon, {}, {3, 4, 0}, {{3, 0, 0}}).valueText(mm), u"7.0 mm");
}

TEST(ImageMeasurementText, AnglesAnnotationsAndArrows)
{
    const auto mm = stationWithLengthUnit(QStringLiteral("mm"));
    EXPECT_EQ(mark(DrawTool::angle, {4, 0, 0}, {0, 7, 0}, {{0, 0, 0}}).valueText(mm), u"90.0\u00B0");
    // An arm or a base of 0.0005 mm is too short to give a direction, so the text is a dash rather
    // than a number made of rounding noise.
    EXPECT_EQ(mark(DrawTool::angle, {0.0005f, 0, 0}, {0, 7, 0}, {{0, 0, 0}}).valueText(mm), dash);
    EXPECT_EQ(mark(DrawTool::perpendicular, {0, 0, 0}, {5, 3, 0}, {{0.0005f, 0, 0}}).valueText(mm), dash);

    ImageMeasurement note = mark(DrawTool::annotate, {}, {1, 0, 0});
    // A missing note gives an empty text, not the dash that marks a value which cannot be
    // computed.
    EXPECT_EQ(note.valueText(mm), u"");
    note.note = QStringLiteral("Lesion 3.5");
    EXPECT_EQ(note.valueText(mm), u"Lesion 3.5");
    EXPECT_EQ(mark(DrawTool::arrow, {}, {9, 0, 0}).valueText(mm), u"");
}

TEST(ImageMeasurementText, UncalibratedDetectorViewsMeasureInPixels)
{
    const auto mm = stationWithLengthUnit(QStringLiteral("mm"));
    const auto view = detectorVolume(false);
    // Takes the mark by value, so setting the volume changes just this copy.
    const auto onView = [&](ImageMeasurement m) {
        m.targetVolume = view;
        return m.valueText(mm);
    };
    // The number stays 25: coordinates count as pixels already. Dividing by the volume's 4 mm
    // spacing would give 6.25.
    EXPECT_EQ(onView(line25()), u"25.0 px");
    EXPECT_EQ(onView(square400()), u"400.0 px\u00B2");
    EXPECT_EQ(onView(perpendicular30x12()), u"30.0 \u00D7 12.0 px");
    EXPECT_EQ(onView(mark(DrawTool::roi, {}, {0, 6, 0})), u"6.0 px");
    // Tools without a length keep their own texts.
    EXPECT_EQ(onView(mark(DrawTool::angle, {4, 0, 0}, {0, 7, 0}, {{0, 0, 0}})), u"90.0\u00B0");
    ImageMeasurement note = mark(DrawTool::annotate, {}, {1, 0, 0});
    note.note = QStringLiteral("hot");
    EXPECT_EQ(onView(note), u"hot");

    ImageMeasurement calibrated = line25();
    calibrated.targetVolume = detectorVolume(true);
    EXPECT_EQ(calibrated.valueText(mm), u"25.0 mm");
}

TEST(ImageMeasurementText, DamagedMarksReadDash)
{
    const auto mm = stationWithLengthUnit(QStringLiteral("mm"));
    // A NaN in a, in a vertex or in b is enough for a dash, as each of these points enters the
    // result.
    EXPECT_EQ(mark(DrawTool::measure, {notANumber, 0, 0}, {1, 0, 0}).valueText(mm), dash);
    EXPECT_EQ(mark(DrawTool::closedPolygon, {0, 0, 0}, {0, 1, 0}, {{notANumber, 0, 0}}).valueText(mm), dash);
    EXPECT_EQ(mark(DrawTool::perpendicular, {0, 0, 0}, {5, notANumber, 0}, {{30, 0, 0}}).valueText(mm), dash);
}

TEST(ImageMeasurementText, TextsIgnoreADecimalCommaLocale)
{
    const QLocale previous;
    // Qt's default locale and the C library's are separate settings. Either could turn 2.5 into
    // 2,5, depending on how a number is formatted, so both go to German.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing; the check still holds
    const auto mm = stationWithLengthUnit(QStringLiteral("mm"));
    const auto cm = stationWithLengthUnit(QStringLiteral("cm"));
    // The texts must be built while the comma locale is active; the comparisons can wait until it
    // is gone.
    const QString texts[] = {line25().valueText(cm), square400().valueText(cm), perpendicular30x12().valueText(mm),
                             mark(DrawTool::angle, {4, 0, 0}, {0, 7, 0}, {{0, 0, 0}}).valueText(mm)};
    Measurements m;
    m.distribution = statistics(4, 10);
    const auto rows = mark(DrawTool::voi, {}, {10, 0, 0}).statisticsRows(m, QStringLiteral("HU"), mm);
    // Both settings hold for the whole process, so they are reset here to keep later tests from
    // running under German rules.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(previous);

    EXPECT_EQ(texts[0], u"2.5 cm");
    EXPECT_EQ(texts[1], u"4.00 cm\u00B2");
    EXPECT_EQ(texts[2], u"30.0 \u00D7 12.0 mm");
    EXPECT_EQ(texts[3], u"90.0\u00B0");
    EXPECT_EQ(rows.front().value, u"4188.79 mm\u00B3");
    EXPECT_EQ(rows[1].value, u"4.00 HU");
}

TEST(ImageMeasurementText, LabelsArePrefixAndSeriesNumber)
{
    ImageMeasurement freehand = mark(DrawTool::freehand, {}, {});
    freehand.seriesNumber = 2;
    EXPECT_EQ(freehand.label(), u"ROI2");
    ImageMeasurement sphere = mark(DrawTool::voi, {}, {});
    sphere.seriesNumber = 11;
    EXPECT_EQ(sphere.label(), u"VOI11");
    // The cursor's prefix is empty, which leaves the bare number.
    ImageMeasurement cursor = mark(DrawTool::cursor, {}, {});
    cursor.seriesNumber = 3;
    EXPECT_EQ(cursor.label(), u"3");
}

TEST(ImageMeasurementText, SUVRowsShowPeakMTVAndTLGOnlyWhenPresent)
{
    const auto mm = stationWithLengthUnit(QStringLiteral("mm"));
    Measurements m;
    m.distribution = statistics(4, 10);
    m.peak = 9.5f;
    // These match the block of blockVolume: 27 voxels of 64 mm³ are 1728 mm³ or 1.728 cm³, and
    // times an uptake of 10 that gives a TLG of 17.28.
    m.mtv = 1.728f;
    m.tlg = 17.28;
    const ImageMeasurement sphere = mark(DrawTool::voi, {}, {10, 0, 0});
    const auto rows = sphere.statisticsRows(m, QStringLiteral("SUVbw"), mm);
    EXPECT_EQ(labels(rows), (std::vector<QString>{"Volume", "SUVmax", "SUVmean", "SUVpeak", "MTV", "TLG"}));
    // The size comes from the mark, 4/3 π 10³ = 4188.79 mm³, while MTV stays in cm³ even at a
    // station set to mm.
    EXPECT_EQ(values(rows), (std::vector<QString>{"4188.79 mm\u00B3", "10.00 SUVbw", "4.00 SUVbw", "9.50 SUVbw",
                                                  "1.73 cm\u00B3", "17.28 g"}));

    // A circle has no MTV and no TLG; a missing peak reads as a dash.
    Measurements planar = m;
    planar.peak.reset();
    planar.mtv.reset();
    planar.tlg.reset();
    // Missing values are not treated alike: the TLG row disappears, while SUVpeak and MTV keep
    // their rows. The area is π 10² = 314.16.
    const auto circleRows = mark(DrawTool::roi, {}, {10, 0, 0}).statisticsRows(planar, QStringLiteral("SUL"), mm);
    EXPECT_EQ(labels(circleRows), (std::vector<QString>{"Area", "SUVmax", "SUVmean", "SUVpeak", "MTV"}));
    EXPECT_EQ(values(circleRows),
              (std::vector<QString>{"314.16 mm\u00B2", "10.00 SUL", "4.00 SUL", dash, dash}));

    // Nothing computed yet: every value but the size is a dash.
    const auto empty = sphere.statisticsRows(Measurements{}, QStringLiteral("SUVbw"), mm);
    EXPECT_EQ(values(empty), (std::vector<QString>{"4188.79 mm\u00B3", dash, dash, dash, dash}));
}

TEST(ImageMeasurementText, OtherUnitsShowTheFullDistribution)
{
    Measurements m;
    m.distribution = statistics(4, 10);
    const auto rows = mark(DrawTool::openPolygon, {}, {12.3f, 0, 0})
                          .statisticsRows(m, QStringLiteral("HU"), stationWithLengthUnit(QStringLiteral("mm")));
    // The unit string selects the set of rows, and HU gets this longer one. The size here has two
    // decimals, where valueText shows a length in mm with one.
    EXPECT_EQ(labels(rows), (std::vector<QString>{"Length", "Mean", "Median", "SD", "Min", "Max", "Sum"}));
    EXPECT_EQ(values(rows), (std::vector<QString>{"12.30 mm", "4.00 HU", "1.00 HU", "0.50 HU", "0.25 HU",
                                                  "10.00 HU", "40.00 HU"}));
}

TEST(ImageMeasurementText, CentimetresDivideOnlyLengthUnits)
{
    const auto cm = stationWithLengthUnit(QStringLiteral("cm"));
    Measurements m;
    m.distribution = statistics(4, 10);
    m.mtv = 3.4f;
    // Volumes divide by 10³ (4188.79 to 4.19), areas by 10² (250 to 2.50) and lengths by 10 (12.3
    // to 1.23).
    EXPECT_EQ(mark(DrawTool::voi, {}, {10, 0, 0}).statisticsRows(m, QStringLiteral("SUVbw"), cm).front().value,
              u"4.19 cm\u00B3");
    // Row 4 is MTV, after Volume, SUVmax, SUVmean and SUVpeak. It is held in cm³ from the start,
    // so the station's unit must not scale it.
    EXPECT_EQ(mark(DrawTool::voi, {}, {10, 0, 0}).statisticsRows(m, QStringLiteral("SUVbw"), cm)[4].value,
              u"3.40 cm\u00B3");
    EXPECT_EQ(mark(DrawTool::square, {}, {10, 25, 0}).statisticsRows(m, QStringLiteral("HU"), cm).front().value,
              u"2.50 cm\u00B2");
    EXPECT_EQ(mark(DrawTool::openPolygon, {}, {12.3f, 0, 0}).statisticsRows(m, QStringLiteral("HU"), cm).front().value,
              u"1.23 cm");
    EXPECT_EQ(mark(DrawTool::square, {}, {10, 25, 0}).statisticsRows(m, QStringLiteral("HU"), cm)[1].value,
              u"4.00 HU");
}

TEST(ImageMeasurementText, DetectorViewRowsNameCounts)
{
    const auto mm = stationWithLengthUnit(QStringLiteral("mm"));
    Measurements m;
    m.distribution = statistics(4, 10);
    ImageMeasurement circle = mark(DrawTool::roi, {}, {10, 0, 0});
    circle.targetVolume = detectorVolume(false);
    const auto counts = circle.statisticsRows(m, QStringLiteral("COUNTS"), mm);
    // Detector views have a row set of their own: the total follows the size, and median and
    // minimum are left out.
    EXPECT_EQ(labels(counts), (std::vector<QString>{"Area", "Total Counts", "Mean Counts", "Max Counts", "SD"}));
    EXPECT_EQ(values(counts), (std::vector<QString>{"314.16 px\u00B2", "40.00 COUNTS", "4.00 COUNTS",
                                                    "10.00 COUNTS", "0.50 COUNTS"}));
    // The word Counts in the labels depends on the unit, so the same circle in BQML loses it.
    EXPECT_EQ(labels(circle.statisticsRows(m, QStringLiteral("BQML"), mm)),
              (std::vector<QString>{"Area", "Total", "Mean", "Max", "SD"}));

    ImageMeasurement path = mark(DrawTool::openPolygon, {}, {10, 0, 0});
    path.targetVolume = detectorVolume(false);
    EXPECT_EQ(path.statisticsRows(m, QStringLiteral("counts"), mm).front().value, u"10.00 px");
    // Calibration changes the unit of the size and leaves the number as it was.
    path.targetVolume = detectorVolume(true);
    EXPECT_EQ(path.statisticsRows(m, QStringLiteral("counts"), mm).front().value, u"10.00 mm");
}
