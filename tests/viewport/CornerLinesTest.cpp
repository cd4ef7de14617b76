#include "viewport/CornerLines.h"

#include <gtest/gtest.h>

namespace {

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
    station.hiddenOverlays.clear();
    return station;
}

} // namespace

TEST(CornerLines, AllLinesInOrder)
{
    const CornerLines lines = cornerLines(sample(), allShown(), false);
    EXPECT_EQ(lines.patient, QStringList({"2024-05-01", "DOE JANE", "ID 12345", "054Y", "F"}));
    EXPECT_EQ(lines.series, QStringList({"General Hospital", "WB CT", "PET AC", "MAR \u00b7 High"}));
    EXPECT_EQ(lines.bottom, QStringList({"Th: 2.50 mm", "Im: 12 / 240"}));
}

TEST(CornerLines, HidingPatientDataKeepsOnlyTheDateAndDropsTheInstitution)
{
    const CornerLines lines = cornerLines(sample(), allShown(), true);
    EXPECT_EQ(lines.patient, QStringList({"2024-05-01"}));
    EXPECT_EQ(lines.series, QStringList({"WB CT", "PET AC", "MAR \u00b7 High"}));
    EXPECT_EQ(lines.bottom.size(), 2);
}

TEST(CornerLines, EmptyAndHiddenItemsLeaveNoLine)
{
    CornerTexts texts = sample();
    texts.metadata.id.clear();
    texts.metadata.thickness = 0.0f;
    texts.image.reset();
    texts.secondSeries.clear();
    const CornerLines lines = cornerLines(texts, allShown(), false);
    EXPECT_FALSE(lines.patient.contains(QStringLiteral("ID ")));
    EXPECT_EQ(lines.patient.size(), 4);
    EXPECT_TRUE(lines.bottom.isEmpty());
    EXPECT_EQ(lines.series.size(), 3);

    StationConfiguration station = allShown();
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
    EXPECT_EQ(cornerLines(sample(), station, false).bottom.front(), "Th: 0.25 cm");

    EXPECT_DOUBLE_EQ(cornerFontSize(station), station.overlaySize == "Small" ? 10 : 13);
    station.overlaySize = QStringLiteral("Small");
    EXPECT_DOUBLE_EQ(cornerFontSize(station), 10);
    station.overlaySize = QStringLiteral("Large");
    EXPECT_DOUBLE_EQ(cornerFontSize(station), 13);
    EXPECT_DOUBLE_EQ(cornerColumnWidth(222), 100);
    EXPECT_DOUBLE_EQ(cornerColumnWidth(10), 1);
}
