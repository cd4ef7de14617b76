/*
 * Checks the text lines that describe a tracer under an emission image. Lines takes a data set and
 * an optional acquisition text and gives one line per radiopharmaceutical item, leaving out parts
 * whose facts are missing. Clock, which formats times of day, and instant, which joins a date and
 * a time, are also tested on their own.
 */
#include "volume/TracerFooter.h"

#include "support/DatasetValues.h"

#include <gtest/gtest.h>

using dicomtest::datasetOf;
using dicomtest::setItems;

namespace {

constexpr Tag modality = makeTag(0x0008, 0x0060);
constexpr Tag acquisitionDateTime = makeTag(0x0008, 0x002A);
constexpr Tag acquisitionDate = makeTag(0x0008, 0x0022);
constexpr Tag acquisitionTime = makeTag(0x0008, 0x0032);
constexpr Tag information = makeTag(0x0054, 0x0016);
constexpr Tag radiopharmaceutical = makeTag(0x0018, 0x0031);
constexpr Tag radionuclideCode = makeTag(0x0054, 0x0300);
constexpr Tag radiopharmaceuticalCode = makeTag(0x0054, 0x0304);
constexpr Tag totalDose = makeTag(0x0018, 0x1074);
constexpr Tag startDateTime = makeTag(0x0018, 0x1078);
constexpr Tag startTime = makeTag(0x0018, 0x1072);
constexpr Tag codeValue = makeTag(0x0008, 0x0100);
constexpr Tag codeMeaning = makeTag(0x0008, 0x0104);

// Expected lines are joined with this exact separator, so a change in its spacing fails the
// comparisons.
const QString dot = QStringLiteral("   \u00b7   ");

} // namespace

TEST(TracerFooter, CompleteLineHasEveryPartInOrder)
{
    // The PT dose is read as becquerels: 370000000 is 370 MBq, or 370 / 37 = 10 mCi. From 08:30 to
    // 09:30 gives 60 minutes of uptake.
    Dataset item = datasetOf({{radiopharmaceutical, "FDG"}, {totalDose, "370000000"}, {startDateTime, "20240105083000"}});
    setItems(item, radionuclideCode, {datasetOf({{codeValue, "C-111A1"}, {codeMeaning, "^18^Fluorine"}})});
    Dataset dataset = datasetOf({{modality, "PT"}, {acquisitionDateTime, "20240105093000.000000"}});
    setItems(dataset, information, {item});
    // The code meaning's marked superscript is shown as one, never with its carets.
    const QStringList expected{QStringList{"FDG", "\u00b9\u2078Fluorine", "Dose 370.00 MBq / 10.00 mCi", "Injected 08:30:00",
                                           "Acquired 09:30:00", "Uptake 60.0 min"}
                                   .join(dot)};
    EXPECT_EQ(TracerFooter::lines(dataset, ""), expected);
    // The caller's acquisition text wins over the data set's.
    EXPECT_TRUE(TracerFooter::lines(dataset, "20240105100000").front().endsWith("Uptake 90.0 min"));
}

TEST(TracerFooter, CodesStandInForMissingNames)
{
    Dataset item;
    setItems(item, radiopharmaceuticalCode, {datasetOf({{codeValue, "C-B1031"}})});
    Dataset dataset = datasetOf({{modality, "NM"}});
    // The first item has neither a name nor a code meaning, so the bare code value is shown. For
    // NM the dose text is already in MBq, and 740 / 37 gives 20 mCi. Each item makes its own line.
    setItems(dataset, information, {item, datasetOf({{radiopharmaceutical, "MDP"}, {totalDose, "740"}})});
    EXPECT_EQ(TracerFooter::lines(dataset, ""), (QStringList{"C-B1031", "MDP" + dot + "Dose 740.00 MBq / 20.00 mCi"}));
}

TEST(TracerFooter, UptakeFromTimesOfDay)
{
    Dataset noDates = datasetOf({{modality, "PT"}, {acquisitionTime, "093000"}});
    // Without dates, the two times of day are enough for an uptake. A four-digit time shows as
    // hours and minutes only, yet still counts as 08:30:00.
    setItems(noDates, information, {datasetOf({{startTime, "0830"}})});
    EXPECT_EQ(TracerFooter::lines(noDates, ""),
              QStringList{"Injected 08:30" + dot + "Acquired 09:30:00" + dot + "Uptake 60.0 min"});

    Dataset midnight = datasetOf({{modality, "PT"}, {acquisitionDate, "20240105"}, {acquisitionTime, "003000"}});
    // 23:30 on the scan's own day would follow the 00:30 acquisition, so the bare time is taken
    // from the day before, giving 60 minutes.
    setItems(midnight, information, {datasetOf({{startTime, "233000"}})});
    EXPECT_TRUE(TracerFooter::lines(midnight, "").front().endsWith("Uptake 60.0 min"));

    // A start date-time after the acquisition is not moved: no uptake part.
    Dataset later = datasetOf({{modality, "PT"}, {acquisitionDate, "20240105"}, {acquisitionTime, "003000"}});
    setItems(later, information, {datasetOf({{startDateTime, "20240105233000"}})});
    EXPECT_EQ(TracerFooter::lines(later, ""), QStringList{"Injected 23:30:00" + dot + "Acquired 00:30:00"});
}

TEST(TracerFooter, OnlyEmissionModalitiesHaveLines)
{
    // An item is not required: the acquisition time alone makes a line for PT. An NM data set with
    // nothing to show gives no line, not an empty one.
    Dataset pet = datasetOf({{modality, "PT"}, {acquisitionTime, "093000"}});
    EXPECT_EQ(TracerFooter::lines(pet, ""), QStringList{"Acquired 09:30:00"});
    for (const char *other : {"CT", "MR", ""}) {
        Dataset dataset = datasetOf({{modality, other}, {acquisitionTime, "093000"}});
        EXPECT_TRUE(TracerFooter::lines(dataset, "").isEmpty()) << other;
    }
    EXPECT_TRUE(TracerFooter::lines(datasetOf({{modality, "NM"}}), "").isEmpty());
}

TEST(TracerFooter, ClockCutsLeadingDigitsIntoPairs)
{
    // Reading stops at the first character that is not a digit, and at most six digits are used. A
    // leftover digit stands alone, so 08300 becomes 08:30:0, but fewer than two digits give
    // nothing.
    const char *cases[][2] = {
        {"083000.123", "08:30:00"}, {"0830", "08:30"}, {"08300", "08:30:0"}, {"8", ""}, {"", ""}, {"ab", ""},
        {"12345678", "12:34:56"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TracerFooter::clock(c[0]), c[1]) << c[0];
}

TEST(TracerFooter, InstantNeedsAFullDayAndFourOrSixDigitTime)
{
    // Seconds may be left out and count as zero. Dates of seven digits and times of three or five
    // are refused because their parts cannot be told apart; 2530 has a valid length but no such
    // hour.
    EXPECT_EQ(TracerFooter::instant("20240105", "0830", ""), dicomDateTime(u"20240105083000", u""));
    EXPECT_EQ(TracerFooter::instant("20240105", "083000.25", "+0100"), dicomDateTime(u"20240105083000.25", u"+0100"));
    EXPECT_FALSE(TracerFooter::instant("2024010", "083000", "").has_value());
    EXPECT_FALSE(TracerFooter::instant("20240105", "083", "").has_value());
    EXPECT_FALSE(TracerFooter::instant("20240105", "08300", "").has_value());
    EXPECT_FALSE(TracerFooter::instant("20240105", "2530", "").has_value());
}
