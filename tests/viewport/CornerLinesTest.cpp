/*
 * Checks the text lines in a pane's corners: their content, their order, their size and how they
 * keep clear of the letters on the pane's edges. cornerLines turns the metadata and the station's
 * settings into three ordered lists, leaving out empty values, hidden items and, on request,
 * patient data. clearLine works on bare rectangles and shortens a line that would run into a
 * letter at its height.
 */
#include "viewport/CornerLines.h"

#include <gtest/gtest.h>

namespace {

// Every line has a value here, so a test can remove one and see exactly that line disappear.
CornerTexts sample()
{
    CornerTexts texts;
    texts.metadata.date = QStringLiteral("2024-05-01");
    texts.metadata.patient = QStringLiteral("DOE JANE");
    texts.metadata.id = QStringLiteral("12345");
    texts.metadata.age = QStringLiteral("054Y");
    texts.metadata.sex = QStringLiteral("F");
    texts.metadata.institution = QStringLiteral("General Hospital");
    texts.metadata.series = QStringLiteral("WB CT");
    texts.metadata.thickness = 2.5f;
    texts.secondSeries = QStringLiteral("PET AC");
    texts.processing = QStringLiteral("MAR \u00b7 High");
    texts.image = std::pair<std::int64_t, std::int64_t>{12, 240};
    return texts;
}

StationConfiguration allShown()
{
    StationConfiguration station;
    // Emptied explicitly so that the expected lines do not depend on what a station hides by
    // default.
    station.hiddenOverlays.clear();
    return station;
}

} // namespace

TEST(CornerLines, AllLinesInOrder)
{
    const CornerLines lines = cornerLines(sample(), allShown(), false);
    // Values are printed as stored, age code included; only the id gets a prefix.
    EXPECT_EQ(lines.patient, QStringList({"2024-05-01", "DOE JANE", "ID 12345", "054Y", "F"}));
    EXPECT_EQ(lines.series, QStringList({"General Hospital", "WB CT", "PET AC", "MAR \u00b7 High"}));
    EXPECT_EQ(lines.bottom, QStringList({"Th: 2.50 mm", "Im: 12 / 240"}));
}

TEST(CornerLines, HidingPatientDataKeepsOnlyTheDateAndDropsTheInstitution)
{
    const CornerLines lines = cornerLines(sample(), allShown(), true);
    EXPECT_EQ(lines.patient, QStringList({"2024-05-01"}));
    // The institution stands in the series block but is hidden with the patient data, so four
    // lines become three.
    EXPECT_EQ(lines.series, QStringList({"WB CT", "PET AC", "MAR \u00b7 High"}));
    EXPECT_EQ(lines.bottom.size(), 2);
}

TEST(CornerLines, EmptyAndHiddenItemsLeaveNoLine)
{
    CornerTexts texts = sample();
    texts.metadata.id.clear();
    // A thickness of 0 counts as unknown. With the image position unset as well, the bottom block
    // is empty.
    texts.metadata.thickness = 0.0f;
    texts.image.reset();
    texts.secondSeries.clear();
    const CornerLines lines = cornerLines(texts, allShown(), false);
    // On a string list, contains compares whole entries, so this looks for a bare prefix left
    // behind by the empty id.
    EXPECT_FALSE(lines.patient.contains(QStringLiteral("ID ")));
    EXPECT_EQ(lines.patient.size(), 4);
    EXPECT_TRUE(lines.bottom.isEmpty());
    EXPECT_EQ(lines.series.size(), 3);

    StationConfiguration station = allShown();
    // Items are hidden by their setting name, whatever value they hold.
    station.hiddenOverlays = {QStringLiteral("Hospital"), QStringLiteral("Slice Thickness"),
                              QStringLiteral("Patient Name")};
    const CornerLines hidden = cornerLines(sample(), station, false);
    EXPECT_FALSE(hidden.series.contains(QStringLiteral("General Hospital")));
    EXPECT_FALSE(hidden.patient.contains(QStringLiteral("DOE JANE")));
    EXPECT_EQ(hidden.bottom, QStringList({"Im: 12 / 240"}));
}

TEST(CornerLines, ThicknessInTheLengthUnitAndSizes)
{
    StationConfiguration station = allShown();
    station.lengthUnit = QStringLiteral("cm");
    // 2.5 mm is converted to 0.25 cm, and the two decimals are kept.
    EXPECT_EQ(cornerLines(sample(), station, false).bottom.front(), "Th: 0.25 cm");

    // Accepts either default size: 10 for "Small", otherwise 13.
    EXPECT_DOUBLE_EQ(cornerFontSize(station), station.overlaySize == "Small" ? 10 : 13);
    station.overlaySize = QStringLiteral("Small");
    EXPECT_DOUBLE_EQ(cornerFontSize(station), 10);
    station.overlaySize = QStringLiteral("Large");
    EXPECT_DOUBLE_EQ(cornerFontSize(station), 13);
    // Both values fit (width − 22) / 2 with a floor of 1: 222 gives 100, and 10 would give −6. The
    // 227 wide pane below gives its 102.5 in the same way.
    EXPECT_DOUBLE_EQ(cornerColumnWidth(222), 100);
    EXPECT_DOUBLE_EQ(cornerColumnWidth(10), 1);
}

// The top letter of a narrow pane stands between the two top columns: the
// columns' first lines stop short of it, the lines below and a line of the
// other height keep their width.
TEST(CornerLines, LinesStopShortOfTheLettersAtTheirHeight)
{
    // With the gap of 4, a line at this height must stay out of 99.5 to 127.5. The letter covers y
    // from 4 to 20, so a line at 10 meets it and one at 26 does not.
    const QRectF letter(103.5, 4, 20, 16); // the top letter of a pane 227 wide
    const QRectF bottomLetter(103.5, 388, 20, 16);
    const std::vector<QRectF> letters{letter, bottomLetter};
    struct Case {
        QRectF line;
        bool trailing;
        QRectF expected;
    };
    // A line with one end over the letter gives up that end, whichever way it is aligned. In the
    // second row the start moves to 127.5 and the right edge stays at 211. In the fifth the right
    // edge, 125, lies before 127.5, so the width stops at 0 instead of turning negative. The last
    // row spans the whole letter and keeps its left part.
    const Case cases[] = {
        {{8, 10, 102.5, 16}, false, {8, 10, 103.5 - 4 - 8, 16}},          // the patient line ends before it
        {{108.5, 10, 102.5, 16}, true, {103.5 + 20 + 4, 10, 211 - 127.5, 16}}, // the institution starts after it
        {{108.5, 26, 102.5, 16}, true, {108.5, 26, 102.5, 16}},            // the line below is clear
        {{8, 30, 40, 16}, false, {8, 30, 40, 16}},                         // a short line is left alone
        {{110, 10, 15, 16}, true, {125, 10, 0, 16}},                       // narrowed to nothing
        {{80, 10, 41, 16}, true, {80, 10, 103.5 - 4 - 80, 16}},            // it covers the line's end: before it
        {{110, 380, 60, 16}, false, {127.5, 380, 170 - 127.5, 16}},        // it covers the line's start: after it
        {{38, 380, 180, 16}, false, {38, 380, 103.5 - 4 - 38, 16}},        // the bottom lines and the bottom letter
    };
    for (const Case &c : cases) {
        const QRectF box = clearLine(c.line, c.trailing, letters, 4);
        EXPECT_DOUBLE_EQ(box.left(), c.expected.left()) << c.line.left() << "," << c.line.top();
        EXPECT_DOUBLE_EQ(box.width(), c.expected.width()) << c.line.left() << "," << c.line.top();
        EXPECT_DOUBLE_EQ(box.top(), c.expected.top());
        EXPECT_DOUBLE_EQ(box.height(), c.expected.height());
    }
}
